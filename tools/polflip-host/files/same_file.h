// Whether an output would land on a file that the run reads or writes otherwise, compared by
// device and inode (through links), or by folder and name for a file not made yet.
#pragma once

#include <string>
#include <vector>

namespace polflip::host {

// Whether `a` and `b` name the same file; "-" is never the same as a path.
bool SameFile(const std::string& a, const std::string& b);

// Throws HostError (usage) when `output` is the same file as one of `others`, saying which:
// "plot.svg: is the same file as in.wav; <what> never replaces another file of the run".
void RefuseOtherFileOfTheRun(const std::string& output, const std::string& what, const std::vector<std::string>& others);

// Throws HostError (usage) when the program's standard output is the file `input` ("-": the
// standard input), so that nothing printed lands on a file being read.
void RefuseStandardOutputOnInput(const std::string& input);

}  // namespace polflip::host
