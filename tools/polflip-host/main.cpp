// polflip-host: drives libPolflip.so through its exported functions, as a host does.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "polflip/polflip.h"

namespace {

std::string LibraryNextToMe() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, n) : std::string("./polflip-host");
    return self.substr(0, self.rfind('/') + 1) + "libPolflip.so";
}

struct Signal {
    std::vector<float> left, right;
    std::size_t next = 0;
};

uint32_t POLFLIP_CALL Pull(void* context, SampleBlock* block) {
    auto* signal = static_cast<Signal*>(context);
    const std::size_t asked = block->requestedFrames > 0 ? block->requestedFrames : 0;
    const std::size_t count = std::min(asked, signal->left.size() - signal->next);
    for (std::size_t i = 0; i < count; ++i) {
        block->channelBegin[0][i] = signal->left[signal->next + i];
        block->channelBegin[1][i] = signal->right[signal->next + i];
    }
    signal->next += count;
    return static_cast<uint32_t>(count);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string library = argc > 1 ? argv[1] : LibraryNextToMe();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "polflip-host: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
#define ENTRY(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))
    ENTRY(PlugInInfo);
    ENTRY(Initialize);
    ENTRY(SetStreamCallBack);
    ENTRY(OpenStream);
    ENTRY(ProcessStream);
    ENTRY(CloseStream);
    ENTRY(Free);
#undef ENTRY
    PlugInInfoRecord info{sizeof info, 0, nullptr, nullptr, 0, 0};
    PlugInInfo(&info);
    std::printf("loaded %s: %s by %s\n", library.c_str(), info.effectName, info.vendorName);

    const std::size_t frames = 10000;
    Signal signal;
    for (std::size_t i = 0; i < frames; ++i) {
        signal.left.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / 48000.0)));
        signal.right.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 660.0 * i / 48000.0)));
    }
    EffectInstance* instance = nullptr;
    Initialize(nullptr, nullptr, nullptr, &instance);
    instance->flipLeft = 1;
    SetStreamCallBack(&Pull, &signal, instance);
    StreamFormatRecord format{3, 2};
    OpenStream(instance, &format);
    std::vector<float> left(frames), right(frames);
    float* channels[] = {left.data(), right.data()};
    SampleBlock block{0, channels, channels + 2, channels + 2, static_cast<int32_t>(frames), 0};
    const uint32_t delivered = ProcessStream(&block, instance);
    CloseStream(instance);
    Free(instance);

    std::size_t negated = 0, copied = 0;
    for (std::size_t i = 0; i < delivered; ++i) {
        negated += left[i] == -signal.left[i];
        copied += right[i] == signal.right[i];
    }
    std::printf("pulled %u of %zu stereo frames in blocks of at most %d\n", delivered, frames, StreamBlockFrames);
    std::printf("left:  flipped, %zu of %u samples exactly negated\n", negated, delivered);
    std::printf("right: passed,  %zu of %u samples exactly copied\n", copied, delivered);
    return negated == delivered && copied == delivered && delivered == frames ? 0 : 1;
}
