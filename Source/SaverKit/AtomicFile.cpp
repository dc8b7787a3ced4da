// AtomicFile: temporary file, flush, rename, flush the folder (see AtomicFile.h).
#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeWhole(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

AtomicFile::AtomicFile(std::string target, const std::string& temporaryName)
    : target_(std::move(target)) {
    const auto slash = target_.rfind('/');
    folder_    = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    temporary_ = folder_ + "/" + temporaryName + "XXXXXX";
    fd_        = ::mkstemp(temporary_.data());
    if (fd_ < 0) error_ = errno;
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if ((fd_ >= 0 || written_) && !committed_) ::unlink(temporary_.c_str());
}

bool AtomicFile::write(std::string_view bytes, std::optional<mode_t> mode) {
    if (fd_ < 0) return false;
    bool ok = (!mode || ::fchmod(fd_, *mode) == 0) && writeWhole(fd_, bytes) && ::fsync(fd_) == 0;
    error_  = ok ? 0 : errno;
    const int closed = ::close(fd_);
    if (closed != 0 && ok) ok = (error_ = errno, false);
    fd_      = -1;
    written_ = true; // the file exists until commit or destruction
    return ok;
}

bool AtomicFile::commit() {
    if (!written_ || error_ != 0) return false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return error_ = errno, false;
    committed_ = true;
    // The rename itself must reach the disk too.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
