// SmallFile: one bounded read of a small regular file (see SmallFile.h).
#include "SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a path, checks through the open descriptor that it names a regular file within the cap,
// and reads it whole. The result starts as Missing, turns Unreadable once the open succeeds, and
// becomes Read only after the last check, so an early return in readOpen leaves a reason and no
// content.
std::string largerThan(std::size_t maxBytes) {
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

// The file behind `fd`, or a reason in result.why.
void readOpen(int fd, std::size_t maxBytes, SmallFile& result) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.why = std::strerror(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        result.why = S_ISDIR(info.st_mode) ? "a folder" : "not a regular file";
        return;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        result.why = largerThan(maxBytes);
        return;
    }
    // One byte past the cap tells a file that grew while it was read.
    std::string content(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.why = std::strerror(errno);
            return;
        }
        // Zero means end of file, so a file that shrank since fstat is returned at its shorter
        // length.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // With maxBytes 4 the buffer holds 5 bytes: a 4-byte file ends with got at 4 and passes, while
    // a fifth byte makes got 5 and is refused.
    if (got > maxBytes) {
        result.why = largerThan(maxBytes);
        return;
    }
    content.resize(got);
    result.content = std::move(content);
    result.state   = SmallFile::State::Read;
}

} // namespace

SmallFile readSmallFile(const std::string& path, std::size_t maxBytes) {
    SmallFile result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.why = std::strerror(errno);
        if (errno != ENOENT && errno != ENOTDIR) result.state = SmallFile::State::Unreadable;
        return result;
    }
    result.state = SmallFile::State::Unreadable;
    readOpen(fd, maxBytes, result);
    ::close(fd);
    return result;
}
