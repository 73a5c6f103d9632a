/*
 * Splits the type string at spaces and hands each token, with the name and value at the same
 * position, to the backend to load or save.
 */
#include "params/parameter_walk.h"

#include <string_view>

namespace polflip {

void WalkParameters(const ParameterList& list, ParameterBackend& backend, Direction direction) {
    if (!list.types) return;
    std::string_view rest(list.types);
    for (std::size_t k = 0; k < list.count && !rest.empty(); ++k) {
        const std::size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        const Parameter parameter{token, MatchKeyword(token), list.names[k], list.values[k]};
        if (direction == Direction::Load) {
            backend.Load(parameter);
        } else {
            backend.Save(parameter);
        }
        if (space == std::string_view::npos) break;
        // Drops one space only: in "A  B" the empty token takes position 1 and B position 2.
        rest.remove_prefix(space + 1);
    }
}

}  // namespace polflip
