#include "params/tree_backend.h"

namespace polflip {

// Not built yet: the tree form comes with the preset tree.
void TreeBackend::Load(const Parameter&) {}
void TreeBackend::Save(const Parameter&) {}

}  // namespace polflip
