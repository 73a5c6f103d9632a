// Running out of memory in the middle of SavePresetXml: the call reports 0, the host's tree
// stays whole (a later save completes it) and destroying it releases all that the plug-in put
// there.
#include <gtest/gtest.h>

#include <string>

#include "allocation_fault.h"
#include "plugin_library.h"
#include "preset_host.h"

namespace polflip::test {
namespace {

using host::Describe;
using host::ElementPtr;
using host::NewElement;

const PluginApi& api = Plugin();

// What a save may have left when it stopped: the children in order, each one's value
// complete or missing.
bool IsPartOfTheSave(const std::string& tree) {
    for (const char* partial : {
             "<Preset/>",
             "<Preset><LPolflip/></Preset>",
             "<Preset><LPolflip Value=\"1\"/></Preset>",
             "<Preset><LPolflip Value=\"1\"/><RPolflip/></Preset>",
         }) {
        if (tree == partial) return true;
    }
    return false;
}

TEST(TreeAllocationFailure, SavePresetXmlLeavesAWholeTreeThatTheHostCanDestroy) {
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    instance->flipRight = 1;
    const std::string complete = "<Preset><LPolflip Value=\"1\"/><RPolflip Value=\"1\"/></Preset>";
    {
        // The first exception a runtime raises may set up its unwinder for good; that is not ours.
        ElementPtr root = NewElement("Preset");
        AllocationFault warmUp(1);
        api.SavePresetXml(root.get(), instance);
    }
    for (long n = 1; n < 1000; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failed");
        ElementPtr root = NewElement("Preset");
        int result;
        bool failed;
        long left;
        {
            AllocationFault fault(n);
            result = api.SavePresetXml(root.get(), instance);
            failed = fault.Failed();
            left = fault.Outstanding();
        }
        const std::string tree = Describe(*root);
        long released;
        {
            AllocationFault counting(0);
            root.reset();
            released = -counting.Outstanding();
        }
        EXPECT_EQ(left, released) << "what the save left in the tree goes back when the host destroys it";
        if (!failed) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(tree, complete);
            break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(IsPartOfTheSave(tree)) << tree;

        // A save with memory enough completes what the failed one began.
        root = NewElement("Preset");
        {
            AllocationFault again(n);
            api.SavePresetXml(root.get(), instance);
        }
        EXPECT_EQ(api.SavePresetXml(root.get(), instance), 1);
        EXPECT_EQ(Describe(*root), complete);
    }
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
