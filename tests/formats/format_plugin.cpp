/*
 * Loads each format's module once, picks the descriptor by channel count, checks that it is the
 * expected plug-in and instantiates it at 48000 Hz. The result is wrapped so that tests drive LV2
 * and LADSPA through the same calls. Failures are recorded as test failures and come back as null,
 * so callers must check the pointer.
 */
#include "format_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <cstring>

namespace polflip::test {
namespace {

void* Entry(Format format) {
    const std::string path = ModulePath(format);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept open for the process
    if (!module) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    void* entry = dlsym(module, format == Format::Lv2 ? "lv2_descriptor" : "ladspa_descriptor");
    if (!entry) ADD_FAILURE() << path << " has no descriptor function";
    return entry;
}

// Both formats' descriptors name their functions alike.
template <typename Descriptor, typename Handle>
class Instance : public PluginInstance {
public:
    // Takes over the handle, which the destructor cleans up; the descriptor is only borrowed and
    // stays valid because its module is never closed.
    Instance(const Descriptor* d, Handle h) : d_(d), h_(h) {}
    ~Instance() override { d_->cleanup(h_); }
    void Connect(std::uint32_t port, float* data) override { d_->connect_port(h_, port, data); }
    void Activate() override {
        // Both standards let a plug-in leave this null when it has nothing to do.
        if (d_->activate) d_->activate(h_);
    }
    void Deactivate() override {
        if (d_->deactivate) d_->deactivate(h_);
    }
    void Run(std::uint32_t frames) override { d_->run(h_, frames); }

private:
    const Descriptor* d_;
    Handle h_;
};

}  // namespace

std::string ModulePath(Format format) { return format == Format::Lv2 ? POLFLIP_LV2_MODULE : POLFLIP_LADSPA_MODULE; }

std::unique_ptr<PluginInstance> Instantiate(Format format, std::uint32_t channels) {
    // Both modules load on the first call, whichever format it asks for; a null is kept too, so
    // later calls fail below without another try.
    static void* const lv2 = Entry(Format::Lv2);
    static void* const ladspa = Entry(Format::Ladspa);
    const std::uint32_t index = channels == 2 ? 0 : 1;
    if (format == Format::Lv2 && lv2) {
        const auto* d = reinterpret_cast<LV2_Descriptor_Function>(lv2)(index);
        if (d && std::strcmp(d->URI, channels == 2 ? "urn:polflip:stereo" : "urn:polflip:mono") == 0) {
            const LV2_Feature* const none[] = {nullptr};
            if (LV2_Handle h = d->instantiate(d, 48000, POLFLIP_LV2_BUNDLE "/", none))
                return std::make_unique<Instance<LV2_Descriptor, LV2_Handle>>(d, h);
        }
    } else if (format == Format::Ladspa && ladspa) {
        const auto* d = reinterpret_cast<LADSPA_Descriptor_Function>(ladspa)(index);
        // Stereo: 2 inputs, 2 outputs, 2 toggles, 2 delays, meter switch and 4 readings make 13;
        // mono has one of each of the first four.
        if (d && d->PortCount == (channels == 2 ? 13 : 4)) {
            if (LADSPA_Handle h = d->instantiate(d, 48000))
                return std::make_unique<Instance<LADSPA_Descriptor, LADSPA_Handle>>(d, h);
        }
    }
    ADD_FAILURE() << "no " << channels << "-channel plug-in in " << ModulePath(format);
    return nullptr;
}

}  // namespace polflip::test
