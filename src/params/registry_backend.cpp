#include "params/registry_backend.h"

namespace polflip {

// Not built yet: the registry form comes with the registry store. Until then no subkey opens.
std::unique_ptr<RegistryBackend> RegistryBackend::Open(HKEY, const char*, Direction) { return nullptr; }
RegistryBackend::~RegistryBackend() = default;
void RegistryBackend::Load(const Parameter&) {}
void RegistryBackend::Save(const Parameter&) {}

}  // namespace polflip
