// Real hosts we did not write run the LV2 and LADSPA plug-ins on a float file of awkward values
// (zeros of both signs, denormals, infinities, NaNs with payloads, full scale) and a tone; the
// output must be the exact flip. The hosts come from the setup script: a missing one fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include <sndfile.h>

#include "float_wav.h"

extern char** environ;

namespace polflip::test {
namespace {

namespace fs = std::filesystem;

// How often a jalv test starts again on a fresh JACK server when JACK itself refuses a client.
constexpr int kJackAttempts = 3;
constexpr std::uint32_t kSign = 0x80000000u;
constexpr std::uint32_t kAwkward[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F800000u, 0xFF800000u,
    0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0xFF812345u, 0x3F800000u, 0xBF800000u, 0x7F7FFFFFu,
};

// Every third sample awkward, in a different order per channel; the others a tone.
FloatAudio TestAudio(int channels, std::size_t frames = 10007) {
    FloatAudio audio;
    audio.channels = channels;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float tone = float(0.7 * std::sin(2 * M_PI * 440.0 * (c + 1) * double(i) / audio.rate));
            std::uint32_t bits;
            std::memcpy(&bits, &tone, sizeof bits);
            audio.bits.push_back(i % 3 == 0 ? kAwkward[(i / 3 * (c + 2) + c) % std::size(kAwkward)] : bits);
        }
    }
    return audio;
}

// `audio` with channel c delayed by `delay[c]` frames (+0 before), then flipped where `flip`.
FloatAudio Flipped(FloatAudio audio, std::vector<bool> flip, std::vector<std::size_t> delay = {}) {
    const std::size_t channels = std::size_t(audio.channels);
    delay.resize(channels);
    const std::vector<std::uint32_t> in = audio.bits;
    for (std::size_t n = 0; n < audio.bits.size(); ++n) {
        const std::size_t c = n % channels, d = delay[c] * channels;
        audio.bits[n] = (n < d ? 0u : in[n - d]) ^ (flip[c] ? kSign : 0u);
    }
    return audio;
}

std::string Hex(std::uint32_t b) {
    std::ostringstream s;
    s << "0x" << std::hex << b;
    return s.str();
}

// Samples that differ, with the first few named, for the failure message.
std::string Differences(const FloatAudio& expected, const FloatAudio& actual) {
    if (expected.channels != actual.channels || expected.bits.size() != actual.bits.size())
        return "shape: " + std::to_string(actual.channels) + " channels, " + std::to_string(actual.bits.size()) +
               " samples; expected " + std::to_string(expected.channels) + ", " + std::to_string(expected.bits.size());
    std::size_t count = 0;
    std::ostringstream first;
    for (std::size_t n = 0; n < expected.bits.size(); ++n) {
        if (expected.bits[n] == actual.bits[n]) continue;
        if (count++ < 8) first << " [" << n << "] " << Hex(expected.bits[n]) << " -> " << Hex(actual.bits[n]);
    }
    return count ? std::to_string(count) + " samples differ:" + first.str() : "";
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts argv[0] from PATH, stdout and stderr to `log`, stdin from `input` (a descriptor, or
// -1 for an empty stdin); a missing program fails the test and gives 0.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int input = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The sanitizer build's modules need the sanitizers' runtimes loaded first into the hosts
    // that load them; JACK's own programs load no plug-in and go without.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::string preload;
    if (const char* p = std::getenv("POLFLIP_HOST_PRELOAD"); p && *p && argv[0].rfind("jack", 0) != 0) {
        preload = std::string("LD_PRELOAD=") + p;
        env.push_back(preload.data());
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        ADD_FAILURE() << argv[0] << ": " << std::strerror(error) << " (scripts/setup.sh installs it)";
        return 0;
    }
    return pid;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs a program to its end, or kills it after `seconds` and fails the test; with `mayHang`
// (JACK's clients, which a loaded server can leave waiting) the kill is only said in the output.
ToolRun RunTool(const std::vector<std::string>& argv, const fs::path& folder, int seconds = 60, bool mayHang = false) {
    const std::string log = (folder / "tool.log").string();
    ToolRun run;
    const pid_t pid = Spawn(argv, log);
    if (!pid) return run;
    int status = 0;
    bool killed = false;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited == seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            killed = true;
            if (!mayHang) ADD_FAILURE() << argv[0] << " did not end within " << seconds << " s";
            break;
        }
        usleep(10000);
    }
    run.exitCode = ExitCode(status);
    run.output = ReadLog(log) + (killed ? argv[0] + " did not end within " + std::to_string(seconds) + " s\n" : "");
    return run;
}

// A JACK client run to its end, or given up after 20 s.
ToolRun RunJackClient(const std::vector<std::string>& argv, const fs::path& folder) {
    return RunTool(argv, folder, 20, true);
}

// A program left running while the test goes on; ended with SIGTERM at the latest when the
// object goes. With `holdStdin` its stdin is a pipe that Finish closes.
class Background {
public:
    Background(const std::vector<std::string>& argv, std::string log, bool holdStdin = false) : log_(std::move(log)) {
        int pipe[2] = {-1, -1};
        if (holdStdin && pipe2(pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
        pid_ = Spawn(argv, log_, pipe[0]);
        if (pipe[0] >= 0) close(pipe[0]);
        stdin_ = pipe[1];
    }
    ~Background() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A program found ended is reaped and forgotten, so that no signal is ever sent to its
    // number, which another process may take next.
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = 0;
        return false;
    }
    // Closes stdin and waits up to `seconds` for the program to end by itself: its exit code,
    // or -1 when it had to be killed.
    int Finish(int seconds) {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        for (int i = 0; pid_ > 0 && i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return ExitCode(status);
            }
            usleep(100000);
        }
        return -1;
    }
    std::string Log() const { return ReadLog(log_); }
    // Sends SIGINT, as a user's Ctrl-C would.
    void Interrupt() {
        if (Running()) kill(pid_, SIGINT);
    }
    // Writes `text` to the program's stdin pipe.
    void Send(const std::string& text) {
        if (stdin_ < 0 || write(stdin_, text.data(), text.size()) != ssize_t(text.size()))
            ADD_FAILURE() << "could not write to the program's stdin";
    }

private:
    std::string log_;
    pid_t pid_ = 0;
    int stdin_ = -1;
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string Command(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Sets an environment variable for the rest of the scope, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("polflip-hosts-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        stereo_ = TestAudio(2);
        mono_ = TestAudio(1);
        WriteFloatWav(path("stereo.wav"), stereo_);
        WriteFloatWav(path("mono.wav"), mono_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Runs `argv` (which writes out.wav) and returns what it wrote.
    FloatAudio Output(const std::vector<std::string>& argv) {
        fs::remove(folder_ / "out.wav");
        const ToolRun run = RunTool(argv, folder_);
        EXPECT_EQ(run.exitCode, 0) << Command(argv) << "\n" << run.output;
        if (run.exitCode != 0) return {};
        return ReadFloatWav(path("out.wav"));
    }

    // Starts a JACK server of the test's own (dummy driver, no audio device), which every JACK
    // client the test starts then uses, and waits until it is up.
    void StartJack(std::unique_ptr<Background>& jackd) {
        const std::string server = "polflip-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);  // no client starts a server of its own
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // --sync: the server waits for every client each cycle. In the default asynchronous mode
        // a client that runs late on a loaded machine delivers its output a cycle late, and
        // jack_rec then records jalv's outputs beside a different cycle's clicks.
        jackd = std::make_unique<Background>(
            std::vector<std::string>{"jackd", "--no-realtime", "--sync", "-t", "10000", "-n", server, "-d", "dummy",
                                     "-r", "48000", "-p", "256"},
            path("jackd.log"));
        const ToolRun up = RunTool({"jack_wait", "-w", "-t", "10"}, folder_);
        ASSERT_TRUE(up.exitCode == 0 && jackd->Running()) << up.output << jackd->Log();
    }

    // Whether JACK lists every one of `ports` within 10 s (false too when jack_lsp itself hangs).
    bool WaitForPorts(const std::vector<std::string>& ports) {
        for (int i = 0; i < 100; ++i, usleep(100000)) {
            const ToolRun lsp = RunJackClient({"jack_lsp"}, folder_);
            if (lsp.exitCode == 128 + SIGKILL) return false;
            if (std::all_of(ports.begin(), ports.end(),
                            [&](const std::string& p) { return lsp.output.find(p) != std::string::npos; }))
                return true;
        }
        return false;
    }

    fs::path folder_;
    FloatAudio stereo_, mono_;
};

// What a case runs and what it must give: `flip` per channel of the input.
struct Case {
    std::vector<std::string> argv;  // IN and OUT stand for the files
    bool stereo;
    std::vector<bool> flip;
    std::vector<std::size_t> delay = {};  // frames per channel
};

std::vector<std::string> Fill(std::vector<std::string> argv, const std::string& in, const std::string& out) {
    for (auto& a : argv) a = a == "IN" ? in : a == "OUT" ? out : a;
    return argv;
}

const char* const kFfmpeg[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", "IN", "-af"};

Case Ffmpeg(const std::string& filter, bool stereo, std::vector<bool> flip, std::vector<std::size_t> delay = {}) {
    Case c{{std::begin(kFfmpeg), std::end(kFfmpeg)}, stereo, flip, delay};
    c.argv.insert(c.argv.end(), {filter, "-c:a", "pcm_f32le", "OUT"});
    return c;
}

TEST_F(Hosts, Lv2applyAndFfmpegGiveTheExactFlip) {
    const std::vector<std::string> lv2apply = {"lv2apply", "-i", "IN", "-o", "OUT"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    const Case cases[] = {
        {with(lv2apply, {"-c", "flip_left", "1", "-c", "flip_right", "1", "urn:polflip:stereo"}), true, {true, true}},
        {with(lv2apply, {"-c", "flip_left", "1", "urn:polflip:stereo"}), true, {true, false}},
        {with(lv2apply, {"-c", "flip_right", "1", "urn:polflip:stereo"}), true, {false, true}},
        {with(lv2apply, {"urn:polflip:stereo"}), true, {false, false}},
        {with(lv2apply, {"-c", "flip", "1", "urn:polflip:mono"}), false, {true}},
        // Time alignment by a known lag, alone and with a flip.
        {with(lv2apply, {"-c", "delay_right", "480", "urn:polflip:stereo"}), true, {false, false}, {0, 480}},
        {with(lv2apply, {"-c", "flip_left", "1", "-c", "delay_left", "37", "urn:polflip:stereo"}),
         true,
         {true, false},
         {37, 0}},
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_right=1|delay_left=250", true, {false, true}, {250, 0}),
        Ffmpeg("ladspa=f=polflip:p=polflip_stereo:c=c0=0|c1=0|c2=0|c3=960", true, {false, false}, {0, 960}),
        // The URI's colons escaped for the filter graph, as the README writes it.
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_left=1", true, {true, false}),
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_left=1|flip_right=1", true, {true, true}),
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_right=1", true, {false, true}),
        Ffmpeg("lv2=p='urn\\:polflip\\:mono':c=flip=1", false, {true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_stereo:c=c0=0|c1=1", true, {false, true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_stereo:c=c0=1|c1=1", true, {true, true}),
        // A mono plug-in on a stereo file: ffmpeg runs one instance per channel.
        Ffmpeg("ladspa=f=polflip:p=polflip_mono:c=c0=1", true, {true, true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_mono:c=c0=1", false, {true}),
    };
    for (const auto& c : cases) {
        const auto argv = Fill(c.argv, path(c.stereo ? "stereo.wav" : "mono.wav"), path("out.wav"));
        SCOPED_TRACE(Command(argv));
        EXPECT_EQ(Differences(Flipped(c.stereo ? stereo_ : mono_, c.flip, c.delay), Output(argv)), "");
    }
}

// GStreamer's lv2 and ladspa elements, each with its plain pipeline and no property but the
// toggle asked for: the LV2 plug-ins' bypass port must not default to bypassing there. A
// registry of the test's own, so that no cache from before the build stands in for the bundle.
TEST_F(Hosts, GstreamerElementsFlipExactlyWithNothingButTheToggle) {
    const ScopedEnv registry("GST_REGISTRY", path("gst-registry.bin"));
    const struct {
        const char* element;
        bool stereo;
        std::vector<bool> flip;
        std::vector<std::size_t> delay = {};
    } cases[] = {
        {"urn-polflip-stereo flip-left=true", true, {true, false}},
        {"urn-polflip-stereo flip-right=true", true, {false, true}},
        {"urn-polflip-stereo", true, {false, false}},
        {"urn-polflip-mono flip=true", false, {true}},
        {"ladspa-polflip-so-polflip-stereo flip-left=true flip-right=true", true, {true, true}},
        {"ladspa-polflip-so-polflip-mono flip=true", false, {true}},
        {"urn-polflip-stereo delay-left=123", true, {false, false}, {123, 0}},
        {"ladspa-polflip-so-polflip-mono flip=true delay=64", false, {true}, {64}},
    };
    for (const auto& c : cases) {
        const std::string pipeline = std::string("filesrc location=") + path(c.stereo ? "stereo.wav" : "mono.wav") +
                                     " ! wavparse ! audioconvert ! " + c.element +
                                     " ! audioconvert ! wavenc ! filesink location=" + path("out.wav");
        std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
        std::istringstream words(pipeline);
        for (std::string w; words >> w;) argv.push_back(w);
        SCOPED_TRACE(Command(argv));
        EXPECT_EQ(Differences(Flipped(c.stereo ? stereo_ : mono_, c.flip, c.delay), Output(argv)), "");
    }
}

// GStreamer's element properties as gst-inspect lists them: the bypass and the meter default to
// working, the delays to none, and the meter's readings are read-only, the verdict named.
TEST_F(Hosts, GstreamerListsTheControlsDefaultsAndTheMetersReadings) {
    const ScopedEnv registry("GST_REGISTRY", path("gst-registry.bin"));
    const ToolRun run = RunTool({"gst-inspect-1.0", "urn-polflip-stereo"}, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string text;  // each property on one line, runs of blanks as one
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const auto from = line.find_first_not_of(' ');
        text += from == 2 ? '\n' : ' ';
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            if (text.back() != '\n' && text.back() != ' ') text += ' ';
            text += w;
        }
    }
    for (const char* property : {
             "enabled : Enabled flags: readable, writable, controllable Integer. Range: 0 - 1 Default: 1",
             "flip-left : Flip left flags: readable, writable, controllable Boolean. Default: false",
             "delay-right : Delay right flags: readable, writable, controllable Integer. Range: 0 - 3840 Default: 0",
             "meter : Meter flags: readable, writable, controllable Integer. Range: 0 - 1 Default: 1",
             "correlation : Correlation flags: readable, controllable Float.",
             "lag-frames : Lag flags: readable, controllable Integer.",
             "verdict : Verdict flags: readable, controllable Enum",
         })
        EXPECT_NE(text.find(std::string("\n") + property), std::string::npos) << property << " in" << text;
}

// A stereo take of white noise: the right channel the left's copy, or its inverse `lag` frames late.
FloatAudio NoiseTake(bool inverted, std::size_t lag, std::size_t frames = 48000) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> left(frames);
    for (float& x : left) x = uniform(random);
    FloatAudio audio;
    audio.channels = 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const float right = !inverted ? left[i] : i < lag ? 0.0f : -left[i - lag];
        for (const float x : {left[i], right}) {
            std::uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            audio.bits.push_back(bits);
        }
    }
    return audio;
}

// The meter's readings as an application reads GStreamer's element properties once the pipeline
// has played a take to its end (gst_readings, the test's own: gst-launch-1.0 shows no output
// control), through the LV2 and the LADSPA element.
TEST_F(Hosts, GstreamerElementsShowTheMetersReadingOfAnInvertedAndAnInPolarityTake) {
#ifndef POLFLIP_GST_READINGS
    GTEST_SKIP() << "built without GStreamer's development files (libgstreamer1.0-dev)";
#else
    const ScopedEnv registry("GST_REGISTRY", path("gst-registry.bin"));
    WriteFloatWav(path("in-polarity.wav"), NoiseTake(false, 0));
    WriteFloatWav(path("inverted.wav"), NoiseTake(true, 20));
    const struct {
        const char* take;
        const char* element;
        double correlation;  // to within 0.05
        double lag;          // frames, exactly
        double verdict;
    } cases[] = {
        {"in-polarity.wav", "urn-polflip-stereo flip-right=true", 1, 0, 1},
        {"inverted.wav", "urn-polflip-stereo", -1, 20, -1},
        {"inverted.wav", "ladspa-polflip-so-polflip-stereo", -1, 20, -1},
    };
    for (const auto& c : cases) {
        const std::string pipeline =
            "filesrc location=" + path(c.take) + " ! wavparse ! audioconvert ! " + c.element + " name=meter ! fakesink";
        const std::vector<std::string> argv = {POLFLIP_GST_READINGS, pipeline, "meter",  "correlation",
                                               "lag-frames",         "lag-ms", "verdict"};
        SCOPED_TRACE(Command(argv));
        const ToolRun run = RunTool(argv, folder_);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::map<std::string, double> readings;
        std::istringstream lines(run.output);
        for (std::string name; lines >> name;) lines >> readings[name];
        EXPECT_NEAR(readings["correlation"], c.correlation, 0.05) << run.output;
        EXPECT_EQ(readings["lag-frames"], c.lag) << run.output;
        EXPECT_NEAR(readings["lag-ms"], c.lag * 1000 / 48000, 1e-6) << run.output;
        EXPECT_EQ(readings["verdict"], c.verdict) << run.output;
    }
#endif
}

// sox carries samples as 32-bit integers between its effects and rounds floats on the way in and
// out: a tone on a 16-bit grid passes that unchanged, so its flip must be exact (a flipped zero
// comes back +0: integers have no -0).
TEST_F(Hosts, SoxRunsTheLadspaPluginsExactly) {
    auto tone = [](int channels) {
        FloatAudio audio;
        audio.channels = channels;
        for (std::size_t i = 0; i < 10007; ++i)
            for (int c = 0; c < channels; ++c) {
                const float x =
                    float(std::round(22937 * std::sin(2 * M_PI * 440.0 * (c + 1) * double(i) / audio.rate)) / 32768);
                std::uint32_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                audio.bits.push_back(bits);
            }
        return audio;
    };
    const FloatAudio stereo = tone(2), mono = tone(1);
    WriteFloatWav(path("tone-stereo.wav"), stereo);
    WriteFloatWav(path("tone-mono.wav"), mono);
    const Case cases[] = {
        {{"sox", "IN", "OUT", "ladspa", "polflip", "polflip_stereo", "1", "0"}, true, {true, false}},
        {{"sox", "IN", "OUT", "ladspa", "polflip", "polflip_stereo", "0", "1"}, true, {false, true}},
        {{"sox", "IN", "OUT", "ladspa", "polflip", "polflip_mono", "1"}, false, {true}},
        // -r: one instance per channel of a stereo file.
        {{"sox", "IN", "OUT", "ladspa", "-r", "polflip", "polflip_mono", "1"}, true, {true, true}},
        {{"sox", "IN", "OUT", "ladspa", "polflip", "polflip_stereo", "0", "1", "200", "0"},
         true,
         {false, true},
         {200, 0}},
    };
    for (const auto& c : cases) {
        const auto argv = Fill(c.argv, path(c.stereo ? "tone-stereo.wav" : "tone-mono.wav"), path("out.wav"));
        SCOPED_TRACE(Command(argv));
        FloatAudio expected = Flipped(c.stereo ? stereo : mono, c.flip, c.delay);
        std::replace(expected.bits.begin(), expected.bits.end(), kSign, 0u);
        EXPECT_EQ(Differences(expected, Output(argv)), "");
    }
}

bool NaN(std::uint32_t bits) { return (bits & ~kSign) > 0x7F800000u; }
bool Denormal(std::uint32_t bits) { return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0; }

// ecasound's own path to a float file, with no plug-in at all, writes denormals as zeros of
// their sign, clips what lies beyond +-1 (infinities too) to +-1 and writes every NaN as +1. So its output with the
// plug-in is compared with its output, without one, of the exact flip, and its changes are checked to be only those.
TEST_F(Hosts, EcasoundGivesTheExactFlipThroughItsOwnFileOutput) {
    const Case cases[] = {
        // ecasound sets every control left off its list to 0, whatever the port's default: the
        // LV2 plug-ins' "enabled" (after the toggles) must be given, or they pass their input.
        {{"-elv2:urn:polflip:stereo,1,0,1"}, true, {true, false}},
        {{"-elv2:urn:polflip:mono,1"}, false, {false}},
        {{"-elv2:urn:polflip:stereo,1,1,1"}, true, {true, true}},
        {{"-elv2:urn:polflip:stereo,0,1,1"}, true, {false, true}},
        {{"-elv2:urn:polflip:stereo,1,1,0"}, true, {false, false}},
        {{"-elv2:urn:polflip:mono,1,1"}, false, {true}},
        {{"-el:polflip_stereo,0,1"}, true, {false, true}},
        {{"-el:polflip_stereo,1,1"}, true, {true, true}},
        {{"-el:polflip_mono,1"}, false, {true}},
        {{"-elv2:urn:polflip:stereo,0,0,1,0,333"}, true, {false, false}, {0, 333}},
        {{"-el:polflip_stereo,1,0,48"}, true, {true, false}, {48, 0}},
    };
    auto ecasound = [&](const std::string& in, int channels, const std::vector<std::string>& effect) {
        std::vector<std::string> argv = {
            "ecasound", "-q", "-i", in, "-f:f32_le," + std::to_string(channels) + ",48000", "-o", path("out.wav")};
        argv.insert(argv.end(), effect.begin(), effect.end());
        SCOPED_TRACE(Command(argv));
        return Output(argv);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        const FloatAudio flipped = Flipped(c.stereo ? stereo_ : mono_, c.flip, c.delay);
        WriteFloatWav(path("flipped.wav"), flipped);
        const FloatAudio reference = ecasound(path("flipped.wav"), c.stereo ? 2 : 1, {});
        EXPECT_EQ(
            Differences(reference, ecasound(path(c.stereo ? "stereo.wav" : "mono.wav"), c.stereo ? 2 : 1, c.argv)), "");
        ASSERT_EQ(reference.bits.size(), flipped.bits.size());
        for (std::size_t n = 0; n < flipped.bits.size(); ++n) {
            const std::uint32_t x = flipped.bits[n], y = reference.bits[n];
            const std::uint32_t ecasoundWrites = Denormal(x)                  ? x & kSign
                                                 : NaN(x)                     ? 0x3F800000u
                                                 : (x & ~kSign) > 0x3F800000u ? (x & kSign) | 0x3F800000u
                                                                              : x;
            ASSERT_EQ(Hex(y), Hex(ecasoundWrites)) << "sample " << n << " of " << Hex(x);
        }
    }
}

// What JACK itself refused in an attempt (a client or connection it would not make), or empty.
// On a loaded machine the server can fail to tell its clients of a new one ("Cannot notify add
// client") and then refuses that client; such an attempt says nothing of the plug-in, and the
// jalv tests run it again on a fresh server.
std::string Refusal(const ToolRun& run, const std::string& what) {
    return run.exitCode == 0 ? std::string() : what + " failed:\n" + run.output;
}

// jalv runs each plug-in as a client of a JACK server of the test's own (dummy driver, no audio
// device) on jack_metro's clicks, which jack_rec records beside jalv's outputs: every frame is
// the exact flip or copy, from the first. jalv exits by itself when its stdin closes.
TEST_F(Hosts, JalvFlipsJackAudioExactly) {
    const struct {
        const char* uri;
        const char* control;
        std::vector<std::string> in, out;
        std::vector<bool> flip;
    } cases[] = {
        {"urn:polflip:stereo", "flip_left=1", {"in_left", "in_right"}, {"out_left", "out_right"}, {true, false}},
        {"urn:polflip:mono", "flip=1", {"in"}, {"out"}, {true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string refused;
        for (int attempt = 0; attempt < kJackAttempts; ++attempt) {
            std::unique_ptr<Background> jackd;
            ASSERT_NO_FATAL_FAILURE(StartJack(jackd));
            Background metro({"jack_metro", "-n", "metro", "-b", "600", "-f", "1000", "-A", "0.8", "-D", "50"},
                             path("metro.log"));
            const std::string name = "polflip-" + std::to_string(getpid());
            Background jalv({"jalv", "-x", "-n", name, "-c", c.control, c.uri}, path("jalv.log"), true);
            const bool listed = WaitForPorts({name + ":" + c.out.back(), "metro:600_bpm"});
            refused = listed ? "" : "the ports were not listed within 10 s\n" + jalv.Log() + jackd->Log();
            for (const auto& port : c.in)
                if (refused.empty())
                    refused = Refusal(RunJackClient({"jack_connect", "metro:600_bpm", name + ":" + port}, folder_),
                                      "jack_connect metro:600_bpm " + name + ":" + port);
            std::vector<std::string> record = {"jack_rec", "-f", path("rec.wav"), "-d", "1", "-b", "32"};
            for (const auto& port : c.out) record.push_back(name + ":" + port);
            record.push_back("metro:600_bpm");
            if (refused.empty()) refused = Refusal(RunJackClient(record, folder_), "jack_rec");
            if (!refused.empty()) {
                refused += jackd->Log();
                std::cerr << "JACK refused a client; starting again on a fresh server\n";
                continue;
            }
            EXPECT_EQ(jalv.Finish(10), 0) << jalv.Log();
            EXPECT_EQ(jalv.Log().find("rror"), std::string::npos) << jalv.Log();

            // 32-bit integer samples: the flip of a click is its exact negation.
            SF_INFO info{};
            SNDFILE* file = sf_open(path("rec.wav").c_str(), SFM_READ, &info);
            ASSERT_TRUE(file) << sf_strerror(nullptr);
            const int channels = int(c.out.size()) + 1;
            ASSERT_EQ(info.channels, channels);
            std::vector<int> samples(std::size_t(info.frames) * std::size_t(channels));
            sf_readf_int(file, samples.data(), info.frames);
            sf_close(file);
            std::size_t clicks = 0, wrong = 0;
            for (std::size_t f = 0; f < std::size_t(info.frames); ++f) {
                const int click = samples[f * channels + channels - 1];
                clicks += click != 0;
                for (int o = 0; o + 1 < channels; ++o)
                    wrong += samples[f * channels + o] != (c.flip[o] ? -click : click);
            }
            EXPECT_GT(info.frames, 40000);
            EXPECT_GT(clicks, info.frames / 4);
            EXPECT_EQ(wrong, 0u);
            EXPECT_TRUE(jackd->Running()) << jackd->Log();
            break;
        }
        EXPECT_EQ(refused, "") << "JACK refused every attempt";
    }
}

// Two jalv instances in a chain on the test's JACK server: the first flips and delays the right
// channel of jack_metro's clicks (one cycle each, so that the lag is plain) or passes them, the
// second's meter hears the result, and its console's "monitors" shows the reading: the lag the
// first put in, and the polarity.
TEST_F(Hosts, JalvShowsTheMetersReadingOfAFlippedAndDelayedChannel) {
    const struct {
        std::vector<std::string> controls;  // of the first instance
        double correlation;                 // the second's reading, to within 0.05
    } cases[] = {
        {{}, 1},
        {{"-c", "flip_right=1", "-c", "delay_right=20"}, -1},
    };
    const char* const verdicts[] = {"lag_frames = 0.000000\nlag_ms = 0.000000\nverdict = 1.000000",
                                    "lag_frames = 20.000000\nlag_ms = 0.416667\nverdict = -1.000000"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(Command(cases[i].controls));
        std::string refused;
        for (int attempt = 0; attempt < kJackAttempts; ++attempt) {
            std::unique_ptr<Background> jackd;
            ASSERT_NO_FATAL_FAILURE(StartJack(jackd));
            Background metro({"jack_metro", "-n", "clicks", "-b", "600", "-f", "1000", "-A", "0.8", "-D", "1"},
                             path("metro.log"));
            const std::string a = "chain-" + std::to_string(getpid()), b = "meter-" + std::to_string(getpid());
            std::vector<std::string> first = {"jalv", "-x", "-n", a};
            first.insert(first.end(), cases[i].controls.begin(), cases[i].controls.end());
            first.push_back("urn:polflip:stereo");
            Background chain(first, path("jalv-a.log"), true);
            Background meter({"jalv", "-x", "-n", b, "urn:polflip:stereo"}, path("jalv-b.log"), true);
            const bool listed = WaitForPorts({a + ":out_right", b + ":in_right", "clicks:600_bpm"});
            refused =
                listed ? "" : "the ports were not listed within 10 s\n" + chain.Log() + meter.Log() + jackd->Log();
            for (const auto& [from, to] :
                 std::vector<std::pair<std::string, std::string>>{{"clicks:600_bpm", a + ":in_left"},
                                                                  {"clicks:600_bpm", a + ":in_right"},
                                                                  {a + ":out_left", b + ":in_left"},
                                                                  {a + ":out_right", b + ":in_right"}})
                if (refused.empty())
                    refused =
                        Refusal(RunJackClient({"jack_connect", from, to}, folder_), "jack_connect " + from + " " + to);
            if (!refused.empty()) {
                refused += jackd->Log();
                std::cerr << "JACK refused a client; starting again on a fresh server\n";
                continue;
            }
            // The reading asked for every half second for 4 s (jalv prints it when it ends); the
            // last one counts, so that a loaded machine's slow start does not.
            for (int k = 0; k < 8; ++k) {
                usleep(500000);
                meter.Send("monitors\n");
            }
            EXPECT_EQ(meter.Finish(10), 0) << meter.Log();
            EXPECT_EQ(chain.Finish(10), 0) << chain.Log();
            const std::string log = meter.Log();
            const std::size_t at = log.rfind("correlation = ");
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_NEAR(std::strtod(log.c_str() + at + 14, nullptr), cases[i].correlation, 0.05) << log;
            EXPECT_EQ(log.find(verdicts[i], at), log.find("\n", at) + 1) << log;
            EXPECT_TRUE(jackd->Running()) << jackd->Log();
            break;
        }
        EXPECT_EQ(refused, "") << "JACK refused every attempt";
    }
}

// jalv's console lists the presets the bundle ships and applies the one asked for: the control
// values it reports next are that preset's.
TEST_F(Hosts, JalvListsAndAppliesTheBundlesPresets) {
    std::unique_ptr<Background> jackd;
    ASSERT_NO_FATAL_FAILURE(StartJack(jackd));
    struct Preset {
        const char* id;
        const char* label;
        const char* controls;  // as jalv prints them
    };
    const struct {
        const char* uri;
        std::vector<Preset> presets;  // in an order where each changes a control
    } cases[] = {
        {"urn:polflip:stereo",
         {{"flip-left", "Flip left", "flip_left = 1.000000\nflip_right = 0.000000"},
          {"flip-right", "Flip right", "flip_left = 0.000000\nflip_right = 1.000000"},
          {"flip-both", "Flip both", "flip_left = 1.000000\nflip_right = 1.000000"},
          {"off", "Off", "flip_left = 0.000000\nflip_right = 0.000000"}}},
        {"urn:polflip:mono", {{"flip", "Flip", "flip = 1.000000"}, {"off", "Off", "flip = 0.000000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        Background jalv({"jalv", "-x", "-n", "polflip-" + std::to_string(getpid()), c.uri}, path("jalv.log"), true);
        std::string commands = "presets\n";
        for (const Preset& p : c.presets)
            commands += std::string("preset ") + c.uri + ":preset:" + p.id + "\ncontrols\n";
        jalv.Send(commands);
        ASSERT_EQ(jalv.Finish(20), 0) << jalv.Log();
        const std::string log = jalv.Log();
        EXPECT_EQ(Occurrences(log, std::string(c.uri) + ":preset:"), c.presets.size()) << log;
        std::size_t at = 0;
        for (const Preset& p : c.presets) {
            const std::size_t listed = log.find(std::string(c.uri) + ":preset:" + p.id + " (" + p.label + ")\n");
            ASSERT_NE(listed, std::string::npos) << p.label << " not listed:\n" << log;
            at = std::max(at, listed);
        }
        for (const Preset& p : c.presets) {
            at = log.find(p.controls, at);
            ASSERT_NE(at, std::string::npos) << p.label << " not applied:\n" << log;
        }
    }
    EXPECT_TRUE(jackd->Running()) << jackd->Log();
}

// Ardour's headless session tool, ardour7-lua, running tests/formats/ardour/bounce.lua: a
// track of the test source through one plug-in, exported in 32-bit float.
class Ardour {
public:
    explicit Ardour(const fs::path& folder) : folder_(folder) {
        fs::create_directories(config_ / "ardour7" / "scripts");
        fs::create_directories(config_ / "ardour7" / "export");
        fs::copy_file(files_ / "polflip_test_source.lua", config_ / "ardour7" / "scripts" / "polflip_test_source.lua");
        fs::copy_file(files_ / "polflip-float.preset", config_ / "ardour7" / "export" / "polflip-float.preset");
    }
    // Why Ardour cannot run here, or "".
    static std::string Unable() {
        const char* preload = std::getenv("POLFLIP_HOST_PRELOAD");
        return preload && *preload ? "Ardour's session tool does not run with the sanitizers' runtimes preloaded" : "";
    }
    // The exported file of the track with plug-in `id` ("none": without one) set to `values`,
    // its source playing `take` ("TAKE,LAG"); the tool's output in `log`.
    FloatAudio Bounce(const char* kind, const char* id, int channels, const std::string& values, std::string& log,
                      const std::string& take = "0,0") {
        const std::string name = std::to_string(++bounces_);
        const std::vector<std::string> argv = {"ardour7-lua",
                                               (files_ / "bounce.lua").string(),
                                               folder_.string(),
                                               name,
                                               kind,
                                               id,
                                               std::to_string(channels),
                                               values,
                                               take};
        const ToolRun run = RunTool(argv, folder_);
        EXPECT_EQ(run.exitCode, 0) << Command(argv) << "\n" << run.output;
        log = run.output;
        return run.exitCode == 0 ? ReadFloatWav((folder_ / (name + ".wav")).string()) : FloatAudio{};
    }

private:
    fs::path folder_, files_ = POLFLIP_ARDOUR_FILES, config_ = folder_ / "ardour-config";
    const char* lv2Path_ = std::getenv("LV2_PATH");
    // Ardour's settings and caches in the test's folder; the LV2 vocabularies and the LADSPA
    // ontology on the paths, from which Ardour learns the plug-in classes, and the plug-ins' own
    // LADSPA RDF data.
    const ScopedEnv env_[5] = {{"XDG_CONFIG_HOME", config_.string()},
                               {"XDG_CACHE_HOME", (folder_ / "ardour-cache").string()},
                               {"XDG_DATA_HOME", (folder_ / "ardour-data").string()},
                               {"LV2_PATH", std::string(lv2Path_ ? lv2Path_ : "") + ":/usr/lib/lv2"},
                               {"LADSPA_RDF_PATH", std::string(POLFLIP_LADSPA_RDF) + ":/usr/share/ladspa/rdf"}};
    int bounces_ = 0;
};

// Ardour bounces a track through each plug-in on its "None (Dummy)" backend and lists the
// plug-ins with their maker, class and presets (the LADSPA ones from their RDF data), with no
// latency. Ardour's mixing writes every zero as +0 and keeps no denormal, with a plug-in or
// without, so each bounce is compared with one of the same track without a plug-in: every other
// sample is its exact flip or copy.
TEST_F(Hosts, ArdourBouncesATrackThroughEachPluginExactly) {
    if (const std::string unable = Ardour::Unable(); !unable.empty()) GTEST_SKIP() << unable;
    Ardour ardour(folder_);
    auto bounce = [&](const char* kind, const char* id, int channels, const char* values, std::string& log) {
        return ardour.Bounce(kind, id, channels, values, log);
    };
    std::string log;
    const FloatAudio stereo = bounce("none", "none", 2, "", log), mono = bounce("none", "none", 1, "", log);
    ASSERT_EQ(stereo.channels, 2);
    ASSERT_EQ(mono.channels, 2) << "the session's master bus is stereo";
    EXPECT_GT(std::count_if(stereo.bits.begin(), stereo.bits.end(), [](std::uint32_t b) { return b != 0; }),
              std::ptrdiff_t(stereo.bits.size() / 2));

    const struct {
        const char* kind;
        const char* id;
        bool stereo;
        const char* values;
        std::vector<bool> flip;  // per channel of the master bus
    } cases[] = {
        {"LV2", "urn:polflip:stereo", true, "0,0", {false, false}},
        {"LV2", "urn:polflip:stereo", true, "1,0", {true, false}},
        {"LV2", "urn:polflip:stereo", true, "0,1", {false, true}},
        {"LV2", "urn:polflip:stereo", true, "1,1", {true, true}},
        {"LV2", "urn:polflip:stereo", true, "preset=Flip right", {false, true}},
        {"LADSPA", "5304577", true, "1,0", {true, false}},
        {"LADSPA", "5304577", true, "preset=Flip both", {true, true}},
        {"LV2", "urn:polflip:mono", false, "1", {true, true}},
        {"LADSPA", "5304578", false, "preset=Flip", {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.values);
        const FloatAudio out = bounce(c.kind, c.id, c.stereo ? 2 : 1, c.values, log);
        FloatAudio expected = c.stereo ? stereo : mono;
        for (std::size_t n = 0; n < expected.bits.size(); ++n) {
            std::uint32_t& b = expected.bits[n];
            if (c.flip[n % 2] && (b & ~kSign) != 0) b ^= kSign;
        }
        EXPECT_EQ(Differences(expected, out), "");
        EXPECT_NE(log.find("maker 'The Polflip project'"), std::string::npos) << log;
        EXPECT_NE(log.find("latency 0"), std::string::npos) << log;
        // LV2 names the class, the LADSPA ontology its label.
        EXPECT_NE(log.find(std::string(c.kind) == "LV2" ? "category 'Utility Plugin'" : "category 'Utility'"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.stereo ? "presets 'Flip both, Flip left, Flip right, Off'" : "presets 'Flip, Off'"),
                  std::string::npos)
            << log;
    }
}

// The meter's readings as Ardour's generic editor shows them, read from the plug-in's output
// controls after a bounce of a stereo take of white noise: in polarity (and the right channel
// flipped by the plug-in, which the meter, reading the inputs, does not see), or inverted with
// the right channel 20 frames late.
TEST_F(Hosts, ArdourShowsTheMetersReadingOfAnInvertedAndAnInPolarityTake) {
    if (const std::string unable = Ardour::Unable(); !unable.empty()) GTEST_SKIP() << unable;
    Ardour ardour(folder_);
    const struct {
        const char* kind;
        const char* id;
        const char* values;  // the plug-in's first controls
        const char* take;    // the source's: 1 in polarity, 2 inverted; the right channel's lag
        std::vector<std::string> labels;
        double correlation;  // to within 0.05
        double lag;          // frames, exactly
        double verdict;
    } cases[] = {
        {"LV2", "urn:polflip:stereo", "0,1", "1,0", {"Correlation", "Lag", "Lag (ms)", "Verdict"}, 1, 0, 1},
        {"LV2", "urn:polflip:stereo", "0,0", "2,20", {"Correlation", "Lag", "Lag (ms)", "Verdict"}, -1, 20, -1},
        {"LADSPA", "5304577", "0,0", "2,20", {"Correlation", "Lag frames", "Lag ms", "Verdict"}, -1, 20, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " take " + c.take);
        std::string log;
        ardour.Bounce(c.kind, c.id, 2, c.values, log, c.take);
        // "readings LABEL VALUE, LABEL VALUE, ..."
        const std::size_t at = log.find("readings ");
        ASSERT_NE(at, std::string::npos) << log;
        std::istringstream line(log.substr(at + 9, log.find('\n', at) - at - 9));
        std::vector<std::string> labels;
        std::vector<double> values;
        for (std::string reading; std::getline(line >> std::ws, reading, ',');) {
            const std::size_t space = reading.rfind(' ');
            labels.push_back(reading.substr(0, space));
            values.push_back(std::strtod(reading.c_str() + space + 1, nullptr));
        }
        ASSERT_EQ(labels, c.labels) << log;
        EXPECT_NEAR(values[0], c.correlation, 0.05) << log;
        EXPECT_EQ(values[1], c.lag) << log;
        EXPECT_NEAR(values[2], c.lag * 1000 / 48000, 1e-6) << log;
        EXPECT_EQ(values[3], c.verdict) << log;
    }
}

// The filter-chain module of a PipeWire daemon of the test's own (its sockets and settings in
// the test's folder, a dummy driver and no session manager) runs the LV2 plug-in with the left
// flip set. With no session manager to do it, the test gives each stream its ports and links
// them: pw-play feeds the chain, pw-record records it. The recording starts before the playing,
// so the file is found in it by its right channel, which must be the exact copy, and the left
// the exact flip. pw-play drops what is left of its last buffer when it ends: silence pads the
// file so that none of the test's audio is in it.
TEST_F(Hosts, PipewireFilterChainFlipsExactly) {
    const fs::path run = folder_ / "pw-run", config = folder_ / "pw-config" / "pipewire" / "pipewire.conf.d";
    fs::create_directories(config);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    std::ofstream(config / "polflip.conf") << R"(context.modules = [
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Polflip"
            audio.channels = 2
            audio.position = [ FL FR ]
            filter.graph = {
                nodes = [
                    { type = lv2 name = flip plugin = "urn:polflip:stereo" control = { "flip_left" = 1 } }
                ]
            }
            capture.props = { node.name = "polflip_in" media.class = Audio/Sink }
            playback.props = { node.name = "polflip_out" node.passive = true }
        }
    }
]
)";
    const ScopedEnv env[] = {{"XDG_RUNTIME_DIR", run.string()},
                             {"PIPEWIRE_RUNTIME_DIR", run.string()},
                             {"XDG_CONFIG_HOME", (folder_ / "pw-config").string()}};
    FloatAudio audio = TestAudio(2, 48000);
    audio.bits.resize(audio.bits.size() + 2 * 8192, 0u);
    WriteFloatWav(path("pw-in.wav"), audio);

    Background daemon({"pipewire"}, path("pipewire.log"));
    // Gives a stream's node its ports, as a session manager would; false while the node is not there.
    auto givePorts = [&](const std::string& node, const char* direction) {
        const std::string param = std::string("{ direction: ") + direction +
                                  ", mode: dsp, format: { mediaType: audio, mediaSubtype: raw, format: F32P, "
                                  "rate: 48000, channels: 2, position: [ FL, FR ] } }";
        bool given = false;
        for (int i = 0; i < 50 && !given && daemon.Running(); ++i) {
            const ToolRun set = RunTool({"pw-cli", "s", node, "PortConfig", param}, folder_);
            given = set.exitCode == 0 && set.output.find("rror") == std::string::npos;
            if (!given) usleep(100000);
        }
        return given;
    };
    auto link = [&](const std::string& from, const std::string& to) {
        for (const char* channel : {"FL", "FR"}) {
            bool linked = false;
            for (int i = 0; i < 50 && !linked; ++i) {
                linked = RunTool({"pw-link", from + channel, to + channel}, folder_).exitCode == 0;
                if (!linked) usleep(100000);
            }
            EXPECT_TRUE(linked) << from << channel << " -> " << to << channel;
        }
    };
    if (!givePorts("polflip_in", "Input"))
        GTEST_SKIP() << "no PipeWire daemon with the filter chain here:\n" << daemon.Log();
    ASSERT_TRUE(givePorts("polflip_out", "Output")) << daemon.Log();

    Background record({"pw-record", "-P", "{ node.name = polflip_rec }", "--format", "f32", "--channels", "2", "--rate",
                       "48000", path("pw-rec.wav")},
                      path("pw-record.log"));
    ASSERT_TRUE(givePorts("polflip_rec", "Input")) << record.Log();
    link("polflip_out:output_", "polflip_rec:input_");
    Background play({"pw-play", "-P", "{ node.name = polflip_play }", path("pw-in.wav")}, path("pw-play.log"));
    ASSERT_TRUE(givePorts("polflip_play", "Output")) << play.Log();
    link("polflip_play:output_", "polflip_in:playback_");
    EXPECT_EQ(play.Finish(10), 0) << play.Log();
    // pw-record completes its file's header when it ends on SIGINT (with exit code 1).
    record.Interrupt();
    EXPECT_GE(record.Finish(10), 0) << "pw-record did not end on SIGINT\n" << record.Log();
    EXPECT_TRUE(daemon.Running()) << daemon.Log();

    const FloatAudio recorded = ReadFloatWav(path("pw-rec.wav"));
    ASSERT_EQ(recorded.channels, 2);
    const FloatAudio expected = Flipped(audio, {true, false});
    const std::size_t samples = expected.bits.size();
    std::optional<std::size_t> at;
    for (std::size_t f = 0; !at && 2 * f + samples <= recorded.bits.size(); ++f) {
        bool same = true;
        for (std::size_t n = 1; same && n < samples; n += 2) same = recorded.bits[2 * f + n] == expected.bits[n];
        if (same) at = 2 * f;
    }
    ASSERT_TRUE(at) << "the file's right channel is not in the recording of " << recorded.bits.size() / 2 << " frames";
    FloatAudio found = expected;
    found.bits.assign(recorded.bits.begin() + std::ptrdiff_t(*at),
                      recorded.bits.begin() + std::ptrdiff_t(*at + samples));
    EXPECT_EQ(Differences(expected, found), "");
}

TEST_F(Hosts, AnalysepluginReportsBothLadspaPluginsAndTheirPorts) {
    const ToolRun run = RunTool({"analyseplugin", POLFLIP_LADSPA_MODULE}, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Both plug-ins name their maker, their licence and the project's version.
    const std::string copyright =
        std::string("Copyright: \"Copyright (c) 2026 The Polflip project, ISC licence; Polflip ") + POLFLIP_VERSION +
        "\"";
    for (const std::string& line : {copyright, std::string("Maker: \"The Polflip project\"")})
        EXPECT_EQ(Occurrences(run.output, line), 2u) << line << " in\n" << run.output;
    for (const char* line :
         {"Plugin Label: \"polflip_stereo\"", "Plugin Unique ID: 5304577", "Plugin Label: \"polflip_mono\"",
          "Plugin Unique ID: 5304578", "Environment: Normal or Hard Real-Time", "\"In left\" input, audio",
          "\"In right\" input, audio", "\"Out left\" output, audio", "\"Out right\" output, audio",
          "\"Flip left\" input, control, toggled, default 0", "\"Flip right\" input, control, toggled, default 0",
          "\"In\" input, audio", "\"Out\" output, audio", "\"Flip\" input, control, toggled, default 0"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << "no line " << line << " in\n" << run.output;
    }
}

}  // namespace
}  // namespace polflip::test
