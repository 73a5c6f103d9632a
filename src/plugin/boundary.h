// What every exported function does around its body: open a module scope and keep C++
// exceptions out of the host.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace polflip {

// The scope of one entry-point call. Resource lookups made inside it name our module through
// the scope, never a process-wide "current module", so the caller's state needs no restoring
// on any way out.
class ModuleScope {
public:
    ModuleScope() : module_(platform::ThisModule()) {}
    HMODULE ResourceModule() const { return module_; }

private:
    HMODULE module_;
};

// Runs `body` (optionally taking the ModuleScope) and turns every exception, out of memory
// above all, into `neutral`. The body must leave nothing half-made when it throws.
template <class Result, class Body>
Result AtBoundary(Result neutral, Body&& body) noexcept {
    try {
        ModuleScope scope;
        if constexpr (std::is_invocable_v<Body, const ModuleScope&>) {
            return std::forward<Body>(body)(scope);
        } else {
            return std::forward<Body>(body)();
        }
    } catch (...) {
        return neutral;
    }
}

}  // namespace polflip
