// Every container the host reads, made by ffmpeg, through every door (by name, a pipe on
// standard input, a FIFO), and each output decoded by ffmpeg again: what the host calls exact
// must be exact as an outside decoder reads both files. A header libsndfile misreads is refused
// at every door, and so is a file cut short.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_run.h"

namespace polflip::test {
namespace {

enum class Door { Name, StandardInput, Fifo };
const char* DoorName(Door door) {
    return door == Door::Name ? "by name" : door == Door::StandardInput ? "stdin" : "FIFO";
}

// Runs a shell line in `folder`; the exit status of the line, stderr in `err`.
int Shell(const std::string& folder, const std::string& line, std::string& err) {
    const std::string command = "cd '" + folder + "' && { " + line + " ; } 2>stderr.txt >stdout.txt";
    const int status = std::system(command.c_str());
    err = ReadText(folder + "/stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// polflip-host process --left through `door` from `in` to `out`.
int Process(const std::string& folder, Door door, const std::string& in, const std::string& out, std::string& err) {
    const std::string host = std::string("'") + POLFLIP_HOST_PATH + "' process -q --left ";
    switch (door) {
        case Door::Name: return Shell(folder, host + in + " " + out, err);
        case Door::StandardInput: return Shell(folder, "cat " + in + " | " + host + "- " + out, err);
        case Door::Fifo:
            // A writer still waiting for a reader when the host ends is let through by a reader
            // that takes nothing, and so ends (no data, or a broken pipe) without being sent a
            // signal: a kill by its number could reach another process once the shell has
            // reaped it.
            return Shell(folder,
                         "rm -f fifo; mkfifo fifo; cat " + in + " >fifo & " + host + "fifo " + out +
                             "; status=$?; dd if=fifo iflag=nonblock of=/dev/null 2>/dev/null; wait; exit $status",
                         err);
    }
    return -1;
}

// The samples of `file` as ffmpeg decodes them, as doubles (exact for every format here).
std::vector<double> Decoded(const std::string& folder, const std::string& file) {
    std::string err;
    if (Shell(folder, "ffmpeg -v error -y -i " + file + " -f f64le -c:a pcm_f64le decoded.raw", err) != 0) {
        ADD_FAILURE() << "ffmpeg cannot decode " << file << ": " << err;
        return {};
    }
    const std::string bytes = ReadText(folder + "/decoded.raw");
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    return samples;
}

struct FormatCase {
    const char* name;       // for messages
    const char* extension;  // of the input and the output
    const char* ffmpeg;     // ffmpeg's options that write the input
    bool misread;           // libsndfile misreads its header: refused at every door
    bool pipeable;          // libsndfile reads it whole from a pipe (else refused there, never misread)
};

const FormatCase kFormats[] = {
    {"WAV 16-bit", "wav", "-c:a pcm_s16le", false, true},
    {"WAV 24-bit", "wav", "-c:a pcm_s24le", false, true},
    {"WAV 32-bit", "wav", "-c:a pcm_s32le", false, true},
    {"WAV float", "wav", "-c:a pcm_f32le", false, true},
    {"WAV double", "wav", "-c:a pcm_f64le", false, true},
    {"RF64 24-bit", "wav", "-c:a pcm_s24le -rf64 always", false, false},  // a pipe loses frames
    {"W64 16-bit", "w64", "-c:a pcm_s16le", false, true},
    {"W64 float", "w64", "-c:a pcm_f32le", true, true},
    {"AIFF 16-bit", "aiff", "-c:a pcm_s16be", false, true},
    {"AIFF 24-bit", "aiff", "-c:a pcm_s24be", false, true},
    {"AIFF-C float", "aiff", "-c:a pcm_f32be", false, true},
    {"CAF 16-bit", "caf", "-c:a pcm_s16be", false, false},
    {"CAF float", "caf", "-c:a pcm_f32le", false, false},
    {"AU 16-bit", "au", "-c:a pcm_s16be", false, true},
    {"AU float", "au", "-c:a pcm_f32be", false, true},
    {"FLAC 16-bit", "flac", "-sample_fmt s16", false, true},
    {"FLAC 24-bit", "flac", "-sample_fmt s32 -bits_per_raw_sample 24", false, true},
};

TEST(FormatDoors, EveryOutputCalledExactIsExactAsFfmpegReadsIt) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    for (const FormatCase& format : kFormats) {
        ScratchFolder folder;
        const std::string in = std::string("in.") + format.extension;
        std::string err;
        // A quarter second of two different tones, well inside full scale.
        ASSERT_EQ(
            Shell(
                folder.path(),
                "ffmpeg -v error -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)+0.01|0.4*sin(2*PI*660*t):s=48000:d=0.25' " +
                    std::string(format.ffmpeg) + " " + in,
                err),
            0)
            << format.name << ": " << err;
        const std::vector<double> input = Decoded(folder.path(), in);
        ASSERT_EQ(input.size(), 2u * 12000) << format.name;
        for (Door door : {Door::Name, Door::StandardInput, Door::Fifo}) {
            const std::string what = std::string(format.name) + ", " + DoorName(door);
            const std::string out = std::string("out-") + std::to_string(int(door)) + "." + format.extension;
            const int status = Process(folder.path(), door, in, out, err);
            if (format.misread || (!format.pipeable && door != Door::Name)) {
                EXPECT_NE(status, 0) << what << ": not refused";
                EXPECT_FALSE(FileExists(folder / out)) << what;
                if (format.misread) {
                    EXPECT_TRUE(Contains(err, "its header says")) << what << ": " << err;
                }
                continue;
            }
            ASSERT_EQ(status, 0) << what << ": " << err;
            const std::vector<double> output = Decoded(folder.path(), out);
            ASSERT_EQ(output.size(), input.size()) << what;
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < input.size(); ++i)
                if (output[i] != (i % 2 == 0 ? -input[i] : input[i])) ++wrong;
            EXPECT_EQ(wrong, 0u) << what << ": samples that are not the flip of the input as ffmpeg reads both";
        }
    }
}

// A header that ffmpeg writes into a pipe declares no length (it cannot go back to fill it in):
// such a stream is flipped whole, with no word of a length it never declared.
TEST(FormatDoors, AStreamedHeaderWithoutALengthIsFlippedWhole) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string signal =
        "ffmpeg -v error -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000:d=0.25' ";
    for (const char* container : {"wav", "w64", "aiff", "au"}) {
        ScratchFolder folder;
        std::string err;
        const std::string codec =
            std::strcmp(container, "wav") && std::strcmp(container, "w64") ? "pcm_s16be" : "pcm_s16le";
        ASSERT_EQ(Shell(folder.path(),
                        signal + "-c:a " + codec + " -f " + container + " - | '" + POLFLIP_HOST_PATH +
                            "' process --left - out.wav",
                        err),
                  0)
            << container << ": " << err;
        const std::string out = ReadText(folder / "stdout.txt");
        EXPECT_FALSE(Contains(out, "announces")) << container << ": " << out;
        ASSERT_EQ(Shell(folder.path(), signal + "-c:a pcm_s16le in.wav", err), 0) << err;
        const std::vector<double> input = Decoded(folder.path(), "in.wav"), output = Decoded(folder.path(), "out.wav");
        ASSERT_EQ(output.size(), input.size()) << container;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < input.size(); ++i)
            if (output[i] != (i % 2 == 0 ? -input[i] : input[i])) ++wrong;
        EXPECT_EQ(wrong, 0u) << container;
    }
}

// A file cut short is refused whatever the door; through a pipe its length is known only at
// its end, and the output is not left behind then either.
TEST(FormatDoors, AFileCutShortIsRefusedAtEveryDoor) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    for (const char* container : {"wav", "w64", "aiff", "au"}) {
        ScratchFolder folder;
        const std::string whole = std::string("whole.") + container, cut = std::string("cut.") + container;
        std::string err;
        ASSERT_EQ(
            Shell(folder.path(),
                  "ffmpeg -v error -f lavfi -i 'sine=f=440:r=48000:d=1' -ac 2 -c:a pcm_s16" +
                      std::string(std::strcmp(container, "wav") && std::strcmp(container, "w64") ? "be " : "le ") +
                      whole + " && head -c 100000 " + whole + " >" + cut,
                  err),
            0)
            << err;
        for (Door door : {Door::Name, Door::StandardInput, Door::Fifo}) {
            const std::string out = std::string("out-") + std::to_string(int(door)) + ".wav";
            EXPECT_EQ(Process(folder.path(), door, cut, out, err), 1) << container << ", " << DoorName(door);
            EXPECT_TRUE(Contains(err, "the file is cut short")) << container << ", " << DoorName(door) << ": " << err;
            EXPECT_FALSE(FileExists(folder / out)) << container << ", " << DoorName(door);
        }
    }
}

}  // namespace
}  // namespace polflip::test
