// The linked structure every node of a preset tree shares.
#pragma once

#include <cstdint>

#include "polflip/preset_tree.h"

namespace polflip::tree {

// Bit 0 of slot 0's flags: release the node's memory after destroying it.
constexpr std::uint32_t kReleaseMemory = 1;

// Links a detached node in as the last child of `parent`; a null node is ignored.
void AddChild(CPresetNode& parent, CPresetNode* child);

// Unlinks `child` from the children of `parent` without destroying it; a null node or one that
// is not a child of `parent` is ignored.
void RemoveChild(CPresetNode& parent, CPresetNode* child);

// Destroys a node through its own slot 0, as the host does, whoever built it.
void DestroyNode(CPresetNode* node, std::uint32_t flags);

// What every node's destruction does last: unlinks the node from its parent and destroys and
// releases each of its children through their slot 0.
void DestroyNodePart(CPresetNode& node);

}  // namespace polflip::tree
