// The program and the module that holds its commands: what loads which libraries, as the
// dynamic loader itself reports (LD_DEBUG=files), and how a program whose module is missing,
// broken or of another version fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_run.h"

namespace polflip::test {
namespace {

const std::string kModule = "polflip-host-commands.so";

std::string ProgramFolder() {
    const std::string program = POLFLIP_HOST_PATH;
    return program.substr(0, program.rfind('/') + 1);
}

void Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ASSERT_TRUE(in && out) << from << " -> " << to;
    ::chmod(to.c_str(), 0755);
}

// `program` run with `args` in `folder` through the shell, its output and status captured.
HostRun RunProgram(const std::string& folder, const std::string& program, const std::string& args) {
    const std::string out = folder + "/.out", err = folder + "/.err";
    const int status =
        std::system(("cd '" + folder + "' && '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    HostRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

// The files the dynamic loader opened for a run, from its own report.
std::string LoadedFiles(const HostRun& run) {
    std::string files;
    std::size_t at = 0;
    while ((at = run.err.find("file=", at)) != std::string::npos) {
        const std::size_t end = run.err.find_first_of(" \n", at);
        files += run.err.substr(at + 5, end - at - 5) + "\n";
        at = end;
    }
    return files;
}

// What needs no command's code: the help, the version, and the usage errors met before a
// command's own options (the module reads those).
TEST(CommandsModule, WhatNeedsNoCommandLoadsNoAudioLibrary) {
    ScratchFolder folder;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool module;  // the module loaded
    };
    const Case cases[] = {
        {{"--version"}, 0, false},
        {{"--help"}, 0, false},
        {{"process", "--help"}, 0, false},
        {{"preset", "--help"}, 0, false},
        {{"detect", "--max-lag-ms", "5", "-h", "a.wav"}, 0, false},
        {{"frobnicate"}, 2, false},
        {{"preset"}, 2, false},
        {{"--left", "process"}, 2, false},
        {{"process", "--left", "in.wav"}, 2, true},
        {{"process", "--nope"}, 2, true},
        {{"info"}, 0, true},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args, {}, {"LD_DEBUG=files"});
        const std::string files = LoadedFiles(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << "\n" << run.err;
        EXPECT_TRUE(Contains(files, "libc.so")) << "no report of the loader for " << c.args[0];
        EXPECT_EQ(Contains(files, ProgramFolder() + kModule), c.module) << c.args[0] << ":\n" << files;
        // The module brings libsndfile; FFTW, libFLAC and the plug-in come only with it.
        EXPECT_EQ(Contains(files, "libsndfile"), c.module) << c.args[0] << ":\n" << files;
        if (!c.module) {
            for (const char* library : {"libfftw3", "libFLAC", "libPolflip"})
                EXPECT_FALSE(Contains(files, library)) << library << " loaded for " << c.args[0] << ":\n" << files;
        }
    }
}

// The module is looked for beside the program's own file, the link resolved: not in the current
// folder, nor beside a link to the program.
TEST(CommandsModule, FoundBesideTheProgramsFileWhereverItIsRunFrom) {
    ScratchFolder folder;
    ASSERT_EQ(::symlink(POLFLIP_HOST_PATH, (folder / "polflip-host").c_str()), 0);
    WriteText(folder / kModule, "not a module");
    const HostRun run = RunProgram(folder.path(), folder / "polflip-host", "info");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "effect:   Polflip")) << run.out;
}

TEST(CommandsModule, AMissingOrWrongModuleIsAClearError) {
    ScratchFolder folder;
    const std::string program = folder / "polflip-host";
    Copy(POLFLIP_HOST_PATH, program);
    const std::string module = folder / kModule;
    // Without its module the program still says what it is and how it is used.
    HostRun run = RunProgram(folder.path(), program, "--version");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("polflip-host ", 0), 0u) << run.out;
    EXPECT_EQ(RunProgram(folder.path(), program, "process --help").exitCode, 0);

    struct Case {
        const char* what;
        std::string file;  // copied as the module; empty: no module, text: a file of this text
        bool text;
        std::string says;
    };
    const Case cases[] = {
        {"missing", "", false, "cannot open shared object file"},
        {"not a library", "0123456789abcdef", true, module + ": "},
        {"another library", ProgramFolder() + "libPolflip.so", false, "not polflip-host's commands module"},
        {"another version", POLFLIP_STALE_MODULE, false, "built as polflip-host 0.9.0, not as this polflip-host "},
    };
    for (const Case& c : cases) {
        ::unlink(module.c_str());
        if (c.text) WriteText(module, c.file);
        else if (!c.file.empty()) Copy(c.file, module);
        for (const char* args : {"info", "process --left in.wav out.wav"}) {
            run = RunProgram(folder.path(), program, args);
            EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err;
            EXPECT_EQ(run.err.rfind("polflip-host: " + module + ": ", 0), 0u) << c.what << ": " << run.err;
            EXPECT_TRUE(Contains(run.err, c.says)) << c.what << ": " << run.err;
            EXPECT_TRUE(Contains(run.err, "installed beside it")) << c.what << ": " << run.err;
            EXPECT_TRUE(run.out.empty()) << c.what << ": " << run.out;
        }
    }
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

}  // namespace
}  // namespace polflip::test
