/*
 * Keeps named elements and their growable attribute arrays in blocks of the shared heap. Lookups
 * walk the sibling list or the array in order and stop at the first name that matches. Additions
 * are built in full before they join the tree, so running out of memory leaves the tree as it was.
 * Elements created here carry kElementTable, whose slot leads to DestroyElement; that in turn
 * reaches the children through DestroyNodePart.
 */
#include "preset_tree/preset_element.h"

#include <algorithm>

#include "preset_tree/preset_node.h"
#include "preset_tree/preset_string.h"
#include "preset_tree/shared_heap.h"
#include "text/ascii_case.h"

namespace polflip::tree {
namespace {

// Both strings end up without storage, so releasing the same attribute again does nothing.
void ReleaseAttribute(CPresetAttribute& attribute) noexcept {
    ReleaseString(attribute.m_strName);
    ReleaseString(attribute.m_strValue);
}

CPresetAttribute CopyAttribute(const CPresetAttribute& source) {
    // The value starts without storage, so if its copy throws, only the name has to be let go.
    CPresetAttribute copy{CopyString(source.m_strName), EmptyString()};
    try {
        copy.m_strValue = CopyString(source.m_strValue);
    } catch (...) {
        ReleaseString(copy.m_strName);
        throw;
    }
    return copy;
}

// Makes room for one more attribute: the storage grows to the old count plus the larger of the
// old count and one; the attributes are copied across in order (by the sharing rules), then the
// old ones are released with their storage. On failure nothing has changed.
void Grow(CPresetAttributeArray& array) {
    const std::size_t count = static_cast<std::size_t>(array.m_pLast - array.m_pFirst);
    // Full arrays of 0, 1, 2 and 4 attributes grow to 1, 2, 4 and 8.
    const std::size_t capacity = count + std::max<std::size_t>(count, 1);
    auto* storage = static_cast<CPresetAttribute*>(AllocateShared(capacity * sizeof(CPresetAttribute)));
    std::size_t copied = 0;
    try {
        // The counter rises only after a copy has succeeded, so the handler releases exactly the
        // finished ones.
        for (; copied < count; ++copied) storage[copied] = CopyAttribute(array.m_pFirst[copied]);
    } catch (...) {
        while (copied > 0) ReleaseAttribute(storage[--copied]);
        ReleaseShared(storage);
        throw;
    }
    // Nothing from here on can throw. A block shared by the copy goes back to its earlier count,
    // for example from 0 to 1 and back to 0.
    for (std::size_t k = 0; k < count; ++k) ReleaseAttribute(array.m_pFirst[k]);
    ReleaseShared(array.m_pFirst);
    array.m_pFirst = storage;
    array.m_pLast = storage + count;
    array.m_pEnd = storage + capacity;
}

void DestroyElement(CPresetNode* node, std::uint32_t flags) noexcept {
    auto* element = AsElement(node);
    ReleaseString(element->m_strName);
    CPresetAttributeArray& attributes = element->m_Attributes;
    for (CPresetAttribute* a = attributes.m_pFirst; a != attributes.m_pLast; ++a) ReleaseAttribute(*a);
    ReleaseShared(attributes.m_pFirst);
    // When bit 0 is clear the memory outlives this call, so no pointer to the freed array may stay
    // in it.
    attributes.m_pFirst = attributes.m_pLast = attributes.m_pEnd = nullptr;
    // This still reads and writes the node's links, so it has to come before the memory is
    // released.
    DestroyNodePart(element->m_Node);
    if (flags & kReleaseMemory) ReleaseShared(element);
}

// Slot 0 is called by the host with the host's calling convention.
void POLFLIP_TREE_SLOT DestroyElementSlot(CPresetNode* node, std::uint32_t flags) { DestroyElement(node, flags); }

const CPresetNodeTable kElementTable{&DestroyElementSlot};

}  // namespace

const CPresetNodeTable& ElementTable() { return kElementTable; }

CPresetElement* FindChild(const CPresetElement& element, std::string_view name) {
    // Each child is read as an element, which relies on the node part lying at the element's
    // start.
    for (CPresetNode* node = element.m_Node.m_pFirstChild; node; node = node->m_pNextSibling) {
        if (EqualsIgnoringCase(Text(AsElement(node)->m_strName), name)) return AsElement(node);
    }
    return nullptr;
}

CPresetElement* CreateChild(CPresetElement& element, std::string_view name) {
    auto* child = static_cast<CPresetElement*>(AllocateShared(sizeof(CPresetElement)));
    // Only MakeString can throw here, and the child is not linked yet, so freeing its block undoes
    // everything.
    try {
        *child = CPresetElement{CPresetNode{&kElementTable, nullptr, nullptr, nullptr, nullptr},
                                CPresetAttributeArray{0, nullptr, nullptr, nullptr}, MakeString(name), 0};
    } catch (...) {
        ReleaseShared(child);
        throw;
    }
    AddChild(element.m_Node, &child->m_Node);
    return child;
}

CPresetAttribute* FindAttribute(const CPresetElement& element, std::string_view name) {
    const CPresetAttributeArray& attributes = element.m_Attributes;
    // A new element has null for both pointers, so the loop ends at once.
    for (CPresetAttribute* a = attributes.m_pFirst; a != attributes.m_pLast; ++a) {
        if (EqualsIgnoringCase(Text(a->m_strName), name)) return a;
    }
    return nullptr;
}

CPresetAttribute* SetAttribute(CPresetElement& element, std::string_view name, std::string_view value) {
    if (CPresetAttribute* found = FindAttribute(element, name)) {
        AssignString(found->m_strValue, value);
        return found;
    }
    CPresetAttribute added{MakeString(name), EmptyString()};
    try {
        added.m_strValue = MakeString(value);
        CPresetAttributeArray& attributes = element.m_Attributes;
        // Growing comes before the store: if it throws, the array is unchanged and the new strings
        // still belong to this function.
        if (attributes.m_pLast == attributes.m_pEnd) Grow(attributes);
        *attributes.m_pLast = added;
        // The array now owns the strings, so they are not released here. The returned pointer
        // holds until a later append makes the array grow and move.
        return attributes.m_pLast++;
    } catch (...) {
        ReleaseAttribute(added);
        throw;
    }
}

bool GetAttribute(const CPresetElement& element, std::string_view name, std::string& value) {
    const CPresetAttribute* found = FindAttribute(element, name);
    if (!found) return false;
    value.assign(Text(found->m_strValue));
    return true;
}

}  // namespace polflip::tree
