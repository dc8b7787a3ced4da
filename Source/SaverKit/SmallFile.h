// SmallFile: the one reader for the small files SaverKit reads whole (a module's settings, a
// bundle's information file and strings tables). Owns nothing beyond the call.
#pragma once

#include <cstddef>
#include <string>

struct SmallFile {
    enum class State {
        Read,       // `content` holds the whole file
        Missing,    // nothing of that name (or a folder on the way is not one)
        Unreadable, // `why` says what stands in the way
    };
    State       state = State::Missing;
    std::string content; // empty unless Read
    std::string why;     // one phrase unless Read: "Permission denied", "a folder", ...
};

// Reads the regular file `path` whole when it holds at most `maxBytes`. Opened without waiting,
// so a FIFO in the file's place cannot hang the caller, and never read past the cap, so a file
// that grows while it is read is refused rather than read without end.
SmallFile readSmallFile(const std::string& path, std::size_t maxBytes);
