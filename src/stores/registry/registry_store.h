// Where the registry stand-in keeps its document. Every call reads it afresh; every change
// is made on a fresh copy and replaces the whole store, or nothing.
#pragma once

#include <functional>

#include "registry_document.h"
#include "registry_results.h"

namespace polflip::registry {

class Store {
public:
    virtual ~Store() = default;
    // The current document; an error result when the store cannot be read or parsed.
    virtual Result Read(Document& out) = 0;
    // Reads the current document, applies `change` and keeps the outcome when it succeeded,
    // all without another writer in between. A store that cannot be parsed is left alone.
    virtual Result Modify(const std::function<Result(Document&)>& change) = 0;
};

}  // namespace polflip::registry
