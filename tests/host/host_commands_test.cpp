// The host's other commands: info, the plot, presets in the plug-in's stores, the demo, and
// choosing the library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "host_run.h"
#include "plugin_library.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// Whether the loaded library keeps a preset in a profile file, asked of it directly.
bool LibraryKeepsProfilePresets(const ScratchFolder& folder) {
    const PluginApi& api = Plugin();
    const std::string file = folder / "probe.ini";
    EffectInstance* instance = nullptr;
    api.Initialize(nullptr, nullptr, nullptr, &instance);
    instance->flipLeft = 1;
    api.SavePreset(file.c_str(), "probe", nullptr, instance);
    api.Free(instance);
    instance = nullptr;
    api.Initialize(file.c_str(), "probe", nullptr, &instance);
    const bool kept = instance && instance->flipLeft == 1;
    api.Free(instance);
    std::remove(file.c_str());
    return kept;
}

TEST(HostInfo, NamesThePlugInAndItsMaker) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("effect:   Polflip"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("maker:    Quorrel"), std::string::npos) << run.out;
}

TEST(HostLibrary, ALibraryThatCannotBeLoadedIsNamed) {
    ScratchFolder folder;
    WriteText(folder / "fake.so", "not a library");
    for (const char* library : {"missing.so", "fake.so"}) {
        const HostRun run = RunHost(folder.path(), {"--library", library, "info"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(std::string(library) + ": cannot load the plug-in"), std::string::npos) << run.err;
    }
}

TEST(HostPlot, DrawsEachChannelBeforeAndAfter) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4800);
    const HostRun run =
        RunHost(folder.path(), {"process", "--left", "--plot", "look.svg", "--plot-ms", "5", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadText(folder / "look.svg");
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("left (flipped)"), std::string::npos);
    EXPECT_NE(svg.find("right (not flipped)"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++lines;
    EXPECT_EQ(lines, 4u) << "input and output of two channels";
}

TEST(HostPresets, ProfilePresetSavedShownAndUsed) {
    ScratchFolder folder;
    if (!LibraryKeepsProfilePresets(folder)) GTEST_SKIP() << "this library's profile-file store keeps no presets";
    const std::vector<std::string> where{"--profile", "presets.ini", "--section", "Flip right"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    HostRun run = RunHost(folder.path(), with({"preset", "save", "--right"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunHost(folder.path(), with({"preset", "show"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("left:  pass\nright: flip"), std::string::npos) << run.out;

    const Audio in = WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3000);
    run = RunHost(folder.path(), with({"process", "in.wav", "out.wav"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
}

TEST(HostPresets, AMissingProfileFileIsAnError) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"preset", "show", "--profile", "absent.ini", "--section", "s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("absent.ini: cannot read: No such file or directory"), std::string::npos) << run.err;
}

TEST(HostPresets, RegistryPresetSavedAndShown) {
    ScratchFolder folder;
    if (!FindEntry(PluginHandle(), "RegOpenKeyExA")) GTEST_SKIP() << "this library exports no registry";
    const std::vector<std::string> environment{"POLFLIP_REGISTRY=" + (folder / "registry.reg")};
    const std::vector<std::string> where{"--registry", "HKEY_CURRENT_USER\\Software\\Polflip test", "--subkey", "Both"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    HostRun run = RunHost(folder.path(), with({"preset", "save", "--left", "--right"}), {}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunHost(folder.path(), with({"preset", "show"}), {}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("left:  flip\nright: flip"), std::string::npos) << run.out;
    run = RunHost(folder.path(),
                  {"preset", "show", "--registry", "HKEY_CURRENT_USER\\Software\\Polflip test", "--subkey", "None"}, {},
                  environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("None: cannot open"), std::string::npos) << run.err;
}

TEST(HostPresets, TreePresetSavedIntoXmlKeepingTheRestOfTheFile) {
    ScratchFolder folder;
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
    EXPECT_EQ(ReadText(folder / "broken.xml"), "<Presets><Open></Presets>");
}

TEST(HostDemo, WritesItsFilesAndReportsHonestly) {
    ScratchFolder folder;
    const bool storeWorks = LibraryKeepsProfilePresets(folder);
    const HostRun run = RunHost(folder.path(), {"demo", "--dir", "demo"});
    for (const char* name : {"demo-input.wav", "demo-output.wav", "demo-plot.svg", "demo-presets.ini"})
        EXPECT_TRUE(FileExists(folder / "demo/" + name) || (!storeWorks && std::string(name) == "demo-presets.ini"))
            << name;
    if (storeWorks) {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("left: flipped, exact negation"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("right: not flipped, exact copy"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("demo: done"), std::string::npos) << run.out;
        const Audio in = ReadAudio(folder / "demo/demo-input.wav");
        EXPECT_EQ(Mismatches(in, ReadAudio(folder / "demo/demo-output.wav"), {true, false}),
                  (std::vector<uint64_t>{0, 0}));
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("preset: NOT kept"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("demo: FAILED"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace polflip::test
