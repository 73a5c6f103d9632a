/*
 * Builds, shares, prints and frees trees of preset elements whose memory comes from malloc. A
 * string's characters sit one byte into their block, behind a share count that decides whether
 * releasing the string frees the block or only lowers the count. A new element belongs to an
 * ElementPtr until AppendChild hands it to its parent, and destroying the parent then destroys it
 * too. Destruction goes through the table each node carries, so a node with another table is torn
 * down by that table's own function.
 */
#include "preset_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace polflip::host {
namespace {

// malloc may return null for zero bytes, so at least one is requested and null can only mean
// failure.
void* Allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    return block;
}

// Steps back from the characters to the count byte, which is also the address free() needs. The
// string must have storage.
unsigned char* BlockOf(const CPresetString& string) { return reinterpret_cast<unsigned char*>(string.m_pszChars) - 1; }

// Valid only while m_Node lies at the very start of CPresetElement.
CPresetElement* AsElement(CPresetNode* node) { return reinterpret_cast<CPresetElement*>(node); }

// Siblings are linked forwards only, so the predecessor has to be found by walking from the first
// child. A node without a parent is left as it is.
void Unlink(CPresetNode& node) {
    CPresetNode* parent = node.m_pParent;
    if (!parent) return;
    CPresetNode* previous = nullptr;
    for (CPresetNode* at = parent->m_pFirstChild; at; previous = at, at = at->m_pNextSibling) {
        if (at != &node) continue;
        (previous ? previous->m_pNextSibling : parent->m_pFirstChild) = node.m_pNextSibling;
        // Removing an only child leaves previous null, so both ends of the parent's list become
        // null together.
        if (parent->m_pLastChild == &node) parent->m_pLastChild = previous;
        break;
    }
    node.m_pParent = nullptr;
    node.m_pNextSibling = nullptr;
}

// The host's slot 0 for its own elements.
void POLFLIP_TREE_SLOT DestroyHostElement(CPresetNode* node, std::uint32_t flags) {
    CPresetElement* element = AsElement(node);
    FreeString(element->m_strName);
    CPresetAttributeArray& attributes = element->m_Attributes;
    for (CPresetAttribute* a = attributes.m_pFirst; a != attributes.m_pLast; ++a) {
        FreeString(a->m_strName);
        FreeString(a->m_strValue);
    }
    std::free(attributes.m_pFirst);
    attributes.m_pFirst = attributes.m_pLast = attributes.m_pEnd = nullptr;
    // Must come before the element's memory is released, or the parent's list would keep pointing
    // at it.
    Unlink(*node);
    for (CPresetNode* child = node->m_pFirstChild; child;) {
        // Read before the destroy call, because the child unlinks itself, clearing its sibling
        // pointer, and may then be freed.
        CPresetNode* next = child->m_pNextSibling;
        child->m_pTable->pfnDestroy(child, 1);
        child = next;
    }
    node->m_pFirstChild = node->m_pLastChild = nullptr;
    // Bit 0 asks for the element's memory as well; without it the emptied record stays with the
    // caller.
    if (flags & 1) std::free(element);
}

const CPresetNodeTable kHostTable{&DestroyHostElement};

}  // namespace

CPresetString NewString(std::string_view text, std::uint8_t shareCount, std::size_t room) {
    // Room never falls below the text's length. "abc" with room 0 gets room 3 and a 5-byte block:
    // count, three characters, terminator.
    room = std::max(room, text.size());
    if (room == 0) return CPresetString{0, nullptr, 0, 0};
    auto* block = static_cast<unsigned char*>(Allocate(room + 2));
    block[0] = shareCount;
    std::memcpy(block + 1, text.data(), text.size());
    block[1 + text.size()] = '\0';
    return CPresetString{0, reinterpret_cast<char*>(block + 1), text.size(), room};
}

// The count lives in the block, so it rises even though the source is const, and both strings then
// point at the same characters. An empty source yields a string without storage, even if it had
// room.
CPresetString ShareString(const CPresetString& source) {
    if (!source.m_pszChars || source.m_nLength == 0) return CPresetString{0, nullptr, 0, 0};
    unsigned char& count = *BlockOf(source);
    if (count >= PresetStringMostSharers) return NewString(Text(source));
    ++count;
    return source;
}

void FreeString(CPresetString& string) {
    if (string.m_pszChars) {
        unsigned char& count = *BlockOf(string);
        // A string shared twice has three holders: the first two releases lower the count, and the
        // third finds one owner and frees the block.
        if (count == PresetStringOneOwner || count == PresetStringNeverShared) {
            std::free(BlockOf(string));
        } else {
            --count;
        }
    }
    // Clearing the record makes a second call on the same string harmless.
    string = CPresetString{0, nullptr, 0, 0};
}

// The view borrows the block and takes its length from the record, not from the terminator.
std::string_view Text(const CPresetString& string) {
    return string.m_pszChars ? std::string_view(string.m_pszChars, string.m_nLength) : std::string_view();
}

std::uint8_t ShareCount(const CPresetString& string) { return *BlockOf(string); }

void Destroy(CPresetNode* node) {
    if (node) node->m_pTable->pfnDestroy(node, 1);
}

ElementPtr NewElement(std::string_view name) {
    auto* element = static_cast<CPresetElement*>(Allocate(sizeof(CPresetElement)));
    // Zeroed pointers stand for no children, no attributes and no parent, which the destroy
    // function relies on.
    std::memset(element, 0, sizeof *element);
    element->m_Node.m_pTable = &kHostTable;
    // Owned before the name is allocated, so a throw there frees the element. The table must
    // already be set, since the deleter calls through it.
    ElementPtr owned(element);
    element->m_strName = NewString(name);
    return owned;
}

// The child must be non-null and detached: a former parent's list is not updated here. Nothing
// after release() can throw, so ownership passes without a gap.
CPresetElement& AppendChild(CPresetElement& parent, ElementPtr child) {
    CPresetNode& node = child.release()->m_Node;
    node.m_pParent = &parent.m_Node;
    node.m_pNextSibling = nullptr;
    if (parent.m_Node.m_pLastChild) {
        parent.m_Node.m_pLastChild->m_pNextSibling = &node;
    } else {
        parent.m_Node.m_pFirstChild = &node;
    }
    parent.m_Node.m_pLastChild = &node;
    return *AsElement(&node);
}

CPresetElement& AppendChild(CPresetElement& parent, std::string_view name) {
    return AppendChild(parent, NewElement(name));
}

CPresetAttribute& AppendAttribute(CPresetElement& element, std::string_view name, std::string_view value) {
    CPresetString nameString = NewString(name);
    CPresetString valueString;
    // No array holds the name yet, so it has to be released by hand if allocating the value
    // throws.
    try {
        valueString = NewString(value);
    } catch (...) {
        FreeString(nameString);
        throw;
    }
    return AppendAttribute(element, nameString, valueString);
}

CPresetAttribute& AppendAttribute(CPresetElement& element, CPresetString name, CPresetString value) {
    CPresetAttributeArray& array = element.m_Attributes;
    // Also true of a new element, whose pointers are all null. Capacity grows 1, 2, 4, 8, and each
    // growth moves the array, so references and pointers to earlier attributes become invalid.
    if (array.m_pLast == array.m_pEnd) {
        // Attributes move by their bytes: the strings keep their blocks and counts.
        const std::size_t count = static_cast<std::size_t>(array.m_pLast - array.m_pFirst);
        const std::size_t capacity = std::max<std::size_t>(2 * count, 1);
        auto* storage = static_cast<CPresetAttribute*>(Allocate(capacity * sizeof(CPresetAttribute)));
        if (count) std::memcpy(storage, array.m_pFirst, count * sizeof(CPresetAttribute));
        std::free(array.m_pFirst);
        array.m_pFirst = storage;
        array.m_pLast = storage + count;
        array.m_pEnd = storage + capacity;
    }
    *array.m_pLast = CPresetAttribute{name, value};
    return *array.m_pLast++;
}

// The vector is a snapshot of pointers the tree still owns; destroying a child leaves its entry
// dangling.
std::vector<CPresetElement*> Children(const CPresetElement& element) {
    std::vector<CPresetElement*> children;
    for (CPresetNode* node = element.m_Node.m_pFirstChild; node; node = node->m_pNextSibling) {
        children.push_back(AsElement(node));
    }
    return children;
}

std::size_t AttributeCount(const CPresetElement& element) {
    return static_cast<std::size_t>(element.m_Attributes.m_pLast - element.m_Attributes.m_pFirst);
}

const CPresetAttribute* Attributes(const CPresetElement& element) { return element.m_Attributes.m_pFirst; }

std::string_view Name(const CPresetElement& element) { return Text(element.m_strName); }

// Compares the table's address, not the function in it.
bool IsHostNode(const CPresetNode& node) { return node.m_pTable == &kHostTable; }

// Recurses depth first, so the call depth follows the depth of the tree.
std::string Describe(const CPresetElement& element) {
    std::string text;
    text.append("<").append(Name(element));
    for (std::size_t k = 0; k < AttributeCount(element); ++k) {
        const CPresetAttribute& a = Attributes(element)[k];
        text.append(" ").append(Text(a.m_strName)).append("=\"").append(Text(a.m_strValue)).append("\"");
    }
    const std::vector<CPresetElement*> children = Children(element);
    if (children.empty()) return text.append("/>");
    text.append(">");
    for (const CPresetElement* child : children) text.append(Describe(*child));
    return text.append("</").append(Name(element)).append(">");
}

}  // namespace polflip::host
