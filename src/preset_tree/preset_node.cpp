/*
 * Keeps each parent's children in a singly linked list with a pointer to both ends, so appending
 * needs no walk while removing must search for the predecessor. Destruction runs from a node's
 * slot to DestroyNodePart, which calls the slots of the children in turn.
 */
#include "preset_tree/preset_node.h"

namespace polflip::tree {

void AddChild(CPresetNode& parent, CPresetNode* child) {
    if (!child) return;
    // The child's sibling link is not written here, so it must already be null for the list to end
    // at this child.
    child->m_pParent = &parent;
    if (!parent.m_pFirstChild) {
        parent.m_pFirstChild = child;
    } else {
        parent.m_pLastChild->m_pNextSibling = child;
    }
    parent.m_pLastChild = child;
}

void RemoveChild(CPresetNode& parent, CPresetNode* child) {
    if (!child || !parent.m_pFirstChild) return;
    CPresetNode* previous = nullptr;
    CPresetNode* node = parent.m_pFirstChild;
    while (node && node != child) {
        previous = node;
        node = node->m_pNextSibling;
    }
    if (!node) return;
    if (previous) {
        previous->m_pNextSibling = child->m_pNextSibling;
    } else {
        parent.m_pFirstChild = child->m_pNextSibling;
    }
    // Removing the only child leaves both ends null, because there is no predecessor.
    if (parent.m_pLastChild == child) parent.m_pLastChild = previous;
    child->m_pNextSibling = nullptr;
    child->m_pParent = nullptr;
}

void DestroyNode(CPresetNode* node, std::uint32_t flags) {
    if (node) node->m_pTable->pfnDestroy(node, flags);
}

void DestroyNodePart(CPresetNode& node) {
    if (node.m_pParent) RemoveChild(*node.m_pParent, &node);
    // Each child unlinks itself on its way out, so the next one is read first.
    CPresetNode* child = node.m_pFirstChild;
    while (child) {
        CPresetNode* next = child->m_pNextSibling;
        DestroyNode(child, kReleaseMemory);
        child = next;
    }
    node.m_pFirstChild = nullptr;
    node.m_pLastChild = nullptr;
}

}  // namespace polflip::tree
