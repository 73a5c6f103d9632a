// Running out of memory inside an entry point: the host gets the neutral result (a null
// handle, 0), nothing leaks, and the objects it passed in are as they were.
#include <gtest/gtest.h>

#include "allocation_fault.h"
#include "plugin_library.h"

namespace polflip::test {
namespace {

const PluginApi& api = Plugin();

// Fails each allocation of `call` in turn, from the first on, until the call makes no
// allocation that the fault reaches; `check` sees each failed attempt.
template <class Call, class Check>
void FailEachAllocation(Call call, Check check) {
    // The first exception a runtime raises may set up its unwinder for good; that is not ours.
    {
        AllocationFault warmUp(1);
        call();
    }
    for (long n = 1;; ++n) {
        int result;
        long outstanding;
        bool failed;
        {
            AllocationFault fault(n);
            result = call();
            failed = fault.Failed();
            outstanding = fault.Outstanding();
        }
        if (!failed) {
            EXPECT_EQ(result, 1) << "without a failure the call succeeds";
            EXPECT_GE(n, 2) << "the call allocates something";
            return;
        }
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failed");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(outstanding, 0) << "what was allocated before the failure is released";
        check();
        ASSERT_LT(n, 1000);
    }
}

TEST(AllocationFailure, InitializeReturnsANullHandle) {
    EffectInstance* instance = nullptr;
    FailEachAllocation(
        [&] {
            instance = reinterpret_cast<EffectInstance*>(1);
            return api.Initialize(nullptr, nullptr, nullptr, &instance);
        },
        [&] { EXPECT_EQ(instance, nullptr); });
    api.Free(instance);
}

TEST(AllocationFailure, CopySettingsReturnsANullHandleAndLeavesTheSource) {
    EffectInstance* source = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &source), 1);
    source->flipRight = 1;
    EffectInstance* copy = nullptr;
    FailEachAllocation(
        [&] {
            copy = reinterpret_cast<EffectInstance*>(1);
            return api.CopySettings(&copy, source);
        },
        [&] {
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(source->flipRight, 1);
        });
    EXPECT_EQ(copy->flipRight, 1);
    api.Free(copy);
    api.Free(source);
}

TEST(AllocationFailure, OpenStreamLeavesNoStreamHalfMade) {
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    StreamFormatRecord format{1, 6};
    FailEachAllocation([&] { return api.OpenStream(instance, &format); },
                       [&] { EXPECT_EQ(instance->streamBuffers, nullptr); });
    ASSERT_NE(instance->streamBuffers, nullptr);
    EXPECT_EQ(api.CloseStream(instance), 1);
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
