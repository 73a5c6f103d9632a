// The entry points that create, copy and destroy instances, through the loaded library.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_library.h"

namespace polflip::test {
namespace {

// Drives the library's exported functions through one shared table and checks return values, out
// handles and the fields of the instances. Instances come from Initialize or CopySettings and go
// back through Free, with an optional stream opened and closed in between. Calls with null
// arguments must return 0, clear an out handle where one is given, and leave existing instances
// usable.
const PluginApi& api = Plugin();

// No test here processes a block with a callback installed, so these two serve as distinct
// addresses to recognise in an instance.
uint32_t POLFLIP_CALL DeliverNothing(void*, SampleBlock*) { return 0; }
uint32_t POLFLIP_CALL DeliverAll(void*, SampleBlock* block) { return static_cast<uint32_t>(block->requestedFrames); }

TEST(PlugInInfo, FillsARecordOfTheRightSize) {
    PlugInInfoRecord record;
    // The fill pattern makes untouched bytes visible: field5 must still read CC in each byte,
    // while field1 must have been set to 0. The size goes in afterwards, or the fill would
    // overwrite it.
    std::memset(&record, 0xCC, sizeof record);
    record.size = sizeof record;
    ASSERT_EQ(api.PlugInInfo(&record), 1);
    EXPECT_EQ(record.size, sizeof record);
    EXPECT_EQ(record.field1, 0u);
    EXPECT_STREQ(record.effectName, "Polflip");
    EXPECT_STREQ(record.vendorName, "Quorrel");
    EXPECT_EQ(record.field4, 0x00040000u);
    EXPECT_EQ(record.field5, 0xCCCCCCCCu) << "the sixth field stays as the host set it";
}

TEST(PlugInInfo, RefusesAnyOtherSizeAndWritesNothing) {
    // The sizes must all be wrong ones. Where the record itself takes 32 bytes, 32 would be
    // accepted, so 24 takes its place in the list.
    for (uint32_t size : {0u, 23u, 25u, 32u == sizeof(PlugInInfoRecord) ? 24u : 32u, 0xFFFFFFFFu}) {
        PlugInInfoRecord record, before;
        std::memset(&record, 0xCC, sizeof record);
        record.size = size;
        // Copied after the size is set, so the comparison covers the whole record, size included.
        before = record;
        EXPECT_EQ(api.PlugInInfo(&record), 0) << "size " << size;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "size " << size;
    }
    EXPECT_EQ(api.PlugInInfo(nullptr), 0);
}

TEST(Initialize, WithoutAStoreGivesBothFlagsClear) {
    // Starts as a non-null value that is no instance, so the checks below show that the call
    // stored a handle of its own.
    EffectInstance* instance = reinterpret_cast<EffectInstance*>(1);
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->flipLeft, 0);
    EXPECT_EQ(instance->flipRight, 0);
    EXPECT_EQ(instance->streamCallBack, nullptr);
    EXPECT_EQ(instance->callBackContext, nullptr);
    EXPECT_EQ(instance->streamBuffers, nullptr);
    api.Free(instance);
}

TEST(CopySettings, CopiesTheFlagsAndNothingElse) {
    EffectInstance* source = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &source), 1);
    source->flipLeft = 1;
    source->flipRight = 0;
    // The source gets a callback, a context and an open stream first; otherwise the null fields in
    // the copy would prove nothing.
    int context = 0;
    api.SetStreamCallBack(&DeliverAll, &context, source);
    StreamFormatRecord format{1, 2};
    ASSERT_EQ(api.OpenStream(source, &format), 1);

    EffectInstance* copy = nullptr;
    ASSERT_EQ(api.CopySettings(&copy, source), 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    EXPECT_EQ(copy->flipLeft, 1);
    EXPECT_EQ(copy->flipRight, 0);
    EXPECT_EQ(copy->streamCallBack, nullptr);
    EXPECT_EQ(copy->callBackContext, nullptr);
    EXPECT_EQ(copy->streamBuffers, nullptr);

    api.CloseStream(source);
    // The source goes first and the copy is freed after it, so the copy must not depend on memory
    // that the source owns.
    api.Free(source);
    api.Free(copy);
}

TEST(SetStreamCallBack, KeepsTheLatestCallbackAndContext) {
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    // Two variables give two different context addresses, so a call that replaced the callback but
    // kept the old context would be noticed.
    int first = 0, second = 0;
    EXPECT_EQ(api.SetStreamCallBack(&DeliverAll, &first, instance), 1);
    EXPECT_EQ(api.SetStreamCallBack(&DeliverNothing, &second, instance), 1);
    EXPECT_EQ(instance->streamCallBack, &DeliverNothing);
    EXPECT_EQ(instance->callBackContext, &second);
    EXPECT_EQ(instance->streamBuffers, nullptr) << "no stream is opened";
    api.Free(instance);
}

TEST(SavePreset, WithoutAStoreWritesNothingAndSucceeds) {
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    EXPECT_EQ(api.SavePreset(nullptr, nullptr, nullptr, instance), 1);
    // With no store the load still succeeds, but it does not keep the instance's current flag: the
    // 1 set above becomes 0.
    EXPECT_EQ(api.LoadPreset(nullptr, nullptr, nullptr, instance), 1);
    EXPECT_EQ(instance->flipLeft, 0) << "a value the store does not supply clears its flag";
    api.Free(instance);
}

// A host that lost an instance to a failed allocation must not be crashed by its next call.
TEST(NullArguments, DoNothingAndReturnZero) {
    EXPECT_EQ(api.Initialize(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(api.InitializeXml(nullptr, nullptr), 0);
    EXPECT_EQ(api.LoadPreset(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(api.SavePreset(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(api.SavePresetXml(nullptr, nullptr), 0);
    // The non-null start shows that the handle is cleared even when the copy is refused, so a host
    // that ignores the return value does not go on to use a stale one.
    EffectInstance* copy = reinterpret_cast<EffectInstance*>(1);
    EXPECT_EQ(api.CopySettings(&copy, nullptr), 0);
    EXPECT_EQ(copy, nullptr) << "the out handle comes back null";
    EXPECT_EQ(api.CopySettings(nullptr, nullptr), 0);
    // A null preset tree element is a null record too.
    EffectInstance* fromTree = reinterpret_cast<EffectInstance*>(1);
    EXPECT_EQ(api.InitializeXml(nullptr, &fromTree), 0);
    EXPECT_EQ(fromTree, nullptr) << "the out handle comes back null";
    api.Free(nullptr);
    EXPECT_EQ(api.SetStreamCallBack(&DeliverAll, nullptr, nullptr), 0);
    StreamFormatRecord format{1, 2};
    EXPECT_EQ(api.OpenStream(nullptr, &format), 0);
    EXPECT_EQ(api.CloseStream(nullptr), 0);

    SampleBlock block{};
    block.requestedFrames = 16;
    // The 99 must be overwritten with 0: without an instance the block still has to report that no
    // frames were delivered, whatever was requested.
    block.deliveredFrames = 99;
    EXPECT_EQ(api.ProcessStream(&block, nullptr), 0u);
    EXPECT_EQ(block.deliveredFrames, 0u);
    EXPECT_EQ(api.ProcessStream(nullptr, nullptr), 0u);

    // From here the instance is real and the other argument is null. The refused calls must change
    // neither the flag nor the stream buffers, and the instance must still be fit to free.
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    EXPECT_EQ(api.SavePresetXml(nullptr, instance), 0);
    EXPECT_EQ(instance->flipLeft, 1);
    EXPECT_EQ(api.OpenStream(instance, nullptr), 0);
    EXPECT_EQ(instance->streamBuffers, nullptr);
    api.Free(instance);
}

TEST(Free, ReleasesAStreamTheHostLeftOpen) {
    // Under the sanitizer build a leak here fails the run.
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    StreamFormatRecord format{1, 2};
    // CloseStream is left out on purpose, so Free has to release the stream's buffers together
    // with the instance.
    ASSERT_EQ(api.OpenStream(instance, &format), 1);
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
