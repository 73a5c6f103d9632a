// The host's other commands: info, the plot, presets in the plug-in's stores, the demo, and
// choosing the library; each command's own help and options.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "host_run.h"
#include "plugin_library.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// Whether the loaded library keeps a preset in a profile file, asked of it directly.
bool LibraryKeepsProfilePresets(const ScratchFolder& folder) {
    // The probe writes flipLeft = 1 through one instance, frees it, and reads the same file and
    // section into a second instance. The value counts as kept when it comes back as 1. Tests call
    // this first, because the outcome they may expect depends on the library that is loaded.
    const PluginApi& api = Plugin();
    const std::string file = folder / "probe.ini";
    EffectInstance* instance = nullptr;
    api.Initialize(nullptr, nullptr, nullptr, &instance);
    instance->flipLeft = 1;
    api.SavePreset(file.c_str(), "probe", nullptr, instance);
    api.Free(instance);
    // The pointer is cleared so that a second Initialize that leaves it untouched cannot be
    // mistaken for a loaded preset through the old instance.
    instance = nullptr;
    api.Initialize(file.c_str(), "probe", nullptr, &instance);
    // The null check comes first, so a library that creates no instance for this file counts as
    // not keeping presets.
    const bool kept = instance && instance->flipLeft == 1;
    api.Free(instance);
    // The probe shares the caller's scratch folder, so its file is removed to leave the folder as
    // the test expects it.
    std::remove(file.c_str());
    return kept;
}

TEST(HostInfo, NamesThePlugInAndItsMaker) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"info"});
    // ASSERT ends the test here on a failed run, since the searches in the output would add
    // nothing but follow-up failures. The other tests use it in the same way.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("effect:   Polflip"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("maker:    Quorrel"), std::string::npos) << run.out;
}

TEST(HostLibrary, ALibraryThatCannotBeLoadedIsNamed) {
    ScratchFolder folder;
    WriteText(folder / "fake.so", "not a library");
    // One name has no file behind it and the other is a file that is no shared library. Both must
    // end in the same message, which repeats the name as it was given on the command line.
    for (const char* library : {"missing.so", "fake.so"}) {
        const HostRun run = RunHost(folder.path(), {"--library", library, "info"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(std::string(library) + ": cannot load the plug-in"), std::string::npos) << run.err;
    }
}

TEST(HostPlot, DrawsEachChannelBeforeAndAfter) {
    ScratchFolder folder;
    // The names passed to the host are relative while the test reads and writes through the
    // folder, so the host has to run with the scratch folder as its working directory.
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4800);
    const HostRun run =
        RunHost(folder.path(), {"process", "--left", "--plot", "look.svg", "--plot-ms", "5", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadText(folder / "look.svg");
    // Searching backwards from position 0 can match only at position 0, so this is a test for
    // "starts with". Leading text before the tag would give npos, not 0.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("left (flipped)"), std::string::npos);
    EXPECT_NE(svg.find("right (not flipped)"), std::string::npos);
    std::size_t lines = 0;
    // Each search resumes one character past the last hit, so a tag is counted once and the loop
    // ends at npos. Two channels, each drawn before and after, give 2 x 2 = 4 lines.
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++lines;
    EXPECT_EQ(lines, 4u) << "input and output of two channels";
}

TEST(HostPresets, ProfilePresetSavedShownAndUsed) {
    ScratchFolder folder;
    if (!LibraryKeepsProfilePresets(folder)) GTEST_SKIP() << "this library's profile-file store keeps no presets";
    // The section name contains a space. It stays a single element here, so it must reach the host
    // as one argument.
    const std::vector<std::string> where{"--profile", "presets.ini", "--section", "Flip right"};
    // Every command gets the same store options appended, so save, show and process are sure to
    // address the same preset.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    HostRun run = RunHost(folder.path(), with({"preset", "save", "--right"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunHost(folder.path(), with({"preset", "show"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both lines are sought as one string, which also fixes their order and that nothing stands
    // between them.
    EXPECT_NE(run.out.find("left:  pass\nright: flip"), std::string::npos) << run.out;

    const Audio in = WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3000);
    // No channel option is given here, so the flip of the right channel can come only from the
    // preset saved above.
    run = RunHost(folder.path(), with({"process", "in.wav", "out.wav"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The flags say per channel whether a flip is expected: left unchanged, right negated. The
    // result counts differing samples per channel, so {0, 0} means that both channels match
    // exactly.
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
}

TEST(HostPresets, AMissingProfileFileIsAnError) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"preset", "show", "--profile", "absent.ini", "--section", "s"});
    // Exit code 1 stands for a command that was understood but failed. The usage tests further
    // down expect 2, and scripts can tell the two apart by this.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("absent.ini: cannot read: No such file or directory"), std::string::npos) << run.err;
}

TEST(HostPresets, RegistryPresetSavedAndShown) {
    ScratchFolder folder;
    // A library without this export has no registry store to test, so the test is skipped instead
    // of failing.
    if (!FindEntry(PluginHandle(), "RegOpenKeyExA")) GTEST_SKIP() << "this library exports no registry";
    // The variable points the registry store at a file in the scratch folder. The save and the
    // later shows must all get it, or they would not be looking at the same store.
    const std::vector<std::string> environment{"POLFLIP_REGISTRY=" + (folder / "registry.reg")};
    const std::vector<std::string> where{"--registry", "HKEY_CURRENT_USER\\Software\\Polflip test", "--subkey", "Both"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    // The empty braces leave the run limits at their default; they are there only to reach the
    // environment, which is the last argument.
    HostRun run = RunHost(folder.path(), with({"preset", "save", "--left", "--right"}), {}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunHost(folder.path(), with({"preset", "show"}), {}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("left:  flip\nright: flip"), std::string::npos) << run.out;
    // The arguments are spelled out because the helper would append the subkey "Both". The key
    // above was created by the save, so the failure must be about "None" itself, and the message
    // has to name it.
    run = RunHost(folder.path(),
                  {"preset", "show", "--registry", "HKEY_CURRENT_USER\\Software\\Polflip test", "--subkey", "None"}, {},
                  environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("None: cannot open"), std::string::npos) << run.err;
}

TEST(HostPresets, TreePresetSavedIntoXmlKeepingTheRestOfTheFile) {
    ScratchFolder folder;
    // FlipRight starts with RPolflip at 0 and no LPolflip, while its neighbour Other holds
    // LPolflip at 1. A save must therefore change one value, add the other, and leave the
    // neighbour, the comment and the attribute alone.
    WriteText(folder / "tree.xml",
              "<?xml version=\"1.0\"?>\n<!-- the studio's presets -->\n<Presets owner=\"studio\">\n"
              "  <Other><LPolflip Value=\"1\"/><Note>keep me</Note></Other>\n"
              "  <FlipRight><RPolflip Value=\"0\"/></FlipRight>\n</Presets>\n");
    const std::vector<std::string> where{"--tree", "tree.xml", "--element", "Presets/FlipRight"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    HostRun run = RunHost(folder.path(), with({"preset", "save", "--right"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string xml = ReadText(folder / "tree.xml");
    // The first three strings are content that the save must carry over. The last two are the
    // saved values, and neither occurs in the input: there RPolflip is 0 and the one LPolflip is
    // 1. Finding them proves that the file was written.
    for (const char* kept : {"<!-- the studio's presets -->", "owner=\"studio\"", "<Note>keep me</Note>",
                             "<LPolflip Value=\"0\" />", "<RPolflip Value=\"1\" />"})
        EXPECT_NE(xml.find(kept), std::string::npos) << kept << " in\n" << xml;
    run = RunHost(folder.path(), with({"preset", "show"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("left:  pass\nright: flip"), std::string::npos) << run.out;

    const Audio in = WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000);
    run = RunHost(folder.path(), with({"process", "in.wav", "out.wav"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
}

TEST(HostPresets, TreeErrorsNameTheFileAndTheCause) {
    ScratchFolder folder;
    WriteText(folder / "broken.xml", "<Presets><Open></Presets>");
    WriteText(folder / "tree.xml", "<Presets><A/></Presets>");
    // The cases fail at successive stages: reading the file, parsing it (Open is not closed),
    // finding the element, and matching the root. The first part of the path names the root, so
    // Presets/B passes the root and fails below it, while Other/A fails at once.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"preset", "show", "--tree", "absent.xml", "--element", "Presets/A"}, "absent.xml: cannot read"},
        {{"preset", "show", "--tree", "broken.xml", "--element", "Presets/A"}, "broken.xml: not a preset tree"},
        {{"preset", "show", "--tree", "tree.xml", "--element", "Presets/B"}, "tree.xml: no element Presets/B"},
        {{"preset", "show", "--tree", "tree.xml", "--element", "Other/A"}, "the root element is not Other"},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A show that fails to parse the file must not repair or rewrite it.
    EXPECT_EQ(ReadText(folder / "broken.xml"), "<Presets><Open></Presets>");
}

TEST(HostDemo, WritesItsFilesAndReportsHonestly) {
    ScratchFolder folder;
    // This decides which of two outcomes is right. With a working store the demo has to succeed;
    // without one it has to admit the failure and exit with 1.
    const bool storeWorks = LibraryKeepsProfilePresets(folder);
    const HostRun run = RunHost(folder.path(), {"demo", "--dir", "demo"});
    // The audio files and the plot are required in both outcomes. Only the preset file may be
    // absent, and only when the probe found that the store keeps nothing.
    for (const char* name : {"demo-input.wav", "demo-output.wav", "demo-plot.svg", "demo-presets.ini"})
        EXPECT_TRUE(FileExists(folder / "demo/" + name) || (!storeWorks && std::string(name) == "demo-presets.ini"))
            << name;
    if (storeWorks) {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("left: flipped, exact negation"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("right: not flipped, exact copy"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("demo: done"), std::string::npos) << run.out;
        const Audio in = ReadAudio(folder / "demo/demo-input.wav");
        // The claims printed by the demo are checked against its files: left must be an exact
        // negation of the input and right an exact copy.
        EXPECT_EQ(Mismatches(in, ReadAudio(folder / "demo/demo-output.wav"), {true, false}),
                  (std::vector<uint64_t>{0, 0}));
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("preset: NOT kept"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("demo: FAILED"), std::string::npos) << run.err;
    }
}

TEST(HostMessages, VersionAndTheProgramsHelp) {
    ScratchFolder folder;
    HostRun run = RunHost(folder.path(), {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // Only the start of the output is fixed, so the version number can change without touching
    // this test.
    EXPECT_EQ(run.out.rfind("polflip-host ", 0), 0u) << run.out;
    // The program's help lists every command, each in a line or two.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}}) {
        run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.err.empty()) << run.err;
        EXPECT_EQ(run.out.rfind("Usage: polflip-host [--library PATH] COMMAND", 0), 0u) << run.out;
        // The line break, two spaces and trailing space around the name require a list entry of
        // its own. For info the text sought is a line starting with "  info ", so a mention within
        // a sentence does not count.
        for (const char* command : {"process", "detect", "preset save", "preset show", "info", "demo"})
            EXPECT_TRUE(Contains(run.out, "\n  " + std::string(command) + " ")) << command << " in\n" << run.out;
    }
}

// Each command's help is its own: its usage, its options and not another command's, an example;
// the same with --help before the command.
TEST(HostMessages, EachCommandPrintsItsOwnHelp) {
    ScratchFolder folder;
    // Each row pairs an option that the command's help must list with one that belongs elsewhere.
    // For example, process must list --in-place but not --dir, which is listed for demo.
    const struct {
        std::vector<std::string> command;
        const char* own;
        const char* foreign;
    } cases[] = {
        {{"process"}, "--in-place", "--dir"},     {{"detect"}, "--max-lag-ms", "--in-place"},
        {{"preset", "save"}, "--both", "--plot"}, {{"preset", "show"}, "--tree FILE.xml", "--left"},
        {{"info"}, "--library PATH", "--left"},   {{"demo"}, "--dir DIR", "--left"},
    };
    for (const auto& c : cases) {
        std::string name;
        // The words are joined with single spaces, so {"preset", "save"} becomes "preset save",
        // the form used in the usage line and the example.
        for (const std::string& word : c.command) name += (name.empty() ? "" : " ") + word;
        // The two forms differ only in where --help stands: "preset save --help" and "--help
        // preset save". Both must print the same command's help.
        std::vector<std::string> after = c.command, before{"--help"};
        after.push_back("--help");
        before.insert(before.end(), c.command.begin(), c.command.end());
        for (const std::vector<std::string>& args : {after, before}) {
            const HostRun run = RunHost(folder.path(), args);
            EXPECT_EQ(run.exitCode, 0) << name;
            EXPECT_TRUE(run.err.empty()) << run.err;
            EXPECT_EQ(run.out.rfind("Usage: polflip-host " + name, 0), 0u) << run.out;
            EXPECT_TRUE(Contains(run.out, std::string("\n  ") + c.own)) << name << ":\n" << run.out;
            // The search is tied to the start of an indented line, so this forbids an entry for
            // the foreign option, not a mention of it in running text.
            EXPECT_FALSE(Contains(run.out, std::string("\n  ") + c.foreign)) << name << ":\n" << run.out;
            // An example is an indented line that starts with the program's name. The usage line
            // cannot satisfy this, because it begins with "Usage: " at the very start of the
            // output.
            EXPECT_TRUE(Contains(run.out, "\n  polflip-host " + name)) << "an example in\n" << run.out;
            std::istringstream lines(run.out);
            // Every line of the help is held to at most 100 characters, so a longer description
            // has to be wrapped.
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
        }
    }
    // A group's help names its commands.
    const HostRun run = RunHost(folder.path(), {"preset", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: polflip-host preset save", 0), 0u) << run.out;
    EXPECT_TRUE(Contains(run.out, "polflip-host preset show")) << run.out;
}

// An option that the command does not take, its own elsewhere or nobody's, is refused naming
// the command, before anything is read or written.
TEST(HostMessages, AnOptionOfAnotherCommandIsRefusedNamingTheCommand) {
    ScratchFolder folder;
    // The input file exists and is valid, so a refusal cannot be blamed on a missing or unreadable
    // file.
    WriteTestAudio(folder / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100);
    // The last row gives the option with a value attached. The message must name it as --louder,
    // without "=3".
    const struct {
        std::vector<std::string> args;
        const char* command;
        const char* option;
    } cases[] = {
        {{"detect", "--in-place", "x.wav"}, "detect", "--in-place"},
        {{"detect", "--left", "x.wav"}, "detect", "--left"},
        {{"detect", "--keep-links", "x.wav"}, "detect", "--keep-links"},
        {{"preset", "show", "--right", "--profile", "p.ini", "--section", "s"}, "preset show", "--right"},
        {{"info", "-q"}, "info", "-q"},
        {{"demo", "--plot", "p.svg"}, "demo", "--plot"},
        {{"process", "--left", "--dir", "d", "x.wav", "y.wav"}, "process", "--dir"},
        {{"process", "--left", "--louder=3", "x.wav", "y.wav"}, "process", "--louder"},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 2) << c.option;
        const std::string command = c.command;
        // The whole error output is compared, not searched, so any extra line, such as a second
        // error or a general usage text, fails the test.
        EXPECT_EQ(run.err, "polflip-host: " + command + ": " + c.option + " is not an option of " + command +
                               "; see polflip-host " + command + " --help\n");
    }
    // The input must be the only file left. An output, plot or preset file created before the
    // options were checked would show up in this list.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"x.wav"}));
}

// Other usage errors point at the help of the command that found them, while parsing or later.
TEST(HostMessages, AUsageErrorPointsAtItsCommandsHelp) {
    ScratchFolder folder;
    WriteTestAudio(folder / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100);
    // The first row names neither a channel nor a preset, and the second has an unknown format
    // name. "preset copy" and "nonesuch" match no command, so those two must point at the
    // program's general help.
    const struct {
        std::vector<std::string> args;
        const char* help;
    } cases[] = {
        {{"process", "x.wav", "y.wav"}, "Try 'polflip-host process --help'."},
        {{"process", "--left", "--format", "nonesuch", "x.wav", "y.wav"}, "Try 'polflip-host process --help'."},
        {{"detect"}, "Try 'polflip-host detect --help'."},
        {{"preset", "show"}, "Try 'polflip-host preset show --help'."},
        {{"preset", "copy"}, "Try 'polflip-host --help'."},
        {{"nonesuch"}, "Try 'polflip-host --help'."},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_TRUE(Contains(run.err, c.help)) << run.err;
    }
}

// info says what the library itself reports when asked directly: the names and fields of its
// record, whether it exports the registry stand-in, and entry points it does export.
TEST(HostMessages, InfoSaysWhatTheLibraryReports) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PlugInInfoRecord info{};
    // The record's size is filled in before the call, and a return value of 1 is taken as success.
    // The fields are read only after that.
    info.size = sizeof info;
    ASSERT_EQ(Plugin().PlugInInfo(&info), 1);
    char fields[64];
    // Both numbers are printed with eight hexadecimal digits and leading zeros, so a field of 1 is
    // expected as 0x00000001.
    std::snprintf(fields, sizeof fields, "\nfields:   0x%08x 0x%08x\n", info.field1, info.field4);
    const bool registry = FindEntry(PluginHandle(), "RegOpenKeyExA") != nullptr;
    // The name and field lines include their line breaks, so a longer name that merely starts the
    // same way does not match. The registry text is a fragment, which leaves the rest of that line
    // open.
    for (const std::string& line :
         {"\neffect:   " + std::string(info.effectName) + "\n", "\nmaker:    " + std::string(info.vendorName) + "\n",
          std::string(fields), std::string(registry ? "registry (stand-in exported)" : "registry (not exported")})
        EXPECT_TRUE(Contains(run.out, line)) << line << " in\n" << run.out;
    const std::size_t at = run.out.find("exports:  ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The label "exports:  " is 10 characters long. With the label at 50 and the line break at 90,
    // the names start at 60 and take 90 - 50 - 10 = 30 characters.
    std::istringstream names(run.out.substr(at + 10, run.out.find('\n', at) - at - 10));
    std::size_t count = 0;
    // The stream splits the line at spaces, and each name is looked up in the library itself, so
    // the host cannot list an entry point that is not there.
    for (std::string name; names >> name; ++count) EXPECT_NE(FindEntry(PluginHandle(), name.c_str()), nullptr) << name;
// The list macro applies this to each entry point, so three entries would expand to 0 +1 +1 +1,
// which is 3. The expected count thus follows the list when entries are added or removed.
#define POLFLIP_COUNT(name) +1
    EXPECT_EQ(count, 0 POLFLIP_ENTRY_POINTS(POLFLIP_COUNT)) << run.out;
#undef POLFLIP_COUNT
}

TEST(HostMessages, ARegistryErrorNamesTheStoreFileAndSaysWhatIsWrong) {
    ScratchFolder folder;
    if (!FindEntry(PluginHandle(), "RegOpenKeyExA")) GTEST_SKIP() << "this library exports no registry";
    WriteText(folder / "registry.reg", "this is not a registry export\n");
    const std::vector<std::string> environment{"POLFLIP_REGISTRY=" + (folder / "registry.reg")};
    // Saving is tried as well as showing, because a save that took the unreadable store for an
    // empty one would overwrite it. The comparison at the end of the test catches that.
    for (const char* command : {"show", "save"}) {
        const HostRun run =
            RunHost(folder.path(), {"preset", command, "--registry", "HKCU\\Software\\Polflip", "--subkey", "A"}, {},
                    environment);
        EXPECT_EQ(run.exitCode, 1);
        // The message is joined onto the folder's path, so the store file's full path is expected
        // directly before the words.
        EXPECT_NE(run.err.find(folder / "registry.reg is damaged or not a registry file"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("registry error"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadText(folder / "registry.reg"), "this is not a registry export\n");
}

TEST(HostMessages, TreeFilesThatAreNoTreeFailCleanly) {
    ScratchFolder folder;
    std::string deep;
    // 100,000 nested elements are well formed, so only the depth limit can refuse them. A parser
    // that recursed once per level without a limit could exhaust its stack here and crash instead
    // of exiting with 1.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    WriteText(folder / "deep.xml", deep);
    ASSERT_EQ(mkdir((folder / "folder.xml").c_str(), 0755), 0);
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"deep.xml", "deep.xml: not a preset tree: elements nested more than 256 deep"},
        {"folder.xml", "folder.xml: is a folder, not a preset tree file"},
    };
    for (const auto& c : cases) {
        // A save has to read the existing tree first in order to keep the rest of it, so it must
        // meet the same errors as a show.
        for (const char* command : {"show", "save"}) {
            const HostRun run = RunHost(folder.path(), {"preset", command, "--tree", c.file, "--element", "a/b"});
            EXPECT_EQ(run.exitCode, 1) << c.file;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
}

// A preset file that is a FIFO or a device is refused at once: reading it would wait for a
// writer for ever, or (a link to /dev/zero) never end.
TEST(HostMessages, PresetFilesThatAreNotRegularFilesAreRefused) {
    ScratchFolder folder;
    // The owner may read and write the FIFO, so missing permission cannot be the reason for the
    // refusal.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The link tests that the host judges the link's target and not the link or its harmless name.
    ASSERT_EQ(symlink("/dev/zero", (folder / "zero").c_str()), 0);
    for (const char* file : {"fifo", "zero"}) {
        const std::vector<std::vector<std::string>> commands{
            {"preset", "show", "--profile", file, "--section", "S"},
            {"preset", "show", "--tree", file, "--element", "a/b"},
        };
        for (const std::vector<std::string>& args : commands) {
            const HostRun run = RunHost(folder.path(), args);
            EXPECT_EQ(run.exitCode, 1) << args[2] << " " << file;
            EXPECT_NE(run.err.find(std::string(file) + ": not a regular file, so not read as a"), std::string::npos)
                << run.err;
        }
        // The loop goes on to the next file instead of skipping the test, so the profile and tree
        // checks still run for both files when the library exports no registry.
        if (FindEntry(PluginHandle(), "RegOpenKeyExA") == nullptr) continue;
        const HostRun run = RunHost(
            folder.path(), {"preset", "save", "--left", "--registry", "HKCU\\Software\\Polflip", "--subkey", "S"}, {},
            {"POLFLIP_REGISTRY=" + (folder / file)});
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_NE(run.err.find("access denied: " + (folder / file) + " is not a regular file"), std::string::npos)
            << run.err;
    }
}

// A store file that cannot be replaced (here: a file size limit, as a full disk) is named with
// the cause, for each store; the file stays as it was.
TEST(HostMessages, APresetSaveOnAFullDiskSaysTheCause) {
    ScratchFolder folder;
    // The padding makes each store file larger than the limit of 300 bytes set below: presets.ini
    // has 401 bytes and tree.xml 415. It is a comment in both formats, so the files stay valid.
    const std::string padding(400, ';');
    WriteText(folder / "presets.ini", padding + "\n");
    WriteText(folder / "tree.xml", "<P><!--" + padding + "--></P>\n");
    std::string keys = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Each key takes 133 bytes, so four of them and the 40-byte header make 572 bytes, again above
    // the limit. They are real keys, which a save has to write out again.
    for (char name : std::string("abcd"))
        keys += "[HKEY_CURRENT_USER\\Software\\" + std::string(100, name) + "]\r\n\r\n";
    WriteText(folder / "registry.reg", keys);
    const bool registry = FindEntry(PluginHandle(), "RegOpenKeyExA") != nullptr;
    const std::vector<std::string> environment{"POLFLIP_REGISTRY=" + (folder / "registry.reg")};
    std::vector<std::vector<std::string>> stores{{"--profile", "presets.ini", "--section", "S"},
                                                 {"--tree", "tree.xml", "--element", "P/A"}};
    // The registry store joins the list only if the library has it, so the other two are tested
    // with any library.
    if (registry) stores.push_back({"--registry", "HKCU\\Software\\Polflip", "--subkey", "A"});
    for (const std::vector<std::string>& store : stores) {
        std::vector<std::string> args{"preset", "save", "--left"};
        args.insert(args.end(), store.begin(), store.end());
        // Below the store files' size, above the message's.
        const HostRun run = RunHost(folder.path(), args, RunLimits::FileSize(300), environment);
        EXPECT_EQ(run.exitCode, 1) << store[0];
        // "File too large" is the system's text for exceeding the size limit, so the cause must
        // come through to the user. The next check rules out the vaguer report that the store did
        // not keep the preset.
        EXPECT_NE(run.err.find("cannot write: File too large"), std::string::npos) << store[0] << ": " << run.err;
        EXPECT_EQ(run.err.find("did not keep"), std::string::npos) << run.err;
    }
    // Comparing the full content catches a file that was emptied, cut off at the limit or partly
    // overwritten by the failed save.
    EXPECT_EQ(ReadText(folder / "presets.ini"), padding + "\n");
}

}  // namespace
}  // namespace polflip::test
