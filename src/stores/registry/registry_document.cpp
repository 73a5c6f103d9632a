#include "registry_document.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "text/ascii_case.h"

namespace polflip::registry {
namespace {

// Folded to lower case, which also gives the order the platform enumerates values in.
constexpr char Fold(char c) { return FoldAscii(c); }

std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = Fold(c);
    return out;
}

// Compares folded bytes as unsigned, so bytes from 0x80 up sort behind ASCII, and a name sorts
// before a longer one that starts with it: "ab" comes before "Abc".
bool NameLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
    });
}

// Splits a path into its names, one call per name; false once none is left.
class Names {
public:
    // An empty path gives no names, while a trailing backslash gives a last empty one: "A\" yields
    // "A" and then "", which IsValidKeyPath refuses.
    explicit Names(std::string_view path) : rest_(path), done_(path.empty()) {}
    bool Next(std::string_view& name) {
        if (done_) return false;
        const std::size_t slash = rest_.find('\\');
        name = rest_.substr(0, slash);
        if (slash == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(slash + 1);
        }
        return true;
    }
    // The part of the path up to the end of the last name given.
    std::size_t Consumed(std::string_view path) const { return done_ ? path.size() : path.size() - rest_.size() - 1; }

private:
    std::string_view rest_;
    bool done_;
};

}  // namespace

// The list and the map of children hold the same nodes, so whatever links or unlinks a child must
// change both.
struct Document::Node {
    Key key;
    bool listed = false;  // false only for a root that is there because keys below it are
    std::string folded;   // the last name of the path, folded
    Node* parent = nullptr;
    std::vector<Node*> children;                    // in the order they are written
    std::unordered_map<std::string, Node*> byName;  // the children by folded name
};

// The root counts as a name too, hence the + 1: 513 names pass and a 514th fails. An empty path
// fails because nothing was counted.
bool IsValidKeyPath(std::string_view path) {
    Names names(path);
    std::string_view name;
    std::size_t count = 0;
    while (names.Next(name)) {
        if (name.empty() || name.size() > kMaxKeyNameLength || ++count > kMaxKeyDepth + 1) return false;
    }
    return count > 0;
}

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

// NewNode appends to nodes_, so nodes_ has to stay declared before top_ to be constructed by then.
Document::Document() : top_(NewNode(nullptr, {}, {}, false)) {}
Document::~Document() = default;
// A moved-from document is left holding the other's keys, never a dangling tree.
Document::Document(Document&& other) : Document() { *this = std::move(other); }
Document& Document::operator=(Document&& other) noexcept {
    std::swap(nodes_, other.nodes_);
    std::swap(top_, other.top_);
    return *this;
}

// Only nodes reachable from the top are copied, so removed ones are left behind. The children of a
// node are added in one go, which keeps their order.
Document::Document(const Document& other) : Document() {
    // Level by level through a list, not by recursion, the copy of each node under the copy
    // of its parent.
    std::vector<std::pair<const Node*, Node*>> pending{{other.top_, top_}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const Node* child : from->children) {
            Node* copy = NewNode(to, child->key.path, child->folded, child->listed);
            copy->key.values = child->key.values;
            pending.emplace_back(child, copy);
        }
    }
}

Document& Document::operator=(const Document& other) {
    // The copy is finished before anything here changes, so a failed allocation leaves this
    // document as it was.
    if (this != &other) *this = Document(other);
    return *this;
}

Document::Node* Document::NewNode(Node* parent, std::string path, std::string folded, bool listed) {
    auto node = std::make_unique<Node>();
    node->key.path = std::move(path);
    node->listed = listed;
    node->folded = std::move(folded);
    node->parent = parent;
    Node* raw = node.get();
    nodes_.push_back(std::move(node));
    if (parent) {
        parent->children.push_back(raw);
        parent->byName.emplace(raw->folded, raw);
    }
    return raw;
}

// Walks parents first with a stack; children are pushed in reverse so that the first is popped
// first. With A and B below R, and A1 below A, the order is R, A, A1, B. An unlisted root is
// skipped, but its children are not.
std::vector<const Key*> Document::Keys() const {
    std::vector<const Key*> out;
    std::vector<const Node*> pending(top_->children.rbegin(), top_->children.rend());
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->listed) out.push_back(&node->key);
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
    return out;
}

Document::Node* Document::Walk(std::string_view path) const {
    Names names(path);
    std::string_view name;
    Node* node = top_;
    std::string folded;
    while (names.Next(name)) {
        folded.assign(name);
        for (char& c : folded) c = Fold(c);
        const auto it = node->byName.find(folded);
        if (it == node->byName.end()) return nullptr;
        node = it->second;
    }
    // An empty path never leaves the top node, which is no key and so counts as not found.
    return node == top_ ? nullptr : node;
}

bool Document::Exists(std::string_view path) const {
    const Node* node = Walk(path);
    // An unlisted root stops existing once its last child is removed.
    return node && (node->listed || !node->children.empty());
}

bool Document::HasSubkeys(std::string_view path) const {
    const Node* node = Walk(path);
    return node && !node->children.empty();
}

// Null also for an unlisted root, even where Exists says true.
const Key* Document::Find(std::string_view path) const {
    const Node* node = Walk(path);
    return node && node->listed ? &node->key : nullptr;
}

Key& Document::Create(std::string_view path, bool* created) {
    // Asked before the loop, which would itself make the path exist.
    if (created) *created = !Exists(path);
    Names names(path);
    std::string_view name;
    Node* node = top_;
    while (names.Next(name)) {
        std::string folded = Folded(name);
        const auto it = node->byName.find(folded);
        if (it != node->byName.end()) {
            // An existing node keeps its spelling; a new one further down stores the whole prefix
            // as this caller spelled it.
            node = it->second;
            continue;
        }
        // Roots are always there; they are listed only once they hold values of their own.
        const std::string_view prefix = path.substr(0, names.Consumed(path));
        node = NewNode(node, std::string(prefix), std::move(folded), node != top_);
    }
    node->listed = true;
    return node->key;
}

// Unlinks only the top of the subtree. Its nodes stay in nodes_, so pointers to their keys remain
// valid although no lookup reaches them. A path that is not found changes nothing.
void Document::Remove(std::string_view path) {
    Node* node = Walk(path);
    if (!node) return;
    Node* parent = node->parent;
    std::erase(parent->children, node);
    parent->byName.erase(node->folded);
}

// Order and spelling count: sibling keys created in another order, or in another case, compare
// unequal.
bool Document::operator==(const Document& other) const {
    const std::vector<const Key*> mine = Keys(), theirs = other.Keys();
    return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                      [](const Key* a, const Key* b) { return *a == *b; });
}

void Document::SetValue(Key& key, Value value) {
    const auto at =
        std::lower_bound(key.values.begin(), key.values.end(), value.name,
                         [](const Value& existing, const std::string& name) { return NameLess(existing.name, name); });
    if (at != key.values.end() && SameName(at->name, value.name)) {
        at->type = value.type;
        at->data = std::move(value.data);
        return;
    }
    key.values.insert(at, std::move(value));
}

const Value* Document::FindValue(const Key& key, std::string_view name) {
    const auto at =
        std::lower_bound(key.values.begin(), key.values.end(), name,
                         [](const Value& existing, std::string_view n) { return NameLess(existing.name, n); });
    return at != key.values.end() && SameName(at->name, name) ? &*at : nullptr;
}

void Document::RemoveValue(Key& key, std::string_view name) {
    std::erase_if(key.values, [&](const Value& value) { return SameName(value.name, name); });
}

}  // namespace polflip::registry
