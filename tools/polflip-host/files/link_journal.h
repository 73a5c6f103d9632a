// Writing a complete output back into the file that all of a target's hard links share,
// without ever leaving the only complete copy half written:
//   1. the checked output, followed by a header that names the target (device, inode, size and
//      times), the output's size and checksum and a random token, is kept on disk as the
//      target's journal: a hidden file beside the target (".polflip-journal-INODE", or with
//      "-2", "-3" ... when that name is taken), which no cleanup removes;
//   2. the target's inode is marked (copy_back_mark.h): the journal's path and the token;
//   3. the journal's output bytes are copied over the target's, which is then flushed to disk;
//   4. the mark is removed, then the journal.
// The copy-back holds the target's lock (file_lock.h) from step 2 to 4. A run stopped in step 3
// leaves the target half written, marked, and the journal whole. Every later run that reads or
// replaces the file, by any of its names, sees the mark and refuses, naming the journal;
// FinishCopyBack (process --resume) checks the journal in full against the file and the mark
// and only then does steps 3 and 4. A file that takes the inode's number after the file is
// deleted has no mark, so no journal ever goes into it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "files/output_file.h"

namespace polflip::host {

// Why the file at `path` (links followed) may not be read or replaced now: a copy-back into it
// was interrupted (naming the journal), is under way in another run, or left a mark this
// program cannot read. Empty when there is none, or `path` is no regular file.
std::string PendingCopyBackProblem(const std::string& path);
// The same for the open file `fd`, named `name`, whose lock the caller holds.
std::string PendingCopyBackProblem(int fd, const std::string& name);

// Why --keep-links cannot copy back into the file at `path` (a file system without extended
// attributes); empty when it can, or when there is no such file.
std::string KeepLinksProblem(const std::string& path);

// Steps 1 to 4 for `output` (complete and checked), whose target is a regular file, under the
// target's exclusive lock (taken here unless the caller holds it: `locked` is then the file
// the caller locked). Throws HostError naming what holds the complete output when a step fails.
void CopyBackThroughJournal(OutputFile& output, const struct stat* locked);

// Steps 3 and 4 for the interrupted copy-back into `path`, once its journal has proved itself.
// Throws HostError when there is none, the journal is refused (with the reason), or a step
// fails (the journal then stays).
void FinishCopyBack(const std::string& path);

}  // namespace polflip::host
