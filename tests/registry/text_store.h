// A registry store held as export text in memory: every read parses it, every change writes
// it anew, as the file store does, without the file.
#pragma once

#include <string>

#include "platform/registry/registry_store.h"
#include "platform/registry/registry_text.h"

namespace polflip::test {

class TextStore final : public registry::Store {
public:
    registry::Result Read(registry::Document& out) override {
        out = registry::Document();
        return registry::ParseRegistryText(text, out) ? registry::kSuccess : registry::kBadDatabase;
    }
    registry::Result Modify(const std::function<registry::Result(registry::Document&)>& change) override {
        registry::Document document;
        if (registry::Result r = Read(document)) return r;
        if (registry::Result r = change(document)) return r;
        text = registry::SerializeRegistryText(document);
        return registry::kSuccess;
    }
    std::string text;
};

}  // namespace polflip::test
