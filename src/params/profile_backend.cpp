#include "params/profile_backend.h"

namespace polflip {

// Not built yet: the profile-file form of each type comes with the profile-file store.
void ProfileBackend::Load(const Parameter&) {}
void ProfileBackend::Save(const Parameter&) {}

}  // namespace polflip
