// AtomicFile: replaces the file a path finally names, whole or not at all. Callers say "replace
// this path"; everything else is in here:
//   - links on the way are followed (relative ones from their own folder): the link stays, the
//     file it ends at is replaced (with Follow::None the name itself is, a link there included);
//   - the new content goes into a temporary file "<folder>/.<name>.tmp-XXXXXX" beside the target,
//     is flushed, renamed over the target, and the folder is flushed too. Until commit() succeeds
//     the target is as it was; a temporary file not committed is removed when the object goes;
//   - the new file keeps the replaced one's permissions and owner (a new one takes the mode
//     given), always with read and write for its owner, so that what is written can be read back.
// Only a regular file (or nothing yet) is replaced: a folder, a device or a FIFO at the target is
// refused. The object owns its temporary file; the target belongs to the caller's user.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`, going on after interruptions; false with errno set (EIO when
// the descriptor takes nothing) when it cannot.
bool writeWhole(int fd, std::string_view bytes);

class AtomicFile {
public:
    enum class Follow { Links, None };
    // Where a failure happened: each step has its own wording in messages.
    enum class Step { None, Target, Create, Write, Replace };

    // Resolves the target now; creates nothing until the first write().
    AtomicFile(std::string path, mode_t newFileMode, Follow follow = Follow::Links);
    ~AtomicFile();

    AtomicFile(const AtomicFile&)            = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file that will be replaced, and its folder; whether it exists now.
    const std::string& target() const { return target_; }
    const std::string& folder() const { return folder_; }
    bool               targetExists() const { return targetExists_; }
    const std::string& temporary() const { return temporary_; } // empty until created

    // Appends `bytes` to the new content, creating the temporary file first.
    bool write(std::string_view bytes);
    // Flushes the new content and renames it over the target. Once only.
    bool commit();

    bool        failed() const { return failedAt_ != Step::None; }
    Step        failedAt() const { return failedAt_; }
    int         error() const { return error_; } // errno of the failure
    std::string reason() const;                  // the failure in words, one phrase

    // ".<name>.tmp-": every temporary file for `target` is this and temporarySuffixLength
    // characters, so that those of a killed writer can be told from the user's own files.
    static std::string           temporaryPrefix(std::string_view target);
    static constexpr std::size_t temporarySuffixLength = 6;
    static constexpr int         maxLinks              = 40; // the kernel's own limit

private:
    bool resolve(std::string path, Follow follow);
    bool create();
    bool fail(Step step, int error, std::string reason = {});

    std::string target_, folder_, temporary_;
    mode_t      mode_         = 0600;
    uid_t       owner_        = 0;
    gid_t       group_        = 0;
    bool        targetExists_ = false;
    int         fd_           = -1;
    bool        committed_    = false;
    Step        failedAt_     = Step::None;
    int         error_        = 0;
    std::string reason_; // when the failure is no errno's
};
