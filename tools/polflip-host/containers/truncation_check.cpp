/*
 * Sets the end a header walk finds against the bytes really there; the descriptor form gathers
 * both and leaves the verdict to CutShort.
 */
#include "containers/truncation_check.h"

#include <sys/stat.h>

namespace polflip::host {

std::string CutShort(const ContainerWalk& walk, uint64_t bytes) {
    // Past this test end exceeds bytes, so the unsigned subtraction cannot wrap: 1044 declared
    // against 1000 held gives 44.
    if (!walk.declaredEnd || *walk.declaredEnd <= bytes) return "";
    const uint64_t end = *walk.declaredEnd;
    return "the file is cut short: its header declares " + std::to_string(end) +
           " bytes up to the end of its samples, "
           "the file has " +
           std::to_string(bytes) + " (" + std::to_string(end - bytes) + " bytes of samples missing)";
}

std::string TruncationProblem(int fd, const SF_INFO&) {
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return "";
    const uint64_t size = uint64_t(file.st_size);
    // The walk may stop at the samples, since chunks after them do not affect declaredEnd.
    return CutShort(WalkContainer(DescriptorBytes(fd), size, false), size);
}

}  // namespace polflip::host
