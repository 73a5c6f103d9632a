// Where an output goes, decided and checked before anything is processed:
//   - a regular file (new, or replaced when the rules allow it) is written to a temporary file in
//     its folder and renamed over it only when complete, so the target is whole or as it was;
//   - a file with other hard links is replaced the same way: the name given gets the new file,
//     the other names keep the old one (a caller that must keep them together copies the
//     complete output back into the old file itself, see link_journal.h);
//   - a device, FIFO, terminal or the program's own standard output ("-") is written directly,
//     streamed: there is nothing there to keep, and no rename may replace it; or, for an output
//     that only a regular file can hold, refused.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

namespace polflip::platform {
class TemporaryFile;
}

namespace polflip::host {

// What may happen to an OUT that already exists as a regular file.
enum class Overwrite {
    Ask,      // refuse, pointing at -y (the default)
    Replace,  // -y, --overwrite, and the host's own files (plots, trees, the demo)
    Never,    // -n: refuse, saying so
};

// What an output that is not a regular file gets.
enum class SpecialFiles {
    WriteThrough,  // a device, FIFO, terminal or standard output is written directly
    Refuse,        // refused with the cause: the output is a file (a plot)
};

class OutputFile {
public:
    // Checks the target (a folder, a write-protected file, an existing file the rules do not
    // allow to replace) and opens where the output goes; throws HostError naming the file and
    // the cause. `inPlace`: the target is the input itself, replaced by request.
    OutputFile(const std::string& target, Overwrite rule = Overwrite::Replace, bool inPlace = false,
               SpecialFiles special = SpecialFiles::WriteThrough);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    // The file being written: the temporary file, or the target itself when streamed.
    const std::string& writtenPath() const;
    // Written directly to a device, FIFO, terminal or standard output: it cannot be read back.
    bool streamed() const { return streamed_; }
    // The output is the program's standard output: reports go to stderr.
    bool toStandardOutput() const { return toStandardOutput_; }

    // Puts the complete file in place: gives it the target's permissions (the existing file's,
    // else the usual ones for a new file) and renames it over the target, flushing it to disk
    // first when it replaces a file. A streamed output is only flushed.
    void Commit();
    // Puts the complete file, on disk, under `name` in the target's folder in place of the
    // target, where no cleanup removes it; writtenPath() then names it. False when `name`
    // exists (nothing changed: the caller tries another); throws HostError when the file cannot
    // be kept. Not for a streamed output.
    bool Keep(const std::string& name);

private:
    std::string target_;
    std::unique_ptr<platform::TemporaryFile> temporary_;  // where a regular file is written
    int fd_ = -1;
    bool streamed_ = false;
    bool toStandardOutput_ = false;
};

// Writes `bytes` to `path` as a whole, through an OutputFile (replacing what is there).
void WriteWholeFile(const std::string& path, const std::string& bytes);

// "-", or a path that is the program's own standard output (/dev/stdout, /dev/fd/1, ...).
bool IsStandardOutput(const std::string& path);

// The file a path names once symbolic links are followed, as an output is written there; a
// link to a file that does not exist yet gives that file's path. Throws HostError on a loop.
std::string FollowLinks(const std::string& path);

// Why `file` cannot be replaced, found by writing a file of its size and a little more beside
// it, as a store that replaces it would (a full disk, a size limit, a read-only folder); empty
// when that works. For stores that do not report failed writes.
std::string WhyCannotWrite(const std::string& file);

}  // namespace polflip::host
