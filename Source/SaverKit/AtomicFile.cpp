// AtomicFile: links followed, temporary file, flush, rename, flush the folder (see AtomicFile.h).
#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Works on the text alone and never asks the file system: "a.txt" gives ".", "/a.txt" gives "/",
// "/x/a.txt" gives "/x". The result is never empty for these, so it can be opened and can stand
// before another name.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

bool writeWhole(int fd, std::string_view bytes) {
    // A write may take only part of what it is offered: if 4 of 10 bytes go, the next pass starts
    // at byte 4. Empty input returns true without a call.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and callers report errno, so a value is supplied here.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string AtomicFile::temporaryPrefix(std::string_view target) {
    return "." + nameOf(target) + ".tmp-";
}

AtomicFile::AtomicFile(std::string path, mode_t newFileMode, Follow follow) {
    // Only the permission bits are kept, and the owner can always read and write: 0444 becomes
    // 0644.
    mode_ = (newFileMode & 0777) | S_IRUSR | S_IWUSR;
    resolve(std::move(path), follow);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    // After a commit the temporary name has been renamed away, so it must not be unlinked:
    // something else could bear it by then.
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

bool AtomicFile::fail(Step step, int error, std::string reason) {
    // The first failure is the one kept. The result is always false, so callers can return
    // fail(...) directly.
    if (failedAt_ == Step::None) {
        failedAt_ = step;
        error_    = error;
        reason_   = std::move(reason);
    }
    return false;
}

// Follows `path` through links to the name they end at, and looks at what is there.
bool AtomicFile::resolve(std::string path, Follow follow) {
    if (path.empty()) return fail(Step::Target, ENOENT, "empty file name");
    struct stat st {};
    bool        exists = false;
    for (int links = 0;; ++links) {
        // lstat looks at the link itself, where stat would skip to its end. A missing name is no
        // failure: it is a file still to be made, perhaps at the end of a dangling link.
        exists = ::lstat(path.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) return fail(Step::Target, errno);
        if (!exists || !S_ISLNK(st.st_mode) || follow == Follow::None) break;
        // Forty links are followed and one more is refused, which also ends a cycle of links.
        if (links == maxLinks) return fail(Step::Target, ELOOP);
        // Some file systems report size 0 for a link, hence the 4096. The extra byte reveals
        // truncation: readlink cuts silently, so a completely filled buffer means the text may be
        // longer.
        std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t     n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return fail(Step::Target, errno);
        if (static_cast<std::size_t>(n) >= text.size())
            return fail(Step::Target, EAGAIN, "the link changed while it was read");
        std::string next(text.data(), static_cast<std::size_t>(n));
        if (next.empty()) return fail(Step::Target, ENOENT, "an empty symbolic link");
        // A link "c" at "/a/b" means "/a/c". When the path has no slash, the link text is already
        // relative to the working directory.
        if (next.front() != '/' && path.find('/') != std::string::npos)
            next = folderOf(path) + "/" + next;
        path = std::move(next);
    }
    // Set before the checks below, so a refused target still has its name and folder for messages.
    target_ = std::move(path);
    folder_ = folderOf(target_);
    if (exists && S_ISDIR(st.st_mode)) return fail(Step::Target, EISDIR, "it is a folder");
    const bool replaceable = S_ISREG(st.st_mode) || (follow == Follow::None && S_ISLNK(st.st_mode));
    if (exists && !replaceable) return fail(Step::Target, EINVAL, "it is not a regular file");
    // With Follow::None a link at the target counts as not existing here, so neither its mode nor
    // its owner is taken over.
    targetExists_ = exists && S_ISREG(st.st_mode);
    if (targetExists_) {
        mode_  = (st.st_mode & 0777) | S_IRUSR | S_IWUSR; // set-id bits are not the content's
        owner_ = st.st_uid;
        group_ = st.st_gid;
    }
    return true;
}

bool AtomicFile::create() {
    // The same folder keeps the later rename within one file system. mkostemp overwrites the X's
    // in place, so temporary_ then holds the real name.
    temporary_ = folder_ + "/" + temporaryPrefix(target_) + std::string(temporarySuffixLength, 'X');
    fd_        = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        // Nothing was created, so the destructor must find no name to unlink.
        temporary_.clear();
        return fail(Step::Create, error);
    }
    // A file replaced by root for its user stays the user's, so the user can read it; others
    // cannot give a file away, and their replacement is theirs anyway.
    if (targetExists_ && (owner_ != ::geteuid() || group_ != ::getegid()))
        (void)!::fchown(fd_, owner_, group_);
    // mkostemp creates the file with mode 0600, and fchmod, unlike a mode given to open, is not
    // cut by the umask.
    if (::fchmod(fd_, mode_) != 0) return fail(Step::Write, errno);
    return true;
}

bool AtomicFile::write(std::string_view bytes) {
    if (failed() || committed_) return false;
    if (fd_ < 0 && !create()) return false;
    if (!writeWhole(fd_, bytes)) return fail(Step::Write, errno);
    return true;
}

bool AtomicFile::commit() {
    if (failed() || committed_) return false;
    if (fd_ < 0 && !create()) return false; // empty content
    const bool flushed = ::fsync(fd_) == 0;
    // Saved before close, which can overwrite errno.
    const int  error   = errno;
    const int  closed  = ::close(fd_);
    // Cleared whatever close returned, so the destructor cannot close a descriptor number that may
    // already be in use elsewhere.
    fd_                = -1;
    if (!flushed) return fail(Step::Write, error);
    if (closed != 0) return fail(Step::Write, errno);
    // This comes after the flush, so that a crash cannot leave the target's name on content that
    // never reached the disk.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(Step::Replace, errno);
    committed_ = true;
    // The rename itself must reach the disk too.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::string AtomicFile::reason() const {
    if (!reason_.empty()) return reason_;
    // mkstemp says ENOENT in a folder that exists but takes no files (/proc/<pid>, say).
    struct stat st {};
    if (failedAt_ == Step::Create && error_ == ENOENT && ::stat(folder_.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        return "its folder takes no new files";
    return std::strerror(error_);
}
