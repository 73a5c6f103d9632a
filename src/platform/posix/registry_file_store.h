// The native registry store: one text file, read afresh for every call and replaced as a
// whole under an exclusive lock for every change.
#pragma once

#include <memory>
#include <string>

#include "stores/registry/registry_store.h"

namespace polflip::platform {

// POLFLIP_REGISTRY, else polflip/registry.reg under $XDG_CONFIG_HOME (when absolute), else
// under ~/.config; empty when none of them is set.
std::string RegistryFilePath();

class RegistryFile final : public registry::Store {
public:
    explicit RegistryFile(std::string path) : path_(std::move(path)) {}
    // A missing file is an empty registry; one that cannot be parsed (ERROR_BADDB), that is
    // no regular file (ERROR_ACCESS_DENIED) or that is over the size limit (ERROR_FILE_TOO_LARGE)
    // is refused.
    registry::Result Read(registry::Document& out) override;
    // Holds the lock beside the store (LockBeside) from the read to the rename of a fully
    // written and synced temporary file over the store, so concurrent writers queue up and
    // lose nothing. A UTF-16 file whose
    // characters the code page lacks is refused (ERROR_NO_UNICODE_TRANSLATION), not rewritten.
    registry::Result Modify(const std::function<registry::Result(registry::Document&)>& change) override;

private:
    std::string path_;
};

}  // namespace polflip::platform
