// The demo: a short stereo test signal, its left channel flipped through the plug-in with a
// preset saved to and loaded from a profile file, the files and a plot written, and the
// verification printed. It says plainly when a step did not do what it should.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "cli/host_error.h"
#include "files/output_file.h"
#include "presets/preset_store.h"
#include "audio/sndfile_open.h"
#include "audio/sound_file.h"

namespace polflip::host {

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = kRate;  // one second

// A tone with its second harmonic: lopsided, so a flipped copy does not look like the original.
void WriteTestSignal(const std::string& path) {
    std::vector<float> frames(std::size_t(kFrames) * 2);
    for (int i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        frames[2 * std::size_t(i)] = float(0.5 * std::sin(2 * M_PI * 220 * t) + 0.25 * std::sin(4 * M_PI * 220 * t));
        frames[2 * std::size_t(i) + 1] =
            float(0.5 * std::sin(2 * M_PI * 330 * t) + 0.25 * std::sin(4 * M_PI * 330 * t + 1.0));
    }
    OutputFile file(path);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const SndfileOpened opened = SndfileOpenFd(file.fd(), SFM_WRITE, info, false);
    SNDFILE* out = opened.file;
    if (!out) throw HostError(path + ": cannot write: " + opened.why);
    SoundFile sound(out, info, path);
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (sf_writef_float(out, frames.data(), kFrames) != kFrames)
        throw HostError(path + ": cannot write: " + sf_strerror(out));
    sound.Close();
    file.Commit();
}

}  // namespace

int RunDemo(const PluginLibrary& library, const DemoCommand& command) {
    const std::string folder = command.folder.empty() ? "polflip-demo" : command.folder;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw HostError(SystemMessage(folder, "cannot create the folder", errno));
    const std::string input = folder + "/demo-input.wav", output = folder + "/demo-output.wav";
    PresetLocation preset;
    preset.store = PresetLocation::Store::Profile;
    preset.file = folder + "/demo-presets.ini";
    preset.section = "Flip left";

    WriteTestSignal(input);
    // What went wrong goes to stderr; --quiet leaves out the rest.
    if (!command.quiet) std::printf("signal: %s, 1 s of stereo tones, 48000 Hz, 32-bit float\n", input.c_str());

    // The preset goes through the plug-in's own store both ways: SavePreset, then Initialize.
    const Instance edited = InstanceWithFlags(library, Flags{true, false});
    library.SavePreset(preset.file.c_str(), preset.section.c_str(), nullptr, edited.get());
    struct stat saved {};
    const bool fileThere = stat(preset.file.c_str(), &saved) == 0;
    EffectInstance* created = nullptr;
    library.Initialize(preset.file.c_str(), preset.section.c_str(), nullptr, &created);
    if (!created) throw HostError(preset.file + ": the plug-in could not create an instance");
    const Instance instance(library, created);
    const Flags loaded = FlagsOf(*instance.get());
    const bool presetKept = loaded.left && !loaded.right;
    if (!command.quiet)
        std::printf("preset: saved left flip, right pass to %s [%s]; loaded back: left %s, right %s\n",
                    preset.file.c_str(), preset.section.c_str(), loaded.left ? "flip" : "pass",
                    loaded.right ? "flip" : "pass");
    if (!presetKept) {
        std::fflush(stdout);
        std::fprintf(stderr, "polflip-host: preset: NOT kept: the plug-in's profile-file store %s\n",
                     fileThere ? "wrote the file but did not load the flags back" : "wrote no file");
    }

    ProcessRequest request;
    request.input = input;
    request.output = output;
    request.overwrite = Overwrite::Replace;  // the demo's own files, made again on every run
    request.quiet = command.quiet;
    request.plot = folder + "/demo-plot.svg";
    request.plotMilliseconds = 10.0;
    const int code = Report(request, ProcessFile(instance, request));
    if (code != kExitOk) return code;
    if (!presetKept) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "polflip-host: demo: FAILED: the left channel was to be flipped by the preset, and it was not\n");
        return kExitFailure;
    }
    if (!command.quiet) std::printf("demo: done: the left channel is flipped exactly, the right one is untouched\n");
    return kExitOk;
}

}  // namespace polflip::host
