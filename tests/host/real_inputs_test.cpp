// polflip-host on inputs as users have them: lossy files, files cut short, output names that
// name no container it writes.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// A stereo tone through libsndfile's own MP3 encoder (LAME).
bool WriteMp3(const std::string& path) {
    // No frame count is given, since libsndfile works it out from what is written. These three
    // fields are all that sf_open needs for a new file.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A libsndfile built without MP3 support fails here, and false lets the caller skip its test
    // instead of failing it.
    if (!file) return false;
    std::vector<float> frames(2 * 44100);
    // Values run from -0.15, at i = 0, to 0.3 * 199 / 200 - 0.15 = 0.1485, far from full scale, so
    // the lossy coding has room to overshoot without clipping.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.3f * float((i * 37 % 200)) / 200.0f - 0.15f;
    sf_writef_float(file, frames.data(), 44100);
    // Closing finishes the file, so an error at that point also counts as no MP3 written.
    return sf_close(file) == 0;
}

// Runs one MP3 through three containers that can hold floats, then through FLAC, which must be
// refused. The report has to say both that the input was lossy and that the flip of the decoded
// samples is exact.
TEST(RealInputs, LossyInputIsFlippedIntoALosslessFileAndNamed) {
    ScratchFolder folder;
    if (!WriteMp3(folder / "in.mp3")) GTEST_SKIP() << "libsndfile here writes no MP3";
    for (const char* out : {"out.wav", "out.w64", "out.caf"}) {
        const HostRun run = RunHost(folder.path(), {"process", "--left", "in.mp3", out});
        ASSERT_EQ(run.exitCode, 0) << out << "\n" << run.err;
        EXPECT_TRUE(
            Contains(run.out, "input was MP3: the output is the flip of the decoded audio, not of the MP3 bits"))
            << run.out;
        EXPECT_TRUE(Contains(run.out, "left: flipped, exact negation")) << run.out;
    }
    const Audio wav = ReadAudio(folder / "out.wav");
    EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_TRUE(wav.isFloat()) << "the decoded samples are floats and stay floats";
    // FLAC holds integers only: the decoded floats would not survive it exactly.
    const HostRun flac = RunHost(folder.path(), {"process", "--left", "in.mp3", "out.flac"});
    EXPECT_EQ(flac.exitCode, 1);
    // The refusal has to offer a way out, here a container that can hold the floats.
    EXPECT_TRUE(Contains(flac.err, "(--format wav)")) << flac.err;
}

// Containers whose header declares the length of its samples, each cut 100 bytes short.
struct CutCase {
    // Serves as the extension of the input file and as the label in failure messages.
    const char* name;
    int format;
};
const CutCase kCutCases[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},   {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16}, {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
};

// Both process and detect must refuse the file, and process must leave no output behind.
TEST(RealInputs, AFileCutShortIsRefusedNamingIt) {
    for (const CutCase& c : kCutCases) {
        ScratchFolder folder;
        const std::string name = std::string("in.") + c.name;
        WriteTestAudio(folder / name, c.format, 2, 3000);
        const std::string bytes = ReadText(folder / name);
        // Only the tail goes, so the header still declares all 3000 frames. The cut need not fall
        // between frames: 100 bytes are 25 frames of 16-bit stereo, but 12.5 frames of float
        // stereo.
        WriteText(folder / name, bytes.substr(0, bytes.size() - 100));
        const HostRun run = RunHost(folder.path(), {"process", "--left", name, "out.wav"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(Contains(run.err, name + ": the file is cut short")) << run.err;
        EXPECT_FALSE(FileExists(folder / "out.wav")) << c.name;
        const HostRun detect = RunHost(folder.path(), {"detect", name});
        EXPECT_EQ(detect.exitCode, 1) << c.name << "\n" << detect.out;
        EXPECT_TRUE(Contains(detect.err, "cut short")) << detect.err;
    }
}

// The counterpart of the test above: the same files uncut must pass, so a check that refused every
// file of a container would be caught here.
TEST(RealInputs, AWholeFileOfEachContainerIsNotTakenForACutOne) {
    for (const CutCase& c : kCutCases) {
        ScratchFolder folder;
        const std::string name = std::string("in.") + c.name;
        WriteTestAudio(folder / name, c.format, 2, 3000);
        const HostRun run = RunHost(folder.path(), {"process", "--left", name, "out.wav"});
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
    }
}

TEST(RealInputs, FlacThroughAPipeIsReadWhole) {
    ScratchFolder folder;
    const Audio in = WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 70000);
    // The shell runs the pipeline, so the folder and the program path stand in single quotes
    // against spaces. Report and errors go to files because std::system hands back only a status,
    // which is that of the last command, polflip-host.
    const std::string command = "cd '" + folder.path() +
                                "' && cat in.flac | '" POLFLIP_HOST_PATH
                                "' process --left - out.flac > report.txt 2> errors.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "errors.txt");
    EXPECT_TRUE(Contains(ReadText(folder / "report.txt"), "standard input is FLAC")) << ReadText(folder / "report.txt");
    // Left is compared with its negation and right with itself. A count of 0 for both also means
    // that all 70000 frames came through, since a differing length gives the largest count.
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.flac"), {true, false}), (std::vector<uint64_t>{0, 0}));
    const std::string names =
        "cd '" + folder.path() + "' && cat in.flac | '" POLFLIP_HOST_PATH "' detect - > /dev/null";
    // On Linux std::system returns a wait status with the exit code in its second byte, so exit
    // code 1 comes back as 1 * 256 = 256. Any other status passes, because detect may report its
    // finding through its exit code.
    EXPECT_NE(std::system(names.c_str()), 256) << "detect reads a FLAC pipe too";
}

TEST(RealInputs, AFlacCutShortIsAnErrorNamingIt) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 70000);
    const std::string bytes = ReadText(folder / "in.flac");
    // Half of the compressed bytes are dropped, so the stream breaks off in the middle of the
    // audio while its start can still be read.
    WriteText(folder / "in.flac", bytes.substr(0, bytes.size() / 2));
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.flac", "out.flac"});
    EXPECT_EQ(run.exitCode, 1);
    // Only the name and the colon are checked, not the wording that follows, unlike for the
    // containers in kCutCases.
    EXPECT_TRUE(Contains(run.err, "in.flac: ")) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.flac"));
}

// Some of these names belong to real audio formats and one to plain text, yet all must get the
// same refusal, and no file may appear under the refused name.
TEST(RealInputs, AnExtensionThatNamesNoWritableContainerIsRefused) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1000);
    for (const char* out : {"out.m4a", "out.mp4", "out.aac", "out.wma", "out.wv", "out.txt"}) {
        const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", out});
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_TRUE(Contains(run.err, "names no container that polflip-host writes; use one of wav, flac")) << run.err;
        EXPECT_FALSE(FileExists(folder / out)) << out;
    }
}

// An explicit --format wins over the extension: the file is written as asked under the name given,
// with exit code 0 and a warning on standard error.
TEST(RealInputs, AFormatThatTheExtensionContradictsIsAWarningThatQuietHides) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1000);
    const HostRun aiff = RunHost(folder.path(), {"process", "--left", "--format", "aiff", "in.wav", "out.wav"});
    ASSERT_EQ(aiff.exitCode, 0) << aiff.err;
    EXPECT_TRUE(Contains(aiff.err, "out.wav: warning: written as AIFF (--format aiff)")) << aiff.err;
    // Reads the container from the file itself, so the warning is shown to tell the truth: out.wav
    // really holds AIFF.
    EXPECT_EQ(ReadAudio(folder / "out.wav").info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    // Without --format the name out.m4a is refused, as the test above shows. With it the run
    // succeeds and only warns.
    const HostRun m4a = RunHost(folder.path(), {"process", "--left", "--format", "wav", "in.wav", "out.m4a"});
    ASSERT_EQ(m4a.exitCode, 0) << m4a.err;
    EXPECT_TRUE(Contains(m4a.err, "warning: written as WAV")) << m4a.err;
    // out.m4a is already there from the run before, so this one passes -y as well as -q.
    const HostRun quiet =
        RunHost(folder.path(), {"process", "-q", "-y", "--left", "--format", "wav", "in.wav", "out.m4a"});
    EXPECT_EQ(quiet.err, "") << "-q prints errors only";
    const HostRun same = RunHost(folder.path(), {"process", "-q", "--left", "--format", "wav", "in.wav", "same.wav"});
    EXPECT_EQ(same.err, "") << "a --format that agrees with the name says nothing";
}

// The extension .bak names no container, so the format has to come from the input's content. The
// whole format value is compared, which covers the 16-bit samples as well as the WAV container.
TEST(RealInputs, InPlaceKeepsAnUnnamedContainer) {
    ScratchFolder folder;
    WriteTestAudio(folder / "take.bak", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    const HostRun run = RunHost(folder.path(), {"process", "--in-place", "--left", "take.bak"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAudio(folder / "take.bak").info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace
}  // namespace polflip::test
