// Runs polflip-host as a user does, in a folder of the test's own, and reads what it printed.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace polflip::test {

struct HostRun {
    int exitCode = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

struct RunLimits {
    long long fileSizeBytes = -1;  // RLIMIT_FSIZE for the run, as a full disk would stop writes
    std::string standardInput;     // a file to read as stdin (else stdin is /dev/null)
    std::string standardOutput;    // a file opened read-write, not truncated, as stdout (else captured)
    int user = -1;                 // run as this user id (and its group), from a root test
    int group = -1;
    static RunLimits FileSize(long long bytes) {
        RunLimits limits;
        limits.fileSizeBytes = bytes;
        return limits;
    }
};

// The user id and group of "nobody", for the cases that need an unprivileged user when the test
// runs as root; false when there is no such user.
bool NobodyUser(int& user, int& group);

// Runs the host with `args` in `folder`, with the environment plus `environment` ("NAME=value").
HostRun RunHost(const std::string& folder, const std::vector<std::string>& args, RunLimits limits = {},
                const std::vector<std::string>& environment = {});

// The same in two steps, for a test that acts while the host runs.
int StartHost(const std::string& folder, const std::vector<std::string>& args);
HostRun FinishHost(int process, const std::string& folder);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, sorted (temporary files included).
    std::vector<std::string> Names() const;
    // Names in any folder, sorted; none when it cannot be read.
    static std::vector<std::string> NamesOf(const std::string& path);

private:
    std::string path_;
};

// Polls `folder` every 10 ms, up to 500 times, until at least `count` of its names start with
// `prefix`; returns how many did at the last look.
int WaitForNames(const std::string& folder, const std::string& prefix, int count);

bool FileExists(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether ffmpeg can be run, for the cases that need it.
inline bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace polflip::test
