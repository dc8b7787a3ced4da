// AtomicFile: a regular file replaced whole or not at all. The new content goes into a temporary
// file in the target's folder, is flushed to disk and renamed over the target, and the folder is
// flushed too; until commit() succeeds the target is as it was, and a temporary file that was
// not committed is removed when the object goes. Failures leave errno's value in error().
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`, going on after interruptions; false with errno set (EIO when
// the descriptor takes nothing) when it cannot.
bool writeWhole(int fd, std::string_view bytes);

class AtomicFile {
public:
    // Creates "<target's folder>/<temporaryName>XXXXXX"; false from created() when it could not.
    AtomicFile(std::string target, const std::string& temporaryName);
    ~AtomicFile(); // removes the temporary file unless it was committed

    AtomicFile(const AtomicFile&)            = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool created() const { return fd_ >= 0 || written_; }

    // The whole content, with `mode` as the file's permissions (none: the creator's 0600), flushed
    // and closed. Once only.
    bool write(std::string_view bytes, std::optional<mode_t> mode);

    // Renames the written file over the target.
    bool commit();

    const std::string& temporary() const { return temporary_; }
    const std::string& folder() const { return folder_; }
    int                error() const { return error_; }

private:
    std::string target_, folder_, temporary_;
    int         fd_        = -1;
    int         error_     = 0;
    bool        written_   = false;
    bool        committed_ = false;
};
