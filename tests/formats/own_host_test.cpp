// A host of our own, in the two ways Linux hosts load plug-ins: the LV2 bundle through lilv
// (ports found by symbol and designation in the bundle's TTL, as hosts find them) and the
// LADSPA library through its descriptor (ports found by name and kind). Each plug-in is fed
// buffers wired as hosts wire them: separate, in place, outputs on the other channel's inputs,
// one buffer for both outputs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lilv/lilv.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format_plugin.h"

namespace polflip::test {
namespace {

// Checks bit for bit that the stereo and mono plug-ins negate exactly the channels whose flip is
// on, even when input and output buffers overlap. Two loaders, one over lilv and one over dlopen,
// resolve port indices and wrap the instance in closures, so CheckWirings can drive either API the
// same way. An instance is activated by its loader, gets its ports connected and is run by
// CheckWirings, and is released when its Hosted goes out of scope. The LV2 tests share one lilv
// world, which has to outlive the instances made from it.
constexpr std::uint32_t kNone = ~0u;

// A loaded, activated instance and where its ports are.
struct Hosted {
    // Only the first `channels` entries of in, out and flip are filled in; the rest stay kNone,
    // which cannot be confused with port 0, a valid index.
    std::uint32_t channels = 0;
    std::uint32_t in[2] = {kNone, kNone}, out[2] = {kNone, kNone}, flip[2] = {kNone, kNone};
    // Stays kNone when the plug-in has no such port, as for each LADSPA instance here, and
    // CheckWirings then skips connecting it.
    std::uint32_t enabled = kNone;
    std::function<void(std::uint32_t, float*)> connect;
    std::function<void(std::uint32_t)> run;
    std::function<void()> cleanup;
    // The closures hold raw instance handles, so a copied Hosted would release the same instance
    // twice; the loaders hand it out in a unique_ptr. The check covers a Hosted dropped before its
    // cleanup was set.
    ~Hosted() {
        if (cleanup) cleanup();
    }
};

// Comparing bits rather than floats tells -0 from +0, which == treats as equal, so an output that
// lost only the sign of a zero is still caught.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Channel 0 flips, channel 1 passes; every output must end exactly so, whatever the wiring,
// and a buffer both outputs share holds the right channel. With `enabled` at 0 all pass.
void CheckWirings(Hosted& plugin, float enabled) {
    // The numbers index the four buffers made below: 0 and 1 carry the inputs, 2 and 3 start as
    // zeros. In "both swapped", for example, the left output lands in buffer 1, which is also the
    // right input.
    const struct {
        const char* name;
        int in[2], out[2];
    } wirings[] = {{"separate", {0, 1}, {2, 3}},
                   {"in place", {0, 1}, {0, 1}},
                   {"out left = in right", {0, 1}, {1, 3}},
                   {"out right = in left", {0, 1}, {2, 0}},
                   {"both swapped", {0, 1}, {1, 0}},
                   {"one output for both", {0, 1}, {1, 1}}};
    // The ports keep pointers to this array and to the by-value `enabled`, both gone on return, so
    // the instance must not be run afterwards without connecting these ports again.
    float flip[2] = {1, 0};
    for (std::uint32_t c = 0; c < plugin.channels; ++c) plugin.connect(plugin.flip[c], &flip[c]);
    if (plugin.enabled != kNone) plugin.connect(plugin.enabled, &enabled);
    for (const auto& w : wirings) {
        // "out right = in left" also gets through for mono, where only its first column counts:
        // buffer 0 to buffer 2, the same as "separate".
        if (plugin.channels == 1 && w.out[0] == 1) continue;  // mono: separate and in place
        SCOPED_TRACE(w.name);
        constexpr std::uint32_t kFrames = 1500;
        std::vector<std::vector<float>> buffers(4, std::vector<float>(kFrames));
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            // The first ramp reaches exactly 0 at i = 750, so a flip must give -0 there. The two
            // ramps differ at every frame, so output taken from the wrong channel shows up.
            buffers[0][i] = float(i) / kFrames - 0.5f;
            buffers[1][i] = 0.75f - float(i) / kFrames;
        }
        // Copied before the run, because in the overlapping wirings the outputs overwrite the
        // inputs that the expected values come from.
        const auto given = buffers;
        for (std::uint32_t c = 0; c < plugin.channels; ++c) {
            plugin.connect(plugin.in[c], buffers[w.in[c]].data());
            plugin.connect(plugin.out[c], buffers[w.out[c]].data());
        }
        plugin.run(kFrames);
        for (std::uint32_t c = 0; c < plugin.channels; ++c) {
            if (plugin.channels == 2 && c == 0 && w.out[0] == w.out[1]) continue;  // the right channel's
            // Flip stays at 1 for channel 0 even when `enabled` is 0, so that case shows the
            // bypass overriding a flip that is switched on.
            const bool flips = c == 0 && enabled > 0.5f;
            const auto& in = given[w.in[c]];
            const auto& out = buffers[w.out[c]];
            std::uint32_t bad = 0;
            // A flip is the sign bit inverted and nothing else: 0.25 is 0x3E800000 and must come
            // out as 0xBE800000. Mismatches are counted so that a broken channel gives one
            // failure, not 1500.
            for (std::uint32_t i = 0; i < kFrames; ++i)
                bad += Bits(out[i]) != (Bits(in[i]) ^ (flips ? 0x80000000u : 0));
            EXPECT_EQ(bad, 0u) << "channel " << c;
        }
    }
}

// The LV2 side: one lilv world holding the build tree's bundle.
class Lilv : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        world_ = lilv_world_new();
        // The slash matters: LV2 bundle URIs name a directory and must end in one for the files
        // inside to resolve against it.
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, POLFLIP_LV2_BUNDLE "/");
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
    }
    static void TearDownTestSuite() { lilv_world_free(world_); }

    static std::unique_ptr<Hosted> Load(const char* uri, std::uint32_t channels) {
        LilvNode* name = lilv_new_uri(world_, uri);
        // The plug-in belongs to the world and is not freed here, unlike the nodes created for the
        // lookups.
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), name);
        lilv_node_free(name);
        if (!plugin) {
            ADD_FAILURE() << "lilv finds no " << uri;
            return nullptr;
        }
        auto hosted = std::make_unique<Hosted>();
        hosted->channels = channels;
        auto index = [&](const char* symbol) {
            LilvNode* s = lilv_new_string(world_, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
            lilv_node_free(s);
            EXPECT_TRUE(port) << "no port " << symbol;
            return port ? lilv_port_get_index(plugin, port) : kNone;
        };
        const char* const roles[2][3] = {{"in_left", "out_left", "flip_left"}, {"in_right", "out_right", "flip_right"}};
        const char* const mono[3] = {"in", "out", "flip"};
        for (std::uint32_t c = 0; c < channels; ++c) {
            const char* const* r = channels == 2 ? roles[c] : mono;
            hosted->in[c] = index(r[0]);
            hosted->out[c] = index(r[1]);
            hosted->flip[c] = index(r[2]);
        }
        LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
        LilvNode* enabled = lilv_new_uri(world_, LV2_CORE_PREFIX "enabled");
        // A missing port is no failure at this point; the index stays kNone and the test that
        // needs the port asserts on it.
        if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, input, enabled)) {
            hosted->enabled = lilv_port_get_index(plugin, port);
        }
        lilv_node_free(input);
        lilv_node_free(enabled);
        LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000, nullptr);
        if (!instance) {
            ADD_FAILURE() << "lilv cannot instantiate " << uri;
            return nullptr;
        }
        hosted->connect = [instance](std::uint32_t port, float* data) {
            lilv_instance_connect_port(instance, port, data);
        };
        hosted->run = [instance](std::uint32_t frames) { lilv_instance_run(instance, frames); };
        hosted->cleanup = [instance] {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        };
        // Activation happens before any port is connected, so the plug-in cannot count on port
        // data in its activate call.
        lilv_instance_activate(instance);
        return hosted;
    }

    static LilvWorld* world_;
};

LilvWorld* Lilv::world_ = nullptr;

TEST_F(Lilv, CrossWiredBuffersGiveTheExactFlip) {
    for (const auto& [uri, channels] : {std::pair{"urn:polflip:stereo", 2u}, std::pair{"urn:polflip:mono", 1u}}) {
        SCOPED_TRACE(uri);
        auto plugin = Load(uri, channels);
        ASSERT_TRUE(plugin);
        CheckWirings(*plugin, 1.0f);
    }
}

TEST_F(Lilv, TheEnabledPortIsLastDefaultsToOnAndAtZeroPassesEveryChannel) {
    for (const auto& [uri, channels] : {std::pair{"urn:polflip:stereo", 2u}, std::pair{"urn:polflip:mono", 1u}}) {
        SCOPED_TRACE(uri);
        auto plugin = Load(uri, channels);
        ASSERT_TRUE(plugin);
        // With three ports per channel ahead of it, the index must be 6 for stereo and 3 for mono.
        // The assertion also stops a kNone from indexing `defaults` below.
        ASSERT_EQ(plugin->enabled, 3 * channels) << "no lv2:enabled port, or not the last";
        LilvNode* name = lilv_new_uri(world_, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), name);
        lilv_node_free(name);
        std::vector<float> defaults(lilv_plugin_get_num_ports(p));
        // lilv writes one float per port, hence the vector's size; the null arguments leave out
        // the minima and maxima.
        lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
        EXPECT_EQ(defaults[plugin->enabled], 1.0f);
        CheckWirings(*plugin, 0.0f);
    }
}

// The LADSPA side: the library's descriptors, ports by name.
std::unique_ptr<Hosted> LoadLadspa(const char* label, std::uint32_t channels) {
    // Opened once on the first call and never closed, since the descriptors and the functions the
    // closures call live inside the library.
    static void* const module = dlopen(ModulePath(Format::Ladspa).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(module, "ladspa_descriptor"));
    const LADSPA_Descriptor* d = nullptr;
    // The descriptor function returns null past the last index, so `d` ends up null both when no
    // label matches and when the symbol was not found.
    for (unsigned long i = 0; entry && (d = entry(i)); ++i)
        if (std::strcmp(d->Label, label) == 0) break;
    if (!d) {
        ADD_FAILURE() << "no LADSPA plug-in " << label;
        return nullptr;
    }
    auto hosted = std::make_unique<Hosted>();
    hosted->channels = channels;
    const char* const names[2][3] = {{"In left", "Out left", "Flip left"}, {"In right", "Out right", "Flip right"}};
    const char* const mono[3] = {"In", "Out", "Flip"};
    for (unsigned long p = 0; p < d->PortCount; ++p) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const char* const* n = channels == 2 ? names[c] : mono;
            const bool audio = LADSPA_IS_PORT_AUDIO(d->PortDescriptors[p]);
            const bool input = LADSPA_IS_PORT_INPUT(d->PortDescriptors[p]);
            // Name and kind must both match, so a control port that shares an audio port's name
            // cannot be taken for it.
            if (audio && input && std::strcmp(d->PortNames[p], n[0]) == 0) hosted->in[c] = std::uint32_t(p);
            if (audio && !input && std::strcmp(d->PortNames[p], n[1]) == 0) hosted->out[c] = std::uint32_t(p);
            if (!audio && input && std::strcmp(d->PortNames[p], n[2]) == 0) hosted->flip[c] = std::uint32_t(p);
        }
    }
    // The scan above passes over names it does not find, so gaps are caught here, before an
    // instance exists that would need releasing.
    for (std::uint32_t c = 0; c < channels; ++c)
        if (hosted->in[c] == kNone || hosted->out[c] == kNone || hosted->flip[c] == kNone) {
            ADD_FAILURE() << label << ": channel " << c << " lacks a port";
            return nullptr;
        }
    LADSPA_Handle h = d->instantiate(d, 48000);
    if (!h) {
        ADD_FAILURE() << "cannot instantiate " << label;
        return nullptr;
    }
    hosted->connect = [d, h](std::uint32_t port, float* data) { d->connect_port(h, port, data); };
    hosted->run = [d, h](std::uint32_t frames) { d->run(h, frames); };
    hosted->cleanup = [d, h] {
        // LADSPA lets a plug-in leave activate and deactivate null, so both are tested before the
        // call; cleanup is mandatory.
        if (d->deactivate) d->deactivate(h);
        d->cleanup(h);
    };
    if (d->activate) d->activate(h);
    return hosted;
}

TEST(Ladspa, CrossWiredBuffersGiveTheExactFlip) {
    for (const auto& [label, channels] : {std::pair{"polflip_stereo", 2u}, std::pair{"polflip_mono", 1u}}) {
        SCOPED_TRACE(label);
        auto plugin = LoadLadspa(label, channels);
        ASSERT_TRUE(plugin);
        CheckWirings(*plugin, 1.0f);
    }
}

}  // namespace
}  // namespace polflip::test
