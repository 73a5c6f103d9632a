// Where the host writes and what: overwrite rules, folders, special files, standard input and
// output, hard links, stale temporaries, the container OUT's name asks for, files read back.
// Each case checks the exit status and the file system afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// The two inputs differ in what can hold them: FLAC takes the 16-bit samples but refuses the
// floats, and rows below rely on both.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kPcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// lstat looks at the name itself, so a symbolic link is reported as a link and not as what it
// points to. The result is 0 if nothing is there, which equals none of the types the rows compare
// with.
mode_t TypeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Sets the access and modification times back by that many seconds. lutimes changes a symbolic
// link itself; with utimes the stale link in a row below would pass its age on to in.wav.
void Age(const std::string& path, int seconds) {
    const timeval past[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    lutimes(path.c_str(), past);
}

// Every case starts with in.wav (float, stereo) and in16.wav (16-bit, stereo).
struct PlacementCase {
    // Also the name of the generated test, so it has to be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Runs after both inputs are written and before the host starts, so it can link to them.
    std::function<bool(const ScratchFolder&)> prepare;  // false: the case cannot run here
    std::vector<std::string> args;
    int exitCode;
    // Null means that stderr is not looked at here; a row that cares does so in check.
    const char* message;  // on stderr, or null
    // Receives the folder as the run left it, the run's status and output, and the float input as
    // it was before the run.
    std::function<void(const ScratchFolder&, const HostRun&, const Audio& in)> check;
};

// For rows that need no preparation. It has to return true, since false would skip the case.
bool Nothing(const ScratchFolder&) { return true; }

// The two flags say which channels are expected flipped, left and right in that order, so the
// right one has to match the input as it is. Two zeros mean no mismatch in either channel.
void LeftFlipped(const std::string& path, const Audio& in) {
    EXPECT_EQ(Mismatches(in, ReadAudio(path), {true, false}), (std::vector<uint64_t>{0, 0})) << path;
}

// Both inputs are in the folder for each row, so each expected listing has to include them.
const std::vector<std::string> kInputs{"in.wav", "in16.wav"};
// Builds the complete listing a row expects: the given names and the two inputs, sorted so that it
// can be compared as a whole. With({}) therefore means that the run left nothing new behind,
// temporaries included.
std::vector<std::string> With(std::vector<std::string> names) {
    names.insert(names.end(), kInputs.begin(), kInputs.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Each row sets a place up, runs one command and looks at what is there afterwards. A refusal is
// checked by the message and also by the listing, since a run that fails late could leave a
// partial or temporary file.
const PlacementCase kPlacements[] = {
    {"existing_out_refused_without_y",
     [](const ScratchFolder& f) {
         // The content is not audio, so a later read of "old" proves that the file was left as it
         // was.
         WriteText(f / "out.wav", "old");
         return true;
     },
     {"process", "--left", "in.wav", "out.wav"},
     1,
     "out.wav: exists; give -y (--overwrite) to replace it",
     [](const ScratchFolder& f, const HostRun& run, const Audio&) {
         EXPECT_EQ(ReadText(f / "out.wav"), "old");
         // The report of a processed file speaks of frames; without that word the refusal came
         // before the work.
         EXPECT_FALSE(Contains(run.out, "frames")) << "refused before the input was processed";
         EXPECT_EQ(f.Names(), With({"out.wav"}));
     }},
    {"existing_out_kept_with_n",
     [](const ScratchFolder& f) {
         WriteText(f / "out.wav", "old");
         return true;
     },
     {"process", "-n", "--left", "in.wav", "out.wav"},
     1,
     "out.wav: exists; not replaced (-n)",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(ReadText(f / "out.wav"), "old"); }},
    {"existing_out_replaced_with_y",
     [](const ScratchFolder& f) {
         WriteText(f / "out.wav", "old");
         return true;
     },
     {"process", "-y", "--left", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio& in) {
         LeftFlipped(f / "out.wav", in);
         EXPECT_EQ(f.Names(), With({"out.wav"}));
     }},
    {"replacing_a_file_with_two_names_says_the_other_keeps_it",
     [](const ScratchFolder& f) {
         WriteText(f / "out.wav", "old");
         // A second name for the same file, not a copy. Where the file system refuses hard links
         // the row is skipped.
         return link((f / "out.wav").c_str(), (f / "twin.wav").c_str()) == 0;
     },
     {"process", "-y", "--left", "in.wav", "out.wav"},
     0,
     "out.wav had 2 names; the other keeps the old audio",
     [](const ScratchFolder& f, const HostRun&, const Audio& in) {
         LeftFlipped(f / "out.wav", in);
         // The new audio arrived as a new file under out.wav, so the other name still leads to the
         // old content.
         EXPECT_EQ(ReadText(f / "twin.wav"), "old");
         EXPECT_EQ(f.Names(), With({"out.wav", "twin.wav"}));
     }},
    {"keep_links_writes_into_the_file_both_names_share",
     [](const ScratchFolder& f) {
         WriteText(f / "out.wav", "old");
         return link((f / "out.wav").c_str(), (f / "twin.wav").c_str()) == 0;
     },
     {"process", "-y", "--keep-links", "--left", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun& run, const Audio& in) {
         // Read through the second name on purpose: the flipped audio shows up there only if it
         // was written into the shared file and not put in its place.
         LeftFlipped(f / "twin.wav", in);
         EXPECT_FALSE(Contains(run.err, "names")) << run.err;
         EXPECT_EQ(f.Names(), With({"out.wav", "twin.wav"})) << "no journal left";
     }},
    {"out_is_a_folder",
     [](const ScratchFolder& f) { return mkdir((f / "out.wav").c_str(), 0755) == 0; },
     {"process", "-y", "--left", "in.wav", "out.wav"},
     1,
     "out.wav: is a folder",
     [](const ScratchFolder& f, const HostRun& run, const Audio&) {
         EXPECT_FALSE(Contains(run.out, "frames"));
         // The listing shows that the folder still stands and that no temporary file stayed beside
         // it.
         EXPECT_EQ(f.Names(), With({"out.wav"}));
     }},
    {"out_ending_in_slash_on_a_folder",
     [](const ScratchFolder& f) { return mkdir((f / "sub").c_str(), 0755) == 0; },
     {"process", "--left", "in.wav", "sub/"},
     1,
     "sub/: is a folder; OUT names a file",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({"sub"})); }},
    {"out_ending_in_slash_on_a_file",
     Nothing,
     {"process", "--left", "in.wav", "in16.wav/"},
     1,
     "in16.wav/: ends in '/', but OUT names a file",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({})); }},
    {"character_device_written_through",
     [](const ScratchFolder& f) { return mknod((f / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     {"process", "--left", "in.wav", "null"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun& run, const Audio&) {
         // If the output were renamed over the name, a regular file would stand here now.
         EXPECT_EQ(TypeOf(f / "null"), mode_t(S_IFCHR)) << "the device is still a device";
         EXPECT_TRUE(Contains(run.out, "streamed")) << run.out;
         EXPECT_EQ(f.Names(), With({"null"}));
     }},
    {"dangling_link_makes_the_file_it_names",
     [](const ScratchFolder& f) { return symlink("made.wav", (f / "link.wav").c_str()) == 0; },
     {"process", "--left", "in.wav", "link.wav"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio& in) {
         // The host has to create the target and leave the link: a rename over link.wav would turn
         // the link itself into the audio file.
         EXPECT_EQ(TypeOf(f / "link.wav"), mode_t(S_IFLNK)) << "the link is still a link";
         LeftFlipped(f / "made.wav", in);
         EXPECT_EQ(f.Names(), With({"link.wav", "made.wav"}));
     }},
    {"dangling_link_into_a_missing_folder",
     [](const ScratchFolder& f) { return symlink("nowhere/x.wav", (f / "link.wav").c_str()) == 0; },
     {"process", "--left", "in.wav", "link.wav"},
     1,
     "nowhere: cannot create a file in this folder",
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // A failure to reach the target is no reason to replace the link by a file.
         EXPECT_EQ(TypeOf(f / "link.wav"), mode_t(S_IFLNK));
         EXPECT_EQ(f.Names(), With({"link.wav"}));
     }},
    {"link_loop_refused",
     [](const ScratchFolder& f) {
         // Each link points to the other, so following them never arrives at a file.
         return symlink("b.wav", (f / "a.wav").c_str()) == 0 && symlink("a.wav", (f / "b.wav").c_str()) == 0;
     },
     {"process", "--left", "in.wav", "a.wav"},
     1,
     "a.wav: cannot follow the link",
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         EXPECT_EQ(TypeOf(f / "a.wav"), mode_t(S_IFLNK));
         EXPECT_EQ(f.Names(), With({"a.wav", "b.wav"}));
     }},
    {"dash_is_standard_output",
     Nothing,
     {"process", "--left", "in.wav", "-"},
     0,
     "wrote standard output",
     [](const ScratchFolder& f, const HostRun& run, const Audio& in) {
         // The output has to begin with the WAV header. The report goes to stderr in this case,
         // where the row's message is looked for, because one line of text on stdout would spoil
         // the audio.
         EXPECT_EQ(run.out.rfind("RIFF", 0), 0u) << "only audio on stdout";
         // The captured bytes are put into a file so that they can be read back and compared like
         // any other output.
         WriteText(f / "got.wav", run.out);
         LeftFlipped(f / "got.wav", in);
         // The dash is an option value here, so no file with that name may appear.
         EXPECT_FALSE(FileExists(f / "-"));
     }},
    {"dev_stdout_is_written_through",
     Nothing,
     {"process", "--left", "--format", "au", "in.wav", "/dev/stdout"},
     0,
     "wrote /dev/stdout",
     [](const ScratchFolder& f, const HostRun& run, const Audio& in) {
         // An AU file begins with .snd; --format is needed because /dev/stdout has no extension to
         // go by.
         EXPECT_EQ(run.out.rfind(".snd", 0), 0u);
         WriteText(f / "got.au", run.out);
         LeftFlipped(f / "got.au", in);
     }},
    {"stale_temporaries_of_ours_removed",
     [](const ScratchFolder& f) {
         // Of these four only the first is to go. The second is recent, the third lacks the
         // leading dot, and the last ends in five characters where the others have six.
         for (const char* name : {".out.wav.polflip-Ab12Cd", ".out.wav.polflip-Fresh1", "out.wav.polflip-NoDot1",
                                  ".out.wav.polflip-short"}) {
             WriteText(f / name, "left by a killed run");
             // 7200 seconds make a file two hours old; the fresh one keeps the time of its
             // writing.
             if (std::string(name) != ".out.wav.polflip-Fresh1") Age(f / name, 7200);
         }
         // It fits the naming and is old, but it is a link and not a regular file, so it has to
         // stay.
         symlink("in.wav", (f / ".link.wav.polflip-Link12").c_str());
         Age(f / ".link.wav.polflip-Link12", 7200);
         // A journal and a kept result hold the only complete copy of something: never stale.
         for (const char* name : {".polflip-journal-123456", ".out.wav.polflip-kept"}) {
             WriteText(f / name, "the only complete copy");
             Age(f / name, 7200);
         }
         return true;
     },
     {"process", "--left", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // The listing holds each prepared name but .out.wav.polflip-Ab12Cd, with out.wav added.
         EXPECT_EQ(f.Names(),
                   With({".link.wav.polflip-Link12", ".out.wav.polflip-Fresh1", ".out.wav.polflip-kept",
                         ".out.wav.polflip-short", ".polflip-journal-123456", "out.wav", "out.wav.polflip-NoDot1"}))
             << "only the old regular file of our naming goes";
     }},
    {"container_from_the_extension_w64",
     Nothing,
     {"process", "--left", "in.wav", "out.w64"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun& run, const Audio& in) {
         // The whole format value is compared, so the container has changed to W64 while the
         // samples are still 32-bit floats.
         EXPECT_EQ(ReadAudio(f / "out.w64").info.format, SF_FORMAT_W64 | SF_FORMAT_FLOAT);
         EXPECT_TRUE(Contains(run.out, "wrote 32-bit float W64 (from the name out.w64)")) << run.out;
         LeftFlipped(f / "out.w64", in);
     }},
    {"container_from_the_extension_flac",
     Nothing,
     {"process", "--left", "in16.wav", "out.flac"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // The 16-bit input is used because FLAC holds its samples exactly; the next row shows the
         // float input refused.
         EXPECT_EQ(ReadAudio(f / "out.flac").info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
     }},
    {"container_that_cannot_hold_floats_refused",
     Nothing,
     {"process", "--left", "in.wav", "out.flac"},
     1,
     "out.flac: FLAC (from the name out.flac) cannot hold 32-bit float WAV samples exactly",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({})); }},
    {"raw_output_has_no_header_to_read",
     Nothing,
     {"process", "--left", "in.wav", "out.raw"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun& run, const Audio& in) {
         EXPECT_TRUE(Contains(run.out, "the written file says 3000 frames of 32-bit float RAW")) << run.out;
         SF_INFO info{};
         // A raw file tells nothing about itself, so libsndfile needs rate, channels and sample
         // format filled in before it opens one. Wrong values would not fail, they would read as
         // other samples.
         info.samplerate = in.info.samplerate;
         info.channels = in.info.channels;
         info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT;
         SNDFILE* file = sf_open((f / "out.raw").c_str(), SFM_READ, &info);
         ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
         // libsndfile works the frame count out from the file's size, so 3000 stereo frames give
         // 6000 values.
         std::vector<float> samples(std::size_t(info.frames * info.channels));
         sf_readf_float(file, samples.data(), info.frames);
         sf_close(file);
         Audio out;
         out.info = in.info;
         // The samples are kept as bit patterns, so the comparison is exact and tells 0.0 from
         // -0.0, which compare equal as floats. memcpy is the defined way to get at the bits.
         for (float v : samples) {
             uint32_t bits;
             std::memcpy(&bits, &v, sizeof bits);
             out.samples.push_back(bits);
         }
         EXPECT_EQ(Mismatches(in, out, {true, false}), (std::vector<uint64_t>{0, 0}));
     }},
    {"format_option_overrides_the_extension",
     Nothing,
     {"process", "--left", "--format", "aiff", "in.wav", "out.snd"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // The mask leaves just the container: --format decides that, and the row makes no claim
         // about the sample format.
         EXPECT_EQ(ReadAudio(f / "out.snd").info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
     }},
    {"unknown_format_is_a_usage_error",
     Nothing,
     {"process", "--left", "--format", "zip", "in.wav", "out.wav"},
     2,
     "--format zip: not a container",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({})); }},
    {"plain_samples_header_checked",
     Nothing,
     {"process", "--left", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder&, const HostRun& run, const Audio&) {
         // The 3000 frames are those the test body writes; both numbers have to change together.
         EXPECT_TRUE(Contains(run.out,
                              "header checked: the written file says 3000 frames of 32-bit float WAV, as "
                              "written; plain samples, written as computed (not read back)"))
             << run.out;
         // Plain samples get a check of the header alone, so the report may not claim a read-back.
         // The next row is the counterpart with a coded format.
         EXPECT_FALSE(Contains(run.out, "read back:")) << run.out;
     }},
    {"coded_samples_read_back",
     Nothing,
     {"process", "--left", "in16.wav", "out.flac"},
     0,
     nullptr,
     [](const ScratchFolder&, const HostRun& run, const Audio&) {
         EXPECT_TRUE(Contains(run.out, "read back: the written file holds exactly these samples")) << run.out;
     }},
    {"plot_place_checked_first",
     Nothing,
     {"process", "--left", "--plot", "nowhere/p.svg", "in.wav", "out.wav"},
     1,
     "nowhere: cannot create a file in this folder",
     [](const ScratchFolder& f, const HostRun& run, const Audio&) {
         // The plot's place is checked before the audio is written, so a bad one costs no finished
         // output.
         EXPECT_FALSE(Contains(run.out, "wrote"));
         EXPECT_EQ(f.Names(), With({})) << "no OUT written for a plot that cannot be";
     }},
    // A plot is an output like OUT: never a file of the run, the same -y/-n rules, a regular file.
    {"plot_onto_the_input_refused",
     Nothing,
     {"process", "-y", "--left", "--plot", "in.wav", "in.wav", "out.wav"},
     2,
     "in.wav: is the same file as in.wav; a plot never replaces another file of the run",
     [](const ScratchFolder& f, const HostRun&, const Audio& in) {
         // Both flags are false: the input has to be exactly what it was, neither flipped nor
         // replaced by the plot, even though -y allows overwriting.
         EXPECT_EQ(Mismatches(in, ReadAudio(f / "in.wav"), {false, false}), (std::vector<uint64_t>{0, 0}));
         EXPECT_EQ(f.Names(), With({}));
     }},
    {"plot_onto_out_refused",
     Nothing,
     {"process", "-y", "--left", "--plot", "./out.wav", "in.wav", "out.wav"},
     2,
     "./out.wav: is the same file as out.wav",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({})); }},
    {"plot_onto_another_name_of_the_input_refused",
     [](const ScratchFolder& f) { return link((f / "in16.wav").c_str(), (f / "p.svg").c_str()) == 0; },
     {"process", "-y", "--left", "--plot", "p.svg", "in16.wav", "out.wav"},
     2,
     "p.svg: is the same file as in16.wav",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({"p.svg"})); }},
    {"plot_existing_refused_without_y",
     [](const ScratchFolder& f) {
         WriteText(f / "p.svg", "old");
         return true;
     },
     {"process", "--left", "--plot", "p.svg", "in.wav", "out.wav"},
     1,
     "p.svg: exists; give -y (--overwrite) to replace it",
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // The old plot stays, and the listing below shows that out.wav was not written either.
         EXPECT_EQ(ReadText(f / "p.svg"), "old");
         EXPECT_EQ(f.Names(), With({"p.svg"})) << "refused before OUT was written";
     }},
    {"plot_existing_kept_with_n",
     [](const ScratchFolder& f) {
         WriteText(f / "p.svg", "old");
         return true;
     },
     {"process", "-n", "--left", "--plot", "p.svg", "in.wav", "out.wav"},
     1,
     "p.svg: exists; not replaced (-n)",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(ReadText(f / "p.svg"), "old"); }},
    {"plot_existing_replaced_with_y",
     [](const ScratchFolder& f) {
         WriteText(f / "p.svg", "old");
         return true;
     },
     {"process", "-y", "--left", "--plot", "p.svg", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // The file has to begin with the svg element itself, so an XML declaration before it
         // would fail here.
         EXPECT_EQ(ReadText(f / "p.svg").rfind("<svg", 0), 0u);
         EXPECT_EQ(f.Names(), With({"out.wav", "p.svg"}));
     }},
    {"plot_onto_a_fifo_refused",
     [](const ScratchFolder& f) { return mkfifo((f / "p.svg").c_str(), 0600) == 0; },
     {"process", "-y", "--left", "--plot", "p.svg", "in.wav", "out.wav"},
     1,
     "p.svg: is not a regular file",
     [](const ScratchFolder& f, const HostRun&, const Audio&) {
         // -y lets the host replace regular files only; a FIFO has to be a FIFO afterwards.
         EXPECT_EQ(TypeOf(f / "p.svg"), mode_t(S_IFIFO));
         EXPECT_EQ(f.Names(), With({"p.svg"}));
     }},
    {"plot_onto_standard_output_refused",
     Nothing,
     {"process", "--left", "--plot", "/dev/stdout", "in.wav", "out.wav"},
     1,
     "/dev/stdout: is standard output",
     [](const ScratchFolder& f, const HostRun&, const Audio&) { EXPECT_EQ(f.Names(), With({})); }},
    {"quiet_prints_nothing_on_success",
     Nothing,
     {"process", "-q", "--left", "in.wav", "out.wav"},
     0,
     nullptr,
     [](const ScratchFolder&, const HostRun& run, const Audio&) {
         // Both streams have to be empty, so the report and any warning would fail the row.
         EXPECT_EQ(run.out, "");
         EXPECT_EQ(run.err, "");
     }},
};

class OutputPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(OutputPlacement, ExitStatusAndFilesAfterwards) {
    const PlacementCase& c = GetParam();
    ScratchFolder folder;
    // Kept in memory as the reference, since a row's output is compared with the input as it was
    // before the run.
    const Audio in = WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
    WriteTestAudio(folder / "in16.wav", kPcm16Wav, 2, 3000);
    // A skip and not a failure: making a device node takes privileges that the test may not have.
    if (!c.prepare(folder)) GTEST_SKIP() << "cannot set this case up here (mknod needs root)";
    const std::string in16 = ReadText(folder / "in16.wav");
    const HostRun run = RunHost(folder.path(), c.args);
    // Expected and not asserted, so that a wrong status still lets the row's own check show what
    // happened to the files.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.message) {
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
    // Holds for each row: the 16-bit file may be read or linked to, but its bytes stay the same,
    // even where the command gives it as OUT with a slash.
    EXPECT_EQ(ReadText(folder / "in16.wav"), in16);
    c.check(folder, run, in);
}

INSTANTIATE_TEST_SUITE_P(Host, OutputPlacement, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

// A FIFO's reader gets the stream; a container libsndfile cannot stream is refused, and the FIFO
// stays a FIFO either way.
TEST(OutputSpecialFiles, AFifoIsWrittenThroughNeverReplaced) {
    // AU can be written from front to back; the host refuses WAV into a pipe. Both have to leave
    // the FIFO in place.
    for (const char* name : {"pipe.au", "pipe.wav"}) {
        ScratchFolder folder;
        const Audio in = WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
        std::string received;
        // The reader has to run beside the host, because opening a FIFO normally waits for the
        // other end. Started after the run, it would come too late for the stream.
        std::thread reader([&] { received = ReadText(folder / name); });
        const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", name});
        // Joined before received is looked at: until then the thread may still be writing to it.
        reader.join();
        EXPECT_EQ(TypeOf(folder / name), mode_t(S_IFIFO));
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav", name}));
        if (std::string(name) == "pipe.au") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(received.rfind(".snd", 0), 0u);
            WriteText(folder / "got.au", received);
            LeftFlipped(folder / "got.au", in);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(Contains(run.err, "pipe.wav: is a pipe, and libsndfile cannot stream WAV into one")) << run.err;
        }
    }
}

TEST(OutputSpecialFiles, DashAsInputIsStandardInput) {
    ScratchFolder folder;
    const Audio in = WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
    RunLimits limits;
    // Standard input is the regular file itself here, not a pipe, and the dash reads it all the
    // same.
    limits.standardInput = folder / "in.wav";
    const HostRun run = RunHost(folder.path(), {"process", "--left", "-", "out.wav"}, limits);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    LeftFlipped(folder / "out.wav", in);
}

// --in-place on a file with a second name: by default the name given gets the new file and the
// other keeps the old one, and the report says so; with --keep-links both see the new content.
TEST(OutputInPlace, HardLinksAreBrokenAndSaidSoUnlessKeptTogether) {
    // Both ways start from the same state, two names for one file, and differ in --keep-links
    // alone.
    for (const bool keep : {false, true}) {
        ScratchFolder folder;
        const Audio in = WriteTestAudio(folder / "take.wav", kFloatWav, 2, 3000);
        const std::string old = ReadText(folder / "take.wav");
        ASSERT_EQ(link((folder / "take.wav").c_str(), (folder / "other.wav").c_str()), 0);
        struct stat before {};
        // Taken before the run, because the inode number tells later whether a name still leads to
        // the same file.
        stat((folder / "take.wav").c_str(), &before);
        std::vector<std::string> args{"process", "--in-place", "--left", "take.wav"};
        // Inserted behind the word process, among the options.
        if (keep) args.insert(args.begin() + 1, "--keep-links");
        const HostRun run = RunHost(folder.path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        LeftFlipped(folder / "take.wav", in);
        struct stat after {};
        stat((folder / "other.wav").c_str(), &after);
        // True in both ways. Without the option take.wav moves to a new file and other.wav stays;
        // with it the shared file is rewritten in place.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the other name keeps its file";
        if (keep) {
            // Two names still share the file. In the other branch the count has dropped to 1,
            // because take.wav no longer belongs to it.
            EXPECT_EQ(after.st_nlink, 2u);
            LeftFlipped(folder / "other.wav", in);
            EXPECT_FALSE(Contains(run.err, "names")) << run.err;
        } else {
            EXPECT_EQ(after.st_nlink, 1u);
            EXPECT_EQ(ReadText(folder / "other.wav"), old);
            EXPECT_TRUE(Contains(run.err, "take.wav: warning: take.wav had 2 names; the other keeps the old audio"))
                << run.err;
        }
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"other.wav", "take.wav"})) << keep;
    }
}

// As an unprivileged user (root writes anything): a write-protected OUT is not replaced, even
// in a folder that lets the user rename over it.
TEST(OutputPermissions, AWriteProtectedFileIsNotReplaced) {
    RunLimits limits;
    // Root is not held back by permission bits, so the host then runs as the user nobody. For a
    // normal user the call is not made, and the host runs as the user who started the test.
    if (geteuid() == 0 && !NobodyUser(limits.user, limits.group))
        GTEST_SKIP() << "running as root and there is no user nobody to run the host as";
    // The file is protected in two roles: as OUT with -y, and as the input that --in-place would
    // replace.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"process", "-y", "--left", "in.wav", "locked.wav"},
          std::vector<std::string>{"process", "--in-place", "--left", "locked.wav"}}) {
        ScratchFolder folder;
        // Anyone may create and rename in this folder, so a rename over locked.wav would succeed.
        // The file's own mode is all that can make the host refuse.
        ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
        WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
        WriteTestAudio(folder / "locked.wav", kFloatWav, 2, 100);
        if (limits.user >= 0) {
            // The user running the host has to own the file, so that the refusal comes from the
            // missing write permission and not from a foreign owner.
            ASSERT_EQ(chown((folder / "locked.wav").c_str(), uid_t(limits.user), gid_t(limits.group)), 0);
        }
        // Comes after the audio is written, since 0444 takes the right to write from the owner
        // too.
        ASSERT_EQ(chmod((folder / "locked.wav").c_str(), 0444), 0);
        const std::string before = ReadText(folder / "locked.wav");
        const HostRun run = RunHost(folder.path(), args, limits);
        // args[1] tells the two commands apart in a failure: -y or --in-place.
        EXPECT_EQ(run.exitCode, 1) << args[1];
        EXPECT_TRUE(Contains(run.err, "locked.wav: is write-protected; not replaced: Permission denied")) << run.err;
        EXPECT_EQ(ReadText(folder / "locked.wav"), before);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav", "locked.wav"}));
    }
}

// A running writer's temporary file is locked: however old, it is left alone.
TEST(OutputTemporaries, ALockedTemporaryIsNotTakenForStale) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
    const std::string busy = folder / ".busy.wav.polflip-Busy12";
    WriteText(busy, "being written");
    const int fd = open(busy.c_str(), O_RDONLY);
    // The lock belongs to this open descriptor and is seen by other processes. It has to be taken
    // before the host starts and held until the run is over.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // Comes after the write, which would have set the time to now. At two hours old, the file
    // would count as stale if it were not locked.
    Age(busy, 7200);
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
    close(fd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(FileExists(busy));
}

// A W64 file in the extensible form with float samples, as ffmpeg writes one: libsndfile reads
// it as 32-bit integers, which the host would have turned into noise.
std::string W64ExtensibleFloat(const std::vector<float>& samples) {
    // A W64 identifier has 16 bytes: four letters and twelve fixed ones, which for the outer riff
    // differ from those of the other chunks.
    auto guid = [](const char* four, bool riff) {
        static const unsigned char kRest[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        static const unsigned char kRiffRest[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                    0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
        return std::string(four, 4) + std::string(reinterpret_cast<const char*>(riff ? kRiffRest : kRest), 12);
    };
    // Writes the lowest byte first, as the header fields need: le(22, 2) gives 16 00 in
    // hexadecimal.
    auto le = [](uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    // Copies the floats as they lie in memory, so the machine's byte order has to be the file's,
    // little-endian.
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    // The fields in order: extensible form, 2 channels, 48000 Hz, 384000 bytes a second, 8 bytes a
    // frame, 32 bits a sample, 22 bytes of extension, 32 valid bits, and the mask for left and
    // right. They take 24 bytes, and the 16 added next make 40.
    std::string fmt = le(0xFFFE, 2) + le(2, 2) + le(48000, 4) + le(48000 * 8, 4) + le(8, 2) + le(32, 2) + le(22, 2) +
                      le(32, 2) + le(3, 4);
    // The length is given because the string holds zero bytes, at the first of which it would
    // otherwise end.
    fmt += std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    // A chunk's size in W64 includes its own 24 bytes, 16 of identifier and 8 of size. The fmt
    // chunk says 64 for its 40 bytes, and 2000 samples give a data chunk of 8024. Both are
    // multiples of 8, so no padding is needed between chunks.
    const std::string body = guid("wave", false) + guid("fmt ", false) + le(24 + fmt.size(), 8) + fmt +
                             guid("data", false) + le(24 + data.size(), 8) + data;
    // The outer size counts its own header as well: with 2000 samples the body has 16 + 64 + 8024
    // = 8104 bytes, and the field says 8128.
    return guid("riff", true) + le(24 + body.size(), 8) + body;
}

TEST(OutputInputChecks, AW64FloatFileThatLibsndfileMisreadsIsRefused) {
    ScratchFolder folder;
    std::vector<float> samples(2000);
    // Quiet values that repeat every seven samples, from 0 to about 0.08. Taken two by two they
    // make 1000 stereo frames.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.094f * float(i % 7) / 7.0f;
    WriteText(folder / "float.w64", W64ExtensibleFloat(samples));
    const HostRun run = RunHost(folder.path(), {"process", "--left", "float.w64", "out.w64"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "float.w64: its header says 32-bit IEEE float (format code 3")) << run.err;
    // The refusal comes before anything is written, so the input is the only file left.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"float.w64"}));
}

// Full-scale noise at the format's resolution: what a lossless encoder finds hardest.
void WriteNoise(const std::string& path, int format, int bits, int frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // In a helper an assertion ends the helper alone, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int32_t> samples(std::size_t(frames) * 2);
    // A fixed start makes the same noise in each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int32_t& sample : samples) {
        state = state * 1664525u + 1013904223u;
        // libsndfile takes integer samples aligned to the top of 32 bits, so the bits below the
        // format's resolution are cleared: for 20 bits the lowest 12, for 16 the lowest 16, for 32
        // none. What is written is then exactly what the format can hold.
        sample = int32_t(state & ~((uint32_t{1} << (32 - bits)) - 1));
    }
    sf_writef_int(file, samples.data(), frames);
    sf_close(file);
}

// Whatever libsndfile's ALAC writer does (at 20 bits it changes noise), the host either writes
// the exact result or says that the file does not read back, and writes nothing.
TEST(OutputReadBack, AnOutputIsExactOrNotWritten) {
    const struct {
        int subtype, bits;
    } kAlac[] = {{SF_FORMAT_ALAC_16, 16}, {SF_FORMAT_ALAC_20, 20}, {SF_FORMAT_ALAC_24, 24}, {SF_FORMAT_ALAC_32, 32}};
    for (const auto& alac : kAlac) {
        ScratchFolder folder;
        WriteNoise(folder / "in.caf", SF_FORMAT_CAF | alac.subtype, alac.bits, 30000);
        const HostRun run = RunHost(folder.path(), {"process", "--left", "in.caf", "out.caf"});
        // Both outcomes are allowed, so the test does not depend on how well the installed
        // libsndfile writes ALAC. A file that differs from the expected samples without a word is
        // what fails.
        if (run.exitCode == 0) {
            EXPECT_TRUE(Contains(run.out, "read back: the written file holds exactly these samples")) << run.out;
            Audio in = ReadAudio(folder / "in.caf");
            // The width is set from the table before the comparison, so the samples are judged at
            // the resolution they were written with.
            in.bits = alac.bits;
            EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.caf"), {true, false}), (std::vector<uint64_t>{0, 0}))
                << alac.bits << " bits";
        } else {
            // Status 1 with this message is the one failure allowed, and the output that did not
            // read back may not stay.
            EXPECT_EQ(run.exitCode, 1) << alac.bits << " bits";
            EXPECT_TRUE(Contains(run.err, "out.caf: the written file does not read back as the samples written"))
                << run.err;
            EXPECT_FALSE(FileExists(folder / "out.caf"));
        }
    }
}

TEST(OutputLossy, VerdictsSayReEncodedAndNotExact) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kPcm16Wav, 2, 20000);
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.ogg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "wrote Vorbis OGG (from the name out.ogg)")) << run.out;
    EXPECT_TRUE(Contains(run.out, "the output is lossy")) << run.out;
    // The right channel is not flipped, but encoding still changes it. The report may therefore
    // speak of what went to the encoder and not of an exact copy.
    EXPECT_TRUE(Contains(run.out, "right: not flipped, the exact samples of the input went to the Vorbis encoder"))
        << run.out;
    EXPECT_FALSE(Contains(run.out, "exact copy")) << run.out;
}

TEST(OutputLossy, ALengthTheEncoderChangesIsReported) {
    ScratchFolder folder;
    // IMA ADPCM packs samples in blocks of a fixed size, so an odd length such as 3001 need not
    // come back unchanged.
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 3001);
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const uint64_t frames = uint64_t(ReadAudio(folder / "out.wav").info.frames);
    // Both lengths are taken as libsndfile reads them. The message is required only if they
    // differ; if they agree there is nothing to report.
    if (frames != uint64_t(ReadAudio(folder / "in.wav").info.frames)) {
        EXPECT_TRUE(Contains(run.out, "encoder wrote " + std::to_string(frames) + " frames")) << run.out;
    }
}

// The Ogg encoders leave libsndfile without words for a full disk; the system's error stands in.
TEST(OutputMessages, AFullDiskUnderOggSaysTheCause) {
    ScratchFolder folder;
    // Long enough for its Vorbis encoding to exceed the 16384 bytes allowed below. That limit on
    // the file size stands in for the full disk.
    WriteTestAudio(folder / "in.wav", kPcm16Wav, 2, 200000);
    const HostRun run =
        RunHost(folder.path(), {"process", "--left", "in.wav", "out.ogg"}, RunLimits::FileSize(16 * 1024));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "out.ogg: cannot")) << run.err;
    EXPECT_FALSE(Contains(run.err, "No error defined")) << run.err;
    // The system's text for a write beyond the size limit. It has to reach the user in place of
    // libsndfile's phrase for no error.
    EXPECT_TRUE(Contains(run.err, "File too large")) << run.err;
    // The partial output is gone as well, under its own name or a temporary one.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav"}));
}

// Metadata that the output container carries is kept; the rest is named on stderr.
TEST(OutputMetadata, KeptWhereTheContainerCarriesItNamedWhereNot) {
    ScratchFolder folder;
    WriteTestAudio(folder / "plain.wav", kPcm16Wav, 2, 3000);
    {
        SF_INFO info{};
        SNDFILE* in = sf_open((folder / "plain.wav").c_str(), SFM_READ, &info);
        std::vector<short> samples(3000 * 2);
        sf_readf_short(in, samples.data(), 3000);
        sf_close(in);
        // info still holds what reading plain.wav filled in, so the new file gets the same rate,
        // channels and format.
        SNDFILE* out = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
        SF_CUES cues{};
        cues.cue_count = 2;
        cues.cue_points[0].indx = 1;
        cues.cue_points[0].sample_offset = 100;
        cues.cue_points[1].indx = 2;
        cues.cue_points[1].sample_offset = 2000;
        // Runs over the whole array and not just the two points in use; the unused entries lie
        // beyond cue_count.
        for (SF_CUE_POINT& point : cues.cue_points) point.fcc_chunk = 0x61746164;  // "data"
        // The cue points, the instrument and the broadcast info are all set before the first
        // sample is written, so they can go into the header.
        ASSERT_EQ(sf_command(out, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = 10;
        instrument.loops[0].end = 2500;
        ASSERT_EQ(sf_command(out, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
        SF_BROADCAST_INFO broadcast{};
        std::snprintf(broadcast.description, sizeof broadcast.description, "take 7");
        ASSERT_EQ(sf_command(out, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
        sf_writef_short(out, samples.data(), 3000);
        sf_close(out);
    }
    HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "not kept")) << run.err;
    // A new, zeroed SF_INFO, as libsndfile wants for reading; the one above ended with its block.
    SF_INFO info{};
    SNDFILE* out = sf_open((folder / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(out, nullptr);
    uint32_t cueCount = 0;
    sf_command(out, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount);
    EXPECT_EQ(cueCount, 2u);
    SF_INSTRUMENT instrument{};
    EXPECT_EQ(sf_command(out, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    // The loop's end is looked at and not just the presence of the chunk, so a kept but emptied
    // record would fail.
    EXPECT_EQ(instrument.loops[0].end, 2500u);
    SF_BROADCAST_INFO broadcast{};
    EXPECT_EQ(sf_command(out, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    EXPECT_STREQ(broadcast.description, "take 7");
    sf_close(out);

    // The same input into a container that does not take these records: the run still succeeds,
    // and each lost kind gets a warning of its own.
    run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.flac"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* lost : {"cue points", "instrument and loop data", "broadcast info"})
        EXPECT_TRUE(Contains(run.err, std::string("out.flac: warning: ") + lost + " of the input not kept")) << run.err;
}

TEST(OutputInputChecks, Mp2InputBecomesWavUnlessItsNameAsksForMp2) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kPcm16Wav, 2, 20000);
    const std::string ffmpeg = "cd '" + folder.path() + "' && ffmpeg -v error -nostdin -i in.wav -c:a mp2 in.mp2";
    ASSERT_EQ(std::system(ffmpeg.c_str()), 0);
    // The name out has no extension, so nothing in the command asks for a container and the host
    // has to pick one. With out.mp2 below the name does ask, and the run is refused.
    HostRun run = RunHost(folder.path(), {"process", "--left", "in.mp2", "out"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "libsndfile cannot write MPEG layer II")) << run.out;
    EXPECT_EQ(ReadAudio(folder / "out").info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    run = RunHost(folder.path(), {"process", "--left", "in.mp2", "out.mp2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "out.mp2: libsndfile encodes MPEG layer III only")) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.mp2"));
}

// libsndfile's MP3 encoder defaults to a low bitrate; an MP3 made again keeps the input's.
TEST(OutputLossy, AnMp3KeepsItsBitrate) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    // 240000 frames, so that tags and the first and last MP3 frames weigh little in the file size
    // compared below.
    WriteTestAudio(folder / "in.wav", kPcm16Wav, 2, 5 * 48000);
    const std::string ffmpeg =
        "cd '" + folder.path() + "' && ffmpeg -v error -nostdin -i in.wav -c:a libmp3lame -b:a 192k in.mp3";
    if (std::system(ffmpeg.c_str()) != 0) GTEST_SKIP() << "this ffmpeg has no MP3 encoder";
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.mp3", "out.mp3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "constant bitrate of the input's 192 kb/s")) << run.out;
    const double in = double(ReadText(folder / "in.mp3").size()), out = double(ReadText(folder / "out.mp3").size());
    // At equal length the size of an MP3 follows its bitrate. A ratio within 0.1 of 1 is accepted;
    // an output at 128 kb/s would give about 0.67.
    EXPECT_NEAR(out / in, 1.0, 0.1) << "192 kb/s in, " << 192 * out / in << " kb/s out";
}

// A request that changes no sample is an error unless asked for, as a missing preset is.
struct UnchangedCase {
    const char* name;
    int channels;
    std::vector<std::string> args;
    const char* message;
    // False where the profile itself is at fault, by a missing section or a value that is no
    // number. The flag excuses a result without change, not a request that cannot be read.
    bool allowable;  // --allow-unchanged makes it pass
};

// The first three rows are valid requests that happen to change nothing, each for another reason;
// the last two are errors in p.ini.
const UnchangedCase kUnchanged[] = {
    {"left_on_three_channels", 3, {"--left"}, "3 channels: the plug-in flips mono and stereo audio only", true},
    {"right_on_mono", 1, {"--right"}, "mono file: only the left flag applies", true},
    {"preset_that_flips_nothing", 2, {"--profile", "p.ini", "--section", "Pass"}, "neither channel is flipped", true},
    {"missing_profile_section", 2, {"--profile", "p.ini", "--section", "Nope"}, "p.ini: no section [Nope]", false},
    {"profile_value_not_a_number",
     2,
     {"--profile", "p.ini", "--section", "Words"},
     "p.ini: LPolflip=yes is not a number",
     false},
};

class UnchangedRequests : public testing::TestWithParam<UnchangedCase> {};

TEST_P(UnchangedRequests, FailWithTheCauseAndWriteNothing) {
    const UnchangedCase& c = GetParam();
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kFloatWav, c.channels, 1000);
    // Pass sets both flags to 0, and Words holds a value that is no number. The section Nope is
    // left out on purpose, for the row that asks for it.
    WriteText(folder / "p.ini", "[Pass]\nLPolflip=0\nRPolflip=0\n[Words]\nLPolflip=yes\nRPolflip=1\n");
    std::vector<std::string> args{"process", "in.wav", "out.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HostRun run = RunHost(folder.path(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    // The failure has to come before the output is put in place, not after a useless copy has been
    // written.
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    if (c.allowable) {
        // The same command with the flag added, so the flag alone makes the difference. No -y is
        // needed, since the first run left no out.wav.
        args.push_back("--allow-unchanged");
        run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(FileExists(folder / "out.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P(Host, UnchangedRequests, testing::ValuesIn(kUnchanged),
                         [](const testing::TestParamInfo<UnchangedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace polflip::test
