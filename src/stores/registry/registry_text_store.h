// A registry store held as export text in memory: every read parses it, every change writes it
// anew, as the file store does, without the file. What the win32 tests' stand-in, the
// benchmark and the fuzzer run the calls over.
#pragma once

#include <string>
#include <utility>

#include "registry_store.h"
#include "registry_text.h"

namespace polflip::registry {

class TextStore final : public Store {
public:
    explicit TextStore(std::string text = {}) : text_(std::move(text)) {}
    Result Read(Document& out) override {
        out = Document();
        return ParseRegistryText(text_, out) ? kSuccess : kBadDatabase;
    }
    Result Modify(const std::function<Result(Document&)>& change) override {
        Document document;
        if (Result r = Read(document)) return r;
        if (Result r = change(document)) return r;
        text_ = SerializeRegistryText(document);
        return kSuccess;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace polflip::registry
