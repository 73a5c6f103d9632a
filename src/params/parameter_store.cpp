#include "params/parameter_store.h"

#include "params/parameter_walk.h"
#include "params/profile_backend.h"
#include "params/registry_backend.h"
#include "params/tree_backend.h"

namespace polflip {
namespace {

// Runs the walk with the chosen store. False when the store could not be opened, a write
// failed, or, for a load, the registry could not be read; a registry subkey that is not there
// is read as holding nothing.
bool Run(const ParameterLocation& location, const ParameterList& list, Direction direction) {
    switch (ChooseBackend(location)) {
        case BackendKind::PresetTree: {
            TreeBackend backend(*location.element);
            WalkParameters(list, backend, direction);
            return true;
        }
        case BackendKind::Registry: {
            LONG opened = ERROR_SUCCESS;
            auto backend = RegistryBackend::Open(location.rootKey, location.section, direction, &opened);
            if (!backend) return direction == Direction::Load && opened == ERROR_FILE_NOT_FOUND;
            WalkParameters(list, *backend, direction);
            return !backend->Failed();
        }
        case BackendKind::ProfileFile: {
            ProfileBackend backend(location.fileName, location.section);
            WalkParameters(list, backend, direction);
            return backend.AllWritten();
        }
        case BackendKind::None: return true;
    }
    return true;
}

}  // namespace

BackendKind ChooseBackend(const ParameterLocation& location) {
    if (location.element) return BackendKind::PresetTree;
    if (location.rootKey) return BackendKind::Registry;
    if (location.fileName) return BackendKind::ProfileFile;
    return BackendKind::None;
}

bool LoadParameters(const ParameterLocation& location, const ParameterList& list) {
    return Run(location, list, Direction::Load);
}

int SaveParameters(const ParameterLocation& location, const ParameterList& list) {
    return Run(location, list, Direction::Save) ? 1 : 0;
}

}  // namespace polflip
