// Writing a complete output back into the file that all of a target's hard links share,
// without ever leaving the only complete copy half written:
//   1. the checked output is kept, on disk, as the target's journal: a hidden file beside the
//      target named for its inode (".polflip-journal-INODE"), which no cleanup removes;
//   2. the journal's bytes are copied over the target's, which is then flushed to disk;
//   3. only then is the journal removed.
// A run stopped during step 2 leaves the target half written and the journal whole. Any later
// run that reads or replaces the target finds the journal by the target's inode and refuses,
// naming it; FinishCopyBack (process --resume) completes step 2 and 3.
#pragma once

#include <sys/stat.h>

#include <string>

#include "files/output_file.h"

namespace polflip::host {

// The journal's path for the file `path` (links followed) whose identity is `file`.
std::string JournalPath(const std::string& path, const struct stat& file);

// The journal of an interrupted copy-back into the file at `path`, or empty when there is none
// (or `path` does not name a regular file).
std::string PendingJournal(const std::string& path);

// Steps 1 to 3 for `output` (complete and checked), whose target is a regular file. Throws
// HostError naming what holds the complete output when a step fails.
void CopyBackThroughJournal(OutputFile& output);

// Steps 2 and 3 for the journal that PendingJournal(path) names. Throws HostError when there is
// none, or when a step fails (the journal then stays).
void FinishCopyBack(const std::string& path);

// The words of an error about a pending journal: "m.wav: a copy-back into it was interrupted
// ...".
std::string PendingJournalMessage(const std::string& name, const std::string& journal);

}  // namespace polflip::host
