// The one notion of "the same file" of the host: the device and inode of what a name reaches
// (through links), or for a file not made yet its real folder and name. Whether an output would
// land on a file the run reads, and which inputs of a batch are one file under several names.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace polflip::host {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
    bool operator<(const FileIdentity& o) const { return device < o.device || (device == o.device && inode < o.inode); }
};

inline FileIdentity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }
// The identity of the file `path` reaches; none for "-" or a name that reaches no file.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Whether `a` and `b` name the same file; "-" is never the same as a path.
bool SameFile(const std::string& a, const std::string& b);

// A text that two names share exactly when they name the same file (for "-", itself): to find
// two outputs of a batch that would land on one file.
std::string SameFileKey(const std::string& path);

// Files met one by one (the inputs of a batch): the first name of each file is taken, and a
// later name of a file already met gives that first name. A name that reaches no file is
// always taken (its job fails and says why).
class FilesMet {
public:
    // Null when `path` is the first name of its file (recorded), else the first name.
    const std::string* Met(const std::string& path);

private:
    std::map<FileIdentity, std::string> first_;
};

// Throws HostError (usage) when `output` is the same file as one of `others`, saying which:
// "plot.svg: is the same file as in.wav; <what> never replaces another file of the run".
void RefuseOtherFileOfTheRun(const std::string& output, const std::string& what,
                             const std::vector<std::string>& others);

// Throws HostError (usage) when the program's standard output is the file `input` ("-": the
// standard input), so that nothing printed lands on a file being read.
void RefuseStandardOutputOnInput(const std::string& input);

}  // namespace polflip::host
