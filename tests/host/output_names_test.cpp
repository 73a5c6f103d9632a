// What a user is told: an output's name and the codec it holds agree (ffprobe judges), and a
// refusal says what to do instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// Runs the command through the shell and returns what it printed on standard output, less the line
// ends at its tail. The exit status is dropped, and a failed popen gives the same empty string as
// a command that printed nothing, so callers compare the text. Standard error comes along only if
// the command redirects it.
std::string Shell(const std::string& command) {
    std::string out;
    // pclose as the deleter closes the pipe and waits for the command on each way out of the
    // function; a unique_ptr does not call its deleter for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    // fgets takes at most 255 characters at a time, so a longer line arrives in pieces that the
    // loop joins again.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The codec of the first stream, as ffprobe reads it.
std::string CodecOf(const std::string& path) {
    // With csv=p=0 ffprobe prints the bare value, such as vorbis, without a section name before
    // it. The path stands in single quotes, so it may hold spaces but no single quote.
    return Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + path + "'");
}

// `name` in `folder`: one second of stereo tone, by ffmpeg with these output options.
bool MakeWithFfmpeg(const std::string& folder, const std::string& name, const std::string& options) {
    // The cd comes first, so name is relative to folder and may itself hold a subfolder, as
    // lossy/a.mp2 does. Options and name are unquoted: the shell has to split the options into
    // words, so a name may hold no space. -nostdin keeps ffmpeg from reading the test's own input.
    const std::string command = "cd '" + folder +
                                "' && ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=440:duration=1' " +
                                "-ac 2 " + options + " " + name;
    // False covers a failed cd, a missing encoder and a bad option alike; callers either assert on
    // it or take it as a missing encoder and skip.
    return std::system(command.c_str()) == 0;
}

// A pseudo-terminal for the host's standard input or output, as a shell at a terminal gives.
class Terminal {
public:
    // The other end can be opened only after grantpt and unlockpt, so its path is asked for last.
    // If an earlier step fails, name_ stays empty, which is what a test checks before it uses the
    // terminal. O_NOCTTY keeps the new terminal from becoming the test's controlling one.
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) name_ = ptsname(master_);
    }
    // Closing the master hangs up the terminal, so the object has to outlive the host run that
    // uses its name.
    ~Terminal() {
        if (master_ >= 0) close(master_);
    }
    const std::string& name() const { return name_; }

private:
    // -1 marks a master that was not opened, which the destructor leaves alone.
    int master_ = -1;
    std::string name_;
};

// One row stands for one run of "process --left", then args, input and output in that order.
struct CodecCase {
    const char* name;
    const char* input;  // made by ffmpeg: in.oga (Vorbis), in.opus (Opus) or in.wav (PCM)
    std::vector<std::string> args;
    const char* output;
    const char* codec;    // what ffprobe finds in the output
    const char* warning;  // on stderr; empty: none
};

const CodecCase kCodecs[] = {
    {"vorbis_into_opus_name", "in.oga", {}, "out.opus", "opus", ""},
    {"opus_into_oga_name", "in.opus", {}, "out.oga", "vorbis", ""},
    {"opus_into_ogg_name", "in.opus", {}, "out.ogg", "vorbis", ""},
    {"vorbis_kept_as_vorbis", "in.oga", {}, "out.ogg", "vorbis", ""},
    {"opus_kept_as_opus", "in.opus", {}, "out.opus", "opus", ""},
    {"pcm_into_opus_name", "in.wav", {}, "out.opus", "opus", ""},
    {"format_opus_on_vorbis", "in.oga", {"--format", "opus"}, "out.opus", "opus", ""},
    {"format_opus_under_ogg_name",
     "in.oga",
     {"--format", "opus"},
     "out.ogg",
     "opus",
     "written as Opus OGG (--format opus), which the name's extension .ogg does not stand for"},
    {"format_ogg_under_opus_name",
     "in.opus",
     {"--format", "ogg"},
     "out.opus",
     "vorbis",
     "written as Vorbis OGG (--format ogg), which the name's extension .opus does not stand for"},
};

class OutputCodecs : public testing::TestWithParam<CodecCase> {};

TEST_P(OutputCodecs, TheNameOrFormatDecidesTheCodecAndTheReportSaysIt) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const CodecCase& c = GetParam();
    ScratchFolder folder;
    // All three inputs are made for each row, though a row reads one. The rate is 48 kHz because
    // Opus does not take 44.1 kHz, and a refusal would hide the choice of codec.
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "in.oga", "-ar 48000 -c:a libvorbis"));
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "in.opus", "-ar 48000 -c:a libopus"));
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "in.wav", "-ar 48000 -c:a pcm_s16le"));
    std::vector<std::string> args{"process", "--left"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {c.input, c.output});
    const HostRun run = RunHost(folder.path(), args);
    // An assertion, since without a written output the codec checks below would only add noise.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CodecOf(folder / c.output), c.codec);
    // The report spells the codec its own way, so the expected word is derived from ffprobe's
    // name: opus becomes Opus, and the other value in the table, vorbis, becomes Vorbis.
    const std::string coder = std::string(c.codec) == "opus" ? "Opus" : "Vorbis";
    EXPECT_TRUE(Contains(run.out, "went to the " + coder + " encoder")) << run.out;
    // The line end is part of the text looked for, so nothing may follow the closing bracket on
    // that line.
    EXPECT_TRUE(Contains(run.out, "wrote " + std::string(c.output) + " (" + coder + " OGG)\n")) << run.out;
    // A row without a warning demands more than the absence of one message: the word warning may
    // not occur anywhere on stderr.
    if (*c.warning) EXPECT_TRUE(Contains(run.err, c.warning)) << run.err;
    else EXPECT_FALSE(Contains(run.err, "warning")) << run.err;
}

// The last argument names each test after its row, so a failure shows the case and not an index.
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Host, OutputCodecs, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// One row is a complete command line that has to fail. The file names in it are those the test
// body creates before the run.
struct AdviceCase {
    const char* name;
    std::vector<std::string> args;
    int terminal;  // 0 none, 1 on standard input, 2 on standard output
    int exitCode;
    const char* message;  // the cause and the fix, on stderr
};

// The rows on rates lean on the two inputs made at 44100 and 22050 Hz, neither of which Opus
// holds. The count of 2 in the folder row stands for takes/day1/a.wav and takes/day1/b.flac, so
// another file there changes the message.
const AdviceCase kAdvice[] = {
    {"terminal_on_input",
     {"process", "--left", "-", "out.wav"},
     1,
     1,
     "standard input is a terminal: give a file or pipe audio in"},
    {"terminal_on_output",
     {"process", "--left", "in44.wav", "-"},
     2,
     1,
     "standard output is a terminal: give OUT a file name, or pipe it on"},
    {"terminal_on_detect_input", {"detect", "-"}, 1, 1, "standard input is a terminal: give a file or pipe audio in"},
    {"opus_at_44100",
     {"process", "--left", "in44.wav", "out.opus"},
     0,
     1,
     "out.opus: Opus (from the name out.opus) holds 8, 12, 16, 24 or 48 kHz audio only, and the input is 44.1 kHz; "
     "name it .ogg for Vorbis, which takes any rate, or resample it first"},
    {"opus_at_22050_by_format",
     {"process", "--left", "--format", "opus", "in22.wav", "out.ogg"},
     0,
     1,
     "the input is 22.05 kHz"},
    {"folder_with_audio_only_below",
     {"process", "--left", "--output-dir", "out", "takes"},
     0,
     1,
     "takes: no audio files in the folder itself, 2 in its subfolders; add -r to take those"},
    {"detect_folder_with_audio_only_below", {"detect", "takes"}, 0, 1, "add -r to take those"},
};

class Advice : public testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, TheErrorNamesTheFixAndNothingIsWritten) {
    const AdviceCase& c = GetParam();
    ScratchFolder folder;
    // Both files last a tenth of a second: 4410 frames at 44100 Hz and 2205 at 22050 Hz.
    WriteTestAudio(folder / "in44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4410, 44100);
    WriteTestAudio(folder / "in22.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2205, 22050);
    // mkdir makes one level at a time, so takes comes before takes/day1. No audio goes into takes
    // itself, which is the condition its two rows need.
    ASSERT_EQ(mkdir((folder / "takes").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "takes/day1").c_str(), 0755), 0);
    WriteTestAudio(folder / "takes/day1/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100);
    WriteTestAudio(folder / "takes/day1/b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 100);
    // Listed after the inputs are in place and before the host starts, so any difference later
    // comes from the run.
    const auto before = folder.Names();
    // Opened for each row but asserted only where the row uses it, so a system without
    // pseudo-terminals still runs the others.
    Terminal terminal;
    RunLimits limits;
    if (c.terminal) {
        ASSERT_FALSE(terminal.name().empty()) << "no pseudo-terminal";
    }
    // Only one of the two streams is put on the terminal, so the message shows which one the host
    // looked at.
    if (c.terminal == 1) limits.standardInput = terminal.name();
    if (c.terminal == 2) limits.standardOutput = terminal.name();
    const HostRun run = RunHost(folder.path(), c.args, limits);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    std::vector<std::string> after;
    // Names starting with .host- are left out of both lists, so such files do not count as output.
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string& name : folder.Names())
        if (name.rfind(".host-", 0) != 0) after.push_back(name);
    std::vector<std::string> expected;
    for (const std::string& name : before)
        if (name.rfind(".host-", 0) != 0) expected.push_back(name);
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Host, Advice, testing::ValuesIn(kAdvice),
                         [](const testing::TestParamInfo<AdviceCase>& info) { return std::string(info.param.name); });

// Counts the places where part starts, moving on by one character after each hit, so overlapping
// hits count too: "aa" is found twice in "aaa". The tests use it where a message has to appear an
// exact number of times.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct WarningCase {
    const char* name;
    int channels;
    const char* output;
    bool mapLost;  // a channel map that says more than the channel count does
};

// For one and two channels the map adds nothing to the channel count, so no warning is due in any
// of the three containers. With six channels the count alone does not say which speaker is which,
// and the AU output loses that.
const WarningCase kWarnings[] = {
    {"stereo_into_au", 2, "out.au", false},      {"stereo_into_w64", 2, "out.w64", false},
    {"stereo_into_flac", 2, "out.flac", false},  {"mono_into_au", 1, "out.au", false},
    {"six_channels_into_au", 6, "out.au", true},
};

class Warnings : public testing::TestWithParam<WarningCase> {};

// WAVE_FORMAT_EXTENSIBLE always carries a channel mask; only one beyond mono or left and right
// tells what another container loses. A warning is said once, kept out by -q, and kept in the
// --json record.
TEST_P(Warnings, OnlyForWhatIsLostOnceAndInTheRecord) {
    const WarningCase& c = GetParam();
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, c.channels, 1000);
    // --allow-unchanged is there for the six-channel row: the plug-in flips mono and stereo only,
    // and a run that changes no sample otherwise fails.
    const std::vector<std::string> flip{"process", "--left", "--allow-unchanged", "in.wav", c.output};
    const HostRun run = RunHost(folder.path(), flip);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Counted instead of searched for, so a warning printed twice fails as well.
    EXPECT_EQ(Count(run.err, "the channel map of the input not kept"), c.mapLost ? 1u : 0u) << run.err;
    // Where nothing is lost, stderr has to be empty, which also catches a warning about anything
    // else.
    if (!c.mapLost) {
        EXPECT_EQ(run.err, "");
    }

    std::vector<std::string> quiet = flip;
    // The options go in right after the word process, giving "process -q -y --json --left" and so
    // on. -y is needed because the first run has already written the same output.
    quiet.insert(quiet.begin() + 1, {"-q", "-y", "--json"});
    const HostRun json = RunHost(folder.path(), quiet);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Even in the six-channel row stderr stays empty under -q; the warning is then looked for in
    // the record on stdout.
    EXPECT_EQ(json.err, "") << "-q prints errors only";
    EXPECT_EQ(Count(json.out, "warning: the channel map of the input not kept"), c.mapLost ? 1u : 0u) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Host, Warnings, testing::ValuesIn(kWarnings),
                         [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// An MP3 at constant bitrate is reported at the rate its frames declare, and made again at it,
// as ffprobe reads the output.
TEST(Mp3Bitrate, TheDeclaredRateIsReportedAndKept) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Three rates, so that a fixed default of the encoder could match one of them at most. Each
    // gets its own folder, which spares the run a -y.
    for (const char* kbps : {"192", "128", "320"}) {
        ScratchFolder folder;
        // For 192 the options end in "-b:a 192k". A failed ffmpeg is read as a missing MP3 encoder
        // and skips the whole test, not just this rate.
        if (!MakeWithFfmpeg(folder.path(), "in.mp3", std::string("-ar 48000 -c:a libmp3lame -b:a ") + kbps + "k"))
            GTEST_SKIP() << "this ffmpeg has no MP3 encoder";
        const HostRun run = RunHost(folder.path(), {"process", "--left", "in.mp3", "out.mp3"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // This line is about the rate found in the input, the next about the file written; the two
        // are reported separately and both have to match.
        EXPECT_TRUE(Contains(run.out, std::string("constant bitrate of the input's ") + kbps + " kb/s")) << run.out;
        EXPECT_TRUE(Contains(run.out, std::string("the MPEG layer III file is ") + kbps + " kb/s\n")) << run.out;
        // ffprobe gives bits per second, so 192 becomes "192000". The / binds tighter than the +,
        // so the path is put together before the quotes are added around it.
        EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 '" + folder / "out.mp3" + "'"),
                  std::string(kbps) + "000");
    }
}

// One file at a terminal shows the time taken beside its bar, as a batch does.
TEST(Progress, OneFileAtATerminalShowsTheTime) {
    // Only util-linux's script is known to take the options used below; one that rejects --version
    // skips the test.
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 480000);
    // script runs the host on a pseudo-terminal of its own and copies what appears there to its
    // standard output, which Shell collects. The typescript file goes to /dev/null. Run straight
    // from Shell, the host would see a pipe and no terminal.
    const std::string screen = Shell("cd '" + folder.path() + "' && script -qec '" + POLFLIP_HOST_PATH +
                                     " process --left in.wav out.wav' /dev/null");
    EXPECT_TRUE(Contains(screen, "in.wav [")) << screen;
    // The captured text holds each redraw of the bar, so one state with the time at 0 s is enough.
    EXPECT_TRUE(Contains(screen, "%  0 s")) << screen;
    EXPECT_TRUE(FileExists(folder / "out.wav"));
}

// The legend's peak is the file's, not the drawn stretch's: a quiet start drawn, a loud end.
TEST(PlotLegend, ThePeakIsTheFiles) {
    ScratchFolder folder;
    // 9600 frames at 48 kHz are 200 ms, and the quiet half is the first 100 ms. The plot covers 0
    // to 10 ms, frames 0 to 479, so a peak taken from the drawn part would read -12.0 and not
    // -0.9.
    const int frames = 9600;
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> samples(std::size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            const float level = i < 4800 ? 0.25f : 0.9f;  // -12.0 dBFS, then -0.9 dBFS
            // A square wave with a period of 48 frames, the same in both channels. Its positive
            // and negative peaks are equal, so the flipped output has the same peak as the input.
            samples[std::size_t(i) * 2] = samples[std::size_t(i) * 2 + 1] = (i % 48 < 24 ? level : -level);
        }
        // The count is in frames, not samples: 9600 frames take the 19200 values of the buffer.
        // The file has to be closed before the host reads it.
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
    }
    const HostRun run = RunHost(folder.path(), {"process", "--left", "--plot", "p.svg", "--plot-start-ms", "0",
                                                "--plot-ms", "10", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadText(folder / "p.svg");
    // The angle brackets tie the match to a complete piece of SVG text, and each legend is
    // expected twice for this two-channel file.
    EXPECT_EQ(Count(svg, ">input, peak -0.9 dBFS<"), 2u) << svg.substr(0, 2000);
    EXPECT_EQ(Count(svg, ">output, peak -0.9 dBFS<"), 2u);
}

// A RIFF file with an 'iXML' chunk put before its samples or after them, the RIFF size made to count it.
void AddIxml(const std::string& path, bool beforeSamples) {
    std::string bytes = ReadText(path);
    // Twelve bytes: the identifier, the size 4 with its low byte first, and four bytes of content.
    // The explicit length 8 keeps the zero bytes, at the first of which the literal would
    // otherwise end. An even content size needs no padding byte.
    const std::string chunk = std::string("iXML\x04\0\0\0", 8) + "<x/>";
    // Takes the first "data" in the file for the chunk's identifier, so the header before it may
    // not hold that word.
    const std::size_t data = bytes.find("data");
    bytes.insert(beforeSamples ? data : bytes.size(), chunk);
    // The RIFF size leaves out the eight bytes of the identifier and the size field itself. It
    // goes into bytes 4 to 7 with the low byte first: a file of 4056 bytes gives 4048, stored as
    // D0 0F 00 00.
    const uint32_t riff = uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(4 + i)] = char((riff >> (8 * i)) & 0xFF);
    WriteText(path, bytes);
}

// A WAV or AIFF from a pipe warns that its chunks are not carried only when some follow its
// audio; those before it are carried.
TEST(PipedChunks, WarnedOnlyWhenThereAreSome) {
    ScratchFolder folder;
    WriteTestAudio(folder / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    WriteTestAudio(folder / "plain.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 1000);
    WriteTestAudio(folder / "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 1000);
    WriteTestAudio(folder / "before.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    AddIxml(folder / "before.wav", true);
    WriteTestAudio(folder / "after.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    AddIxml(folder / "after.wav", false);
    const struct {
        const char* input;
        bool warned;
    } cases[] = {{"plain.wav", false},
                 {"plain.aiff", false},
                 {"extensible.wav", false},
                 {"before.wav", false},
                 {"after.wav", true}};
    for (const auto& c : cases) {
        // cat makes the input a pipe, which cannot be searched backwards or forwards. The order of
        // the redirections matters: stderr is first sent to where stdout goes, the pipe Shell
        // reads, and only then is stdout dropped. -y is there because later cases find the out.wav
        // of an earlier one.
        const std::string err = Shell("cd '" + folder.path() + "' && cat " + c.input + " | " + POLFLIP_HOST_PATH +
                                      " process -y --left - out.wav 2>&1 >/dev/null");
        EXPECT_EQ(Contains(err, "read from standard input or a pipe that come after its audio are not read"), c.warned)
            << c.input << ": " << err;
        // Inputs without trailing chunks have to leave stderr empty, so no other warning slips by
        // either.
        if (!c.warned) {
            EXPECT_EQ(err, "") << c.input;
        }
    }
}

// A folder of lossy files: each listed and refused like a named one where its own container
// cannot be written, and all of them flipped into WAV with --format.
TEST(LossyBatch, EachFileIsListedAndFormatWritesThemAll) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "lossy").c_str(), 0755), 0);
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "lossy/a.mp2", "-ar 44100 -c:a mp2"));
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "lossy/b.oga", "-ar 44100 -c:a libvorbis"));

    HostRun run = RunHost(folder.path(), {"process", "--left", "--output-dir", "kept", "lossy"});
    // One refused file makes the batch exit with 1, yet the other file is still written, as the
    // check on kept/b.oga below shows.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.out, "lossy/a.mp2")) << run.out;
    EXPECT_TRUE(Contains(run.err,
                         "kept/a.mp2: libsndfile encodes MPEG layer III only, and the name kept/a.mp2 asks "
                         "for layer II; give --format wav (or flac) for the decoded audio"))
        << run.err;
    EXPECT_FALSE(FileExists(folder / "kept/a.mp2"));
    EXPECT_EQ(CodecOf(folder / "kept/b.oga"), "vorbis");

    run = RunHost(folder.path(), {"process", "--left", "--output-dir", "wav", "--format", "wav", "lossy"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchFolder::NamesOf(folder / "wav"), (std::vector<std::string>{"a.wav", "b.wav"}));
    // The WAV made from decoded audio holds 32-bit floats, for the MP2 and the Vorbis input alike.
    for (const char* name : {"wav/a.wav", "wav/b.wav"}) EXPECT_EQ(CodecOf(folder / name), "pcm_f32le") << name;

    // Two inputs that one --format would write under one name: refused, nothing written.
    ASSERT_TRUE(MakeWithFfmpeg(folder.path(), "lossy/a.mp3", "-ar 44100 -c:a libmp3lame"));
    run = RunHost(folder.path(), {"process", "--left", "--output-dir", "flac", "--format", "flac", "lossy"});
    // A clash of names is found before the batch starts: the status is 2, where a refused file
    // gave 1, and not even the output folder is made.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "flac/a.flac: both lossy/a.mp2 and lossy/a.mp3 would be written there")) << run.err;
    EXPECT_FALSE(FileExists(folder / "flac"));
}

}  // namespace
}  // namespace polflip::test
