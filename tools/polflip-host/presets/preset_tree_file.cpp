#include "presets/preset_tree_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "cli/host_error.h"
#include "files/output_file.h"
#include "platform/posix/atomic_file.h"
#include "preset_host.h"
#include "presets/xml_edits.h"
#include "presets/xml_layout.h"

namespace polflip::host {

// The XML document as read, and the host's tree built from it. Each tree element read from the
// file remembers its XML element and where that lies in the file's bytes, so that writing back
// edits those bytes where a save changed something: the declaration, DOCTYPE, comments, text
// and formatting elsewhere stay byte for byte.
struct PresetTreeFile::Tree {
    std::string path;
    std::string bytes;  // the file as read; empty for a new file
    pugi::xml_document document;
    ElementPtr root;
    std::unordered_map<const CPresetElement*, pugi::xml_node> nodes;
    std::unordered_map<pugi::xml_node_struct*, ElementSpan> spans;
};

namespace {

std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin) parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// A name that an XML element can carry.
bool IsXmlName(const std::string& name) {
    if (name.empty()) return false;
    auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; };
    if (!start(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!start(c) && !std::isdigit(c) && c != '-' && c != '.') return false;
    return true;
}

void Build(PresetTreeFile::Tree& tree, CPresetElement& element, pugi::xml_node node) {
    tree.nodes[&element] = node;
    for (pugi::xml_attribute attribute : node.attributes())
        AppendAttribute(element, attribute.name(), attribute.value());
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) Build(tree, AppendChild(element, child.name()), child);
}

// A new element, checked for a name XML can carry and added to the XML node.
pugi::xml_node AppendNode(const PresetTreeFile::Tree& tree, pugi::xml_node parent, const CPresetElement& element) {
    const std::string name(Name(element));
    if (!IsXmlName(name)) throw HostError(tree.path + ": the element name \"" + name + "\" cannot be written as XML");
    return parent.append_child(name.c_str());
}

// What a save changed in the tree, into the XML: attribute values replaced or added, and new
// child elements appended. Returns whether an attribute changed.
bool SyncNode(PresetTreeFile::Tree& tree, const CPresetElement& element, pugi::xml_node node) {
    bool changed = false;
    const CPresetAttribute* attributes = Attributes(element);
    for (std::size_t i = 0; i < AttributeCount(element); ++i) {
        const std::string name(Text(attributes[i].m_strName)), value(Text(attributes[i].m_strValue));
        pugi::xml_attribute attribute = node.attribute(name.c_str());
        if (attribute && value == attribute.value()) continue;
        if (!attribute) attribute = node.append_attribute(name.c_str());
        attribute.set_value(value.c_str());
        changed = true;
    }
    return changed;
}

// A whole new subtree into the XML.
void SyncNew(PresetTreeFile::Tree& tree, const CPresetElement& element, pugi::xml_node node) {
    SyncNode(tree, element, node);
    for (const CPresetElement* child : Children(element)) SyncNew(tree, *child, AppendNode(tree, node, *child));
}

// The edits of the file's bytes that bring an element read from it up to date.
void Edits(PresetTreeFile::Tree& tree, const CPresetElement& element, pugi::xml_node node, std::vector<Edit>& edits) {
    const ElementSpan& span = tree.spans.at(node.internal_object());
    const bool attributesChanged = SyncNode(tree, element, node);
    std::string added;
    std::string indent;
    std::size_t insertAt = span.endTagBegin;
    bool indentKnown = false;
    for (const CPresetElement* child : Children(element)) {
        auto known = tree.nodes.find(child);
        if (known != tree.nodes.end()) {
            Edits(tree, *child, known->second, edits);
            continue;
        }
        pugi::xml_node created = AppendNode(tree, node, *child);
        SyncNew(tree, *child, created);
        if (!span.empty && !indentKnown) {
            indent = ChildIndent(tree.bytes, span, insertAt);
            indentKnown = true;
        }
        added += indent + Printed(created);
    }
    if (span.empty && (attributesChanged || !added.empty())) {
        const std::string tag =
            added.empty() ? StartTag(node, true) : StartTag(node, false) + added + "</" + node.name() + ">";
        edits.push_back({span.begin, span.startTagEnd, tag});
        return;
    }
    if (attributesChanged) edits.push_back({span.begin, span.startTagEnd, StartTag(node, false)});
    if (!added.empty()) edits.push_back({insertAt, insertAt, added});
}

// Deeper trees are refused: no preset needs them, and every walk over a tree is bounded by it.
constexpr std::size_t kMaxDepth = 256;

std::size_t Depth(pugi::xml_node top) {
    std::size_t depth = 0, deepest = 0;
    for (pugi::xml_node node = top; node;) {
        deepest = std::max(deepest, ++depth);
        if (deepest > kMaxDepth) return deepest;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Up to the first ancestor with a next sibling.
        while (node && node != top && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (!node || node == top) break;
        node = node.next_sibling();
        --depth;
    }
    return deepest;
}

// Builds the tree of one file's bytes: well-formed XML that the strict scan accepts too.
std::unique_ptr<PresetTreeFile::Tree> Parse(const std::string& path, std::string bytes) {
    auto tree = std::make_unique<PresetTreeFile::Tree>();
    tree->path = path;
    tree->bytes = std::move(bytes);
    const pugi::xml_parse_result parsed =
        tree->document.load_buffer(tree->bytes.data(), tree->bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw HostError(path + ": not a preset tree: " + parsed.description() + " at " +
                        LineAndColumn(tree->bytes, static_cast<std::size_t>(parsed.offset)));
    }
    pugi::xml_node top = tree->document.document_element();
    if (!top) throw HostError(path + ": not a preset tree: no root element");
    const std::vector<ElementSpan> spans = ScanXml(path, tree->bytes);
    if (Depth(top) > kMaxDepth)
        throw HostError(path + ": not a preset tree: elements nested more than " + std::to_string(kMaxDepth) + " deep");
    // The scan lists the elements in document order, as a walk of the parsed tree meets them.
    std::size_t next = 0;
    for (pugi::xml_node node = top; node;) {
        if (node.type() == pugi::node_element) {
            if (next >= spans.size()) throw HostError(path + ": not a preset tree: its elements could not be placed");
            tree->spans[node.internal_object()] = spans[next++];
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
        }
        while (node != top && !node.next_sibling()) node = node.parent();
        if (node == top) break;
        node = node.next_sibling();
    }
    if (next != spans.size()) throw HostError(path + ": not a preset tree: its elements could not be placed");
    tree->root = NewElement(top.name());
    Build(*tree, *tree->root, top);
    return tree;
}

// Reads the file's bytes: only a regular file is read, as a folder or a FIFO is no tree, and
// reading one would fail obscurely or wait for ever.
std::string ReadTreeBytes(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw HostError(SystemMessage(path, "cannot read", errno));
    if (S_ISDIR(info.st_mode)) throw HostError(path + ": is a folder, not a preset tree file");
    if (!S_ISREG(info.st_mode)) throw HostError(path + ": not a regular file, so not read as a preset tree");
    platform::FileContent file = platform::ReadStoreFile(path.c_str());
    switch (file.result) {
        case platform::FileResult::Ok: return std::move(file.bytes);
        case platform::FileResult::TooLarge: throw HostError(path + ": too large to be a preset tree");
        case platform::FileResult::NotRegular:
            throw HostError(path + ": not a regular file, so not read as a preset tree");
        default: throw HostError(SystemMessage(path, "cannot read", errno ? errno : EIO));
    }
}

// The first child of that exact name, or null.
CPresetElement* ChildNamed(CPresetElement& element, const std::string& name) {
    for (CPresetElement* child : Children(element))
        if (Name(*child) == name) return child;
    return nullptr;
}

// The names along an element path; a path that no save could make is refused.
std::vector<std::string> ElementPath(const std::string& elementPath) {
    std::vector<std::string> parts = PathParts(elementPath);
    if (parts.empty()) throw HostError(elementPath + ": an element path names at least the root element", kExitUsage);
    for (const std::string& part : parts)
        if (!IsXmlName(part)) throw HostError("\"" + part + "\" is not a name an XML element can have", kExitUsage);
    return parts;
}

}  // namespace

PresetTreeFile::PresetTreeFile(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
PresetTreeFile::~PresetTreeFile() = default;
PresetTreeFile::PresetTreeFile(PresetTreeFile&&) noexcept = default;

PresetTreeFile PresetTreeFile::Read(const PluginLibrary&, const std::string& path) {
    errno = 0;
    return PresetTreeFile(Parse(path, ReadTreeBytes(path)));
}

PresetTreeFile PresetTreeFile::ReadOrCreate(const PluginLibrary&, const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 || errno != ENOENT) {
        errno = 0;
        return PresetTreeFile(Parse(path, ReadTreeBytes(path)));
    }
    auto tree = std::make_unique<Tree>();
    tree->path = path;
    pugi::xml_node declaration = tree->document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    return PresetTreeFile(std::move(tree));
}

CPresetElement* PresetTreeFile::Find(const std::string& elementPath) {
    const std::vector<std::string> parts = ElementPath(elementPath);
    if (!tree_->root || Name(*tree_->root) != parts[0])
        throw HostError(tree_->path + ": the root element is not " + parts[0]);
    CPresetElement* element = tree_->root.get();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        element = ChildNamed(*element, parts[i]);
        if (!element) throw HostError(tree_->path + ": no element " + elementPath);
    }
    return element;
}

CPresetElement* PresetTreeFile::FindOrCreate(const std::string& elementPath) {
    const std::vector<std::string> parts = ElementPath(elementPath);
    if (!tree_->root) tree_->root = NewElement(parts[0]);
    if (Name(*tree_->root) != parts[0]) throw HostError(tree_->path + ": the root element is not " + parts[0]);
    CPresetElement* element = tree_->root.get();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        CPresetElement* next = ChildNamed(*element, parts[i]);
        element = next ? next : &AppendChild(*element, parts[i]);
    }
    return element;
}

void PresetTreeFile::Write(const std::string& path) const {
    Tree& tree = *tree_;
    if (!tree.root) throw HostError(path + ": nothing to write");
    pugi::xml_node top = tree.document.document_element();
    if (!top) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0)
            throw HostError(path + ": made by another program while the preset was saved; not replaced");
        // A new file: the declaration and the tree, indented.
        SyncNew(tree, *tree.root, tree.document.append_child(std::string(Name(*tree.root)).c_str()));
        std::ostringstream text;
        tree.document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
        WriteWholeFile(path, text.str());
        return;
    }
    std::vector<Edit> edits;
    Edits(tree, *tree.root, top, edits);
    if (edits.empty()) return;
    // Savers of ours wait for the lock; another program may have written the file meanwhile,
    // and its change would be lost under the edited old bytes.
    const platform::FileContent now = platform::ReadStoreFile(path.c_str());
    if (now.result != platform::FileResult::Ok || now.bytes != tree.bytes)
        throw HostError(path + ": changed by another program while the preset was saved; not replaced");
    WriteWholeFile(path, Applied(tree.bytes, std::move(edits)));
}

}  // namespace polflip::host
