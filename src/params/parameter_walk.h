// The walk over a type string, the same for every store.
#pragma once

#include "params/parameter_backend.h"
#include "params/parameter_list.h"

namespace polflip {

enum class Direction { Load, Save };

// Hands token k, name k and value k to the backend, in order. Only the space character
// separates tokens: a leading space or two spaces in a row make an empty token, which still
// uses up its name and value; one trailing space makes none. The caller's string is not
// changed.
void WalkParameters(const ParameterList& list, ParameterBackend& backend, Direction direction);

}  // namespace polflip
