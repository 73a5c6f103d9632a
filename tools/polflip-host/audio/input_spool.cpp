/*
 * Peeks at the first bytes of a pipe and, separately, copies a whole input into a temporary file
 * that has no name left on disk. The peek leaves the pipe's content in place, so it has to come
 * before the copy, which reads the descriptor to its end. Descriptor closes the pipe ends and the
 * spool file when a function leaves early or throws.
 */
#include "audio/input_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

// An open descriptor, closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder && *folder ? folder : "/tmp";
}

int UnnamedTemporary(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Other errors go back as -1 with errno untouched, for the caller's message.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = folder + "/.polflip-spool-XXXXXX";
    // mkostemp writes the chosen name over the X's, so unlink gets the real path; the open
    // descriptor then keeps the file alive.
    const int named = mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) unlink(path.c_str());
    return named;
}

}  // namespace

bool PipeStartsWith(int fd, std::string_view magic) {
    int copy[2];
    if (pipe2(copy, O_CLOEXEC) != 0) return false;
    const Descriptor readEnd{copy[0]}, writeEnd{copy[1]};
    // tee(2) duplicates what the pipe holds without consuming it; it waits for the first bytes.
    ssize_t got;
    do got = tee(fd, writeEnd.fd, magic.size(), 0);
    while (got < 0 && errno == EINTR && !Interrupted());
    if (got != ssize_t(magic.size())) return false;
    std::string head(magic.size(), '\0');
    return read(readEnd.fd, head.data(), head.size()) == got && head == magic;
}

int SpoolToTemporary(int fd, const std::string& name, uint64_t& bytes) {
    const std::string folder = TemporaryFolder();
    Descriptor spool{UnnamedTemporary(folder)};
    if (spool.fd < 0) throw HostError(SystemMessage(folder, "cannot make a temporary file to hold " + name, errno));
    std::vector<char> buffer(1 << 20);
    bytes = 0;
    for (;;) {
        if (Interrupted()) throw InterruptionError(name + ": interrupted");
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw HostError(SystemMessage(name, "cannot read", errno));
        }
        // write may take only part: with 1000 bytes read and 600 written, the next pass sends the
        // remaining 400 from offset 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(spool.fd, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw HostError(SystemMessage(folder, "cannot hold " + name + " in a temporary file", errno));
            done += put;
        }
        bytes += uint64_t(got);
    }
    if (lseek(spool.fd, 0, SEEK_SET) != 0)
        throw HostError(SystemMessage(folder, "cannot read the temporary file", errno));
    // Leaves -1 behind, so the destructor does not close the descriptor handed to the caller.
    return std::exchange(spool.fd, -1);
}

}  // namespace polflip::host
