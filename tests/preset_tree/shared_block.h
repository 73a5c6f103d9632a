// A host string whose block `count` further strings share, those sharers held here so that a
// test can read the count after the plug-in replaced or copied the string.
#pragma once

#include <cstdint>
#include <vector>

#include "preset_host.h"

namespace polflip::host {

struct SharedBlock {
    explicit SharedBlock(std::uint8_t count, const char* text = "shared") {
        if (count == PresetStringNeverShared) {
            owner = NewString(text, PresetStringNeverShared);
            return;
        }
        owner = NewString(text);
        for (int k = 0; k < count; ++k) sharers.push_back(ShareString(owner));
    }
    ~SharedBlock() {
        for (CPresetString& s : sharers) FreeString(s);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    std::uint8_t Count() const { return ShareCount(sharers.at(0)); }

    CPresetString owner;  // handed to the tree
    std::vector<CPresetString> sharers;
};

}  // namespace polflip::host
