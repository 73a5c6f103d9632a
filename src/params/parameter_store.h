// LoadParameters and SaveParameters: one walk over the list, served by the one store that the
// location names.
#pragma once

#include "params/parameter_list.h"

namespace polflip {

enum class BackendKind { PresetTree, Registry, ProfileFile, None };

// The element first, then the registry key, then the file name; None when all are null.
BackendKind ChooseBackend(const ParameterLocation& location);

// Reads every parameter the store holds; the others keep what the store's rules give them
// (mostly the value they held). False when the registry could not be read (a subkey that is
// not there is no failure): the values may then be partly written and mean nothing.
bool LoadParameters(const ParameterLocation& location, const ParameterList& list);

// Writes every parameter. 0 when the registry subkey cannot be opened or created, in which
// case nothing is written, or when a write to the registry or the profile file failed (the
// values written before it stay written); 1 otherwise, also when no store is named.
int SaveParameters(const ParameterLocation& location, const ParameterList& list);

}  // namespace polflip
