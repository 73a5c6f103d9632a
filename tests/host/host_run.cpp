/*
 * Runs the host binary as a child process and collects what it did. Spawn forks and sets up the
 * child, whose output goes to two hidden files in the test's folder; FinishHost waits for it, then
 * reads and removes them. Both derive those file names from the folder alone, so a folder serves
 * one captured run at a time. The remaining helpers make, list and poll folders and move whole
 * files through strings.
 */
#include "host_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace polflip::test {

namespace {

pid_t Spawn(const std::string& folder, const std::vector<std::string>& args, RunLimits limits,
            const std::vector<std::string>& environment) {
    const std::string outPath = folder + "/.host-stdout", errPath = folder + "/.host-stderr";
    const pid_t child = fork();
    if (child == 0) {
        // Changing folder first lets relative stdin and stdout paths, like those in the arguments,
        // resolve inside the test's folder.
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(127);
        dup2(limits.standardOutput.empty() ? out : open(limits.standardOutput.c_str(), O_RDWR), 1);
        dup2(err, 2);
        const int in = open(limits.standardInput.empty() ? "/dev/null" : limits.standardInput.c_str(), O_RDONLY);
        if (in < 0) _exit(127);
        dup2(in, 0);
        if (limits.user >= 0) {
            // Groups go first and the user last: once setuid has given up root, the other two
            // calls would be refused.
            if (setgroups(0, nullptr) != 0 || setgid(gid_t(limits.group)) != 0 || setuid(uid_t(limits.user)) != 0)
                _exit(126);
        }
        if (limits.fileSizeBytes >= 0) {
            rlimit limit{rlim_t(limits.fileSizeBytes), rlim_t(limits.fileSizeBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // putenv keeps the pointer rather than a copy, which holds here because the strings
        // outlive execv; the test's own environment stays unchanged.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(POLFLIP_HOST_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(POLFLIP_HOST_PATH, argv.data());
        _exit(127);
    }
    return child;
}

}  // namespace

bool NobodyUser(int& user, int& group) {
    const passwd* entry = getpwnam("nobody");
    if (!entry) return false;
    user = int(entry->pw_uid);
    group = int(entry->pw_gid);
    return true;
}

HostRun RunHost(const std::string& folder, const std::vector<std::string>& args, RunLimits limits,
                const std::vector<std::string>& environment) {
    return FinishHost(Spawn(folder, args, limits, environment), folder);
}

int StartHost(const std::string& folder, const std::vector<std::string>& args) { return Spawn(folder, args, {}, {}); }

HostRun FinishHost(int child, const std::string& folder) {
    const std::string outPath = folder + "/.host-stdout", errPath = folder + "/.host-stderr";
    HostRun run;
    int status = 0;
    // A failed fork gives -1, which waitpid would take as "any child"; exitCode then stays -1.
    // Death by a signal is reported as a shell does: SIGKILL (9) gives 137.
    if (child > 0 && waitpid(child, &status, 0) == child)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "polflip-host-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure the path is empty, and the destructor removes
    // nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Names() const { return NamesOf(path_); }

std::vector<std::string> ScratchFolder::NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, an unreadable folder yields an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int WaitForNames(const std::string& folder, const std::string& prefix, int count) {
    int found = 0;
    for (int i = 0; i < 500 && found < count; ++i) {
        // Each look counts afresh, so names that vanished between looks drop out.
        found = 0;
        for (const std::string& name : ScratchFolder::NamesOf(folder)) found += name.rfind(prefix, 0) == 0;
        if (found < count) usleep(10000);
    }
    return found;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened reads as empty text.
    text << in.rdbuf();
    return text.str();
}

// Overwriting keeps the inode, so hard links see the new text.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace polflip::test
