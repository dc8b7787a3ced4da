// ScreenSaverDefaults: the per-module settings file (see ScreenSaverDefaults.h).
#include "ScreenSaverDefaults.h"

#include "AtomicFile.h"
#include "Diagnostics.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Values = std::map<std::string, ScreenSaverDefaults::Value, std::less<>>;

void warn(const std::string& text) {
    diagnostics::report(text);
}

// Messages stay on one line whatever a name holds.
std::string printable(std::string_view text) {
    std::string out(text.substr(0, 64));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string named(const fs::path& path) {
    return "'" + path.string() + "'";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Absolute paths only: a relative XDG_CONFIG_HOME or HOME is to be ignored.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> passwdHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0 || size > 1 << 20) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd            entry{};
    passwd*           found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

// A number in the C locale. Integers have neither a point nor an exponent nor a name.
bool parseNumber(std::string_view text, ScreenSaverDefaults::Value& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last  = text.data() + text.size();

    long integer            = 0;
    auto [intEnd, intError] = std::from_chars(first, last, integer);
    if (intEnd == last && intError == std::errc::result_out_of_range) {
        integer  = text.front() == '-' ? std::numeric_limits<long>::min()
                                       : std::numeric_limits<long>::max();
        intError = std::errc{};
    }
    if (intEnd == last && intError == std::errc{}) {
        out = {ScreenSaverDefaults::Value::Type::Integer, integer, 0.0};
        return true;
    }

    double real               = 0.0;
    auto [realEnd, realError] = std::from_chars(first, last, real);
    if (realEnd != last) return false;
    if (realError == std::errc::result_out_of_range) {
        // Overflow reads as an infinity, underflow as zero; the exponent's sign tells which.
        const std::size_t e        = text.find_first_of("eE");
        const bool        negative = text.front() == '-';
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        real            = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) real = -real;
    } else if (realError != std::errc{}) {
        return false;
    }
    out = {ScreenSaverDefaults::Value::Type::Float, 0, real};
    return true;
}

std::string formatValue(const ScreenSaverDefaults::Value& value) {
    char buffer[64];
    if (value.type == ScreenSaverDefaults::Value::Type::Integer) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.integer);
        return std::string(buffer, error == std::errc{} ? end : buffer);
    }
    if (std::isnan(value.real)) return "nan";
    if (std::isinf(value.real)) return value.real < 0 ? "-inf" : "inf";
    // Floats are stored at float precision: the shortest text that reads back the same float.
    const float single  = static_cast<float>(value.real);
    const bool  isFloat = static_cast<double>(single) == value.real;
    auto [end, error]   = isFloat ? std::to_chars(buffer, buffer + sizeof buffer, single)
                                  : std::to_chars(buffer, buffer + sizeof buffer, value.real);
    std::string text(buffer, error == std::errc{} ? end : buffer);
    if (text.find_first_of(".en") == std::string::npos) text += ".0"; // keeps it a float
    return text;
}

enum class FileState { Missing, Read, Broken };

// Reads `path` into `out`. On Broken, `why` says what is wrong; `out` is then empty.
FileState readFile(const fs::path& path, Values& out, std::string& why) {
    out.clear();
    // Non-blocking, so that a FIFO put in the file's place cannot hang the saver.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileState::Missing;
        why = std::strerror(errno);
        return FileState::Broken;
    }
    struct stat info {};
    std::string content;
    FileState   state = FileState::Read;
    if (fstat(fd, &info) != 0) {
        why   = std::strerror(errno);
        state = FileState::Broken;
    } else if (!S_ISREG(info.st_mode)) {
        why   = S_ISDIR(info.st_mode) ? "a folder" : "not a regular file";
        state = FileState::Broken;
    } else if (static_cast<unsigned long long>(info.st_size) > ScreenSaverDefaults::maxFileBytes) {
        why   = "larger than " + std::to_string(ScreenSaverDefaults::maxFileBytes) + " bytes";
        state = FileState::Broken;
    } else {
        // Read at most one byte past the cap: the file may grow while we read.
        content.resize(ScreenSaverDefaults::maxFileBytes + 1);
        std::size_t got = 0;
        while (got < content.size()) {
            const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why   = std::strerror(errno);
                state = FileState::Broken;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        content.resize(got);
        if (state == FileState::Read && got > ScreenSaverDefaults::maxFileBytes) {
            why   = "larger than " + std::to_string(ScreenSaverDefaults::maxFileBytes) + " bytes";
            state = FileState::Broken;
        }
    }
    ::close(fd);
    if (state == FileState::Broken) return state;

    std::string_view rest(content);
    int              lineNumber = 0;
    while (!rest.empty()) {
        ++lineNumber;
        const std::size_t newline = rest.find('\n');
        std::string_view  line    = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.size() > ScreenSaverDefaults::maxLineBytes) {
            why = where + "longer than " + std::to_string(ScreenSaverDefaults::maxLineBytes) +
                  " bytes";
            break;
        }
        if (line.find('\0') != std::string_view::npos) {
            why = where + "binary data";
            break;
        }
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            why = where + "no '='";
            break;
        }
        const std::string_view key = trim(line.substr(0, equals));
        if (key.empty()) {
            why = where + "no key";
            break;
        }
        ScreenSaverDefaults::Value value;
        if (!parseNumber(trim(line.substr(equals + 1)), value)) {
            why = where + "the value of '" + std::string(key) + "' is not a number";
            break;
        }
        out.insert_or_assign(std::string(key), value);
    }
    if (!why.empty()) {
        out.clear();
        return FileState::Broken;
    }
    return FileState::Read;
}

// mkdir -p with mode 0700 for what it creates.
bool makeDirectories(const fs::path& dir, std::string& why) {
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + named(partial) + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = named(dir) + " is not a folder";
        return false;
    }
    return true;
}

// Keeps the bytes of a file about to be replaced: a hard link, else a copy.
bool keepCopy(const fs::path& from, const fs::path& to) {
    ::unlink(to.c_str());
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// An advisory lock (flock) on a file of its own, held for the object's life. A save takes
// milliseconds: a lock held for seconds belongs to a stuck program, and waiting for it forever
// would hang this one, so it gives up after lockWaitMilliseconds.
class Lock {
public:
    static constexpr int lockWaitMilliseconds = 5000;

    Lock(const std::string& path, std::string& why) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0) {
            why = "cannot open the lock file " + named(path) + ": " + std::strerror(errno);
            return;
        }
        for (int waited = 0;; waited += 10) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= lockWaitMilliseconds) break;
            ::usleep(10 * 1000);
        }
        why = errno == EWOULDBLOCK ? "another program has held " + named(path) + " for " +
                                         std::to_string(lockWaitMilliseconds / 1000) + " seconds"
                                   : "cannot lock " + named(path) + ": " + std::strerror(errno);
    }
    ~Lock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    Lock(const Lock&)            = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return held_; }

private:
    int  fd_   = -1;
    bool held_ = false;
};

// A save writes ".<name>.tmp-XXXXXX" beside the file, then renames it over the file.
std::string temporaryPrefix(const fs::path& file) {
    return "." + file.filename().string() + ".tmp-";
}

// Temporary files of saves that were killed midway. Only called with the lock held, when no
// other save is writing one; the prefix is one no user file would have.
void removeLeftovers(const fs::path& settingsFile) {
    const fs::path    dir    = settingsFile.parent_path();
    const std::string prefix = temporaryPrefix(settingsFile);
    std::error_code   error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() != prefix.size() + 6 || file.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(entry.path().c_str());
    }
}

} // namespace

bool ScreenSaverDefaults::isValidModuleName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<fs::path> ScreenSaverDefaults::configDirectory() {
    if (auto xdg = absoluteEnv("XDG_CONFIG_HOME")) return *xdg / "saverkit";
    if (auto home = absoluteEnv("HOME")) return *home / ".config" / "saverkit";
    if (auto home = passwdHome()) return *home / ".config" / "saverkit";
    return std::nullopt;
}

ScreenSaverDefaults ScreenSaverDefaults::defaultsForModuleWithName(std::string_view moduleName) {
    if (!isValidModuleName(moduleName)) {
        warn("module name '" + printable(moduleName) +
             "' cannot name a settings file; settings will not be kept");
        ScreenSaverDefaults defaults;
        defaults.persistent_ = true; // so that synchronize() reports the failure
        return defaults;
    }
    const auto dir = configDirectory();
    if (!dir) {
        warn("no home folder found; settings will not be kept");
        ScreenSaverDefaults defaults;
        defaults.persistent_ = true;
        return defaults;
    }
    return ScreenSaverDefaults(*dir / (std::string(moduleName) + ".conf"));
}

ScreenSaverDefaults ScreenSaverDefaults::inMemory() {
    return ScreenSaverDefaults();
}

ScreenSaverDefaults::ScreenSaverDefaults(fs::path file)
    : file_(std::move(file)), persistent_(true) {
    std::string why;
    if (readFile(file_, values_, why) == FileState::Broken) {
        struct stat info {};
        if (::stat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            warn("ignoring settings file " + named(file_) + " (" + why +
                 "); settings cannot be saved until it is a file");
        else
            warn("ignoring settings file " + named(file_) + " (" + why +
                 "); it is left as it is until the settings are saved, then kept as " +
                 named(file_.string() + ".corrupt"));
        reportedBroken_ = true;
    }
}

std::optional<ScreenSaverDefaults::Value>
ScreenSaverDefaults::objectForKey(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

long ScreenSaverDefaults::integerForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (value->type == Value::Type::Integer) return value->integer;
    const double real = std::trunc(value->real);
    if (std::isnan(real)) return 0;
    // Bounds as doubles: 2^63 is exact, LONG_MAX is not.
    constexpr double limit = 9223372036854775808.0;
    if (real >= limit) return std::numeric_limits<long>::max();
    if (real < -limit) return std::numeric_limits<long>::min();
    return static_cast<long>(real);
}

float ScreenSaverDefaults::floatForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    if (!value) return 0.0f;
    const double real =
        value->type == Value::Type::Integer ? static_cast<double>(value->integer) : value->real;
    constexpr double largest = std::numeric_limits<float>::max();
    // Converting a double beyond float's range is undefined; name the infinity instead.
    if (real > largest) return std::numeric_limits<float>::infinity();
    if (real < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(real);
}

bool ScreenSaverDefaults::set(std::string_view key, const Value& value) {
    bool ok = !key.empty() && key.size() <= maxKeyBytes && key.front() != '#' &&
              !isBlank(key.front()) && !isBlank(key.back());
    for (const char c : key)
        if (c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ok = false;
    if (!ok) {
        warn("refusing the settings key '" + printable(key) + "'");
        return false;
    }
    values_.insert_or_assign(std::string(key), value);
    dirty_.insert(std::string(key));
    return true;
}

void ScreenSaverDefaults::setInteger(long value, std::string_view key) {
    set(key, Value{Value::Type::Integer, value, 0.0});
}

void ScreenSaverDefaults::setFloat(float value, std::string_view key) {
    set(key, Value{Value::Type::Float, 0, static_cast<double>(value)});
}

void ScreenSaverDefaults::removeObjectForKey(std::string_view key) {
    const auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    dirty_.insert(std::string(key));
}

bool ScreenSaverDefaults::synchronize() {
    lastError_.clear();
    if (!persistent_) return true;
    const auto fail = [this](const std::string& why) {
        lastError_ = why;
        warn("settings not saved: " + why);
        return false;
    };
    if (file_.empty()) return fail("there is no settings file for this module");
    const fs::path dir = file_.parent_path();
    std::string    why;
    if (!makeDirectories(dir, why)) return fail(why);
    // Only a settings file is ours to replace; a folder or a device in its place is not.
    struct stat target {};
    const bool  exists = ::stat(file_.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return fail(named(file_) + (S_ISDIR(target.st_mode) ? " is a folder" : " is not a file") +
                    ", not a settings file; nothing was changed");

    // Savers of the same module (several screens, a settings tool) save one at a time: each
    // re-reads and merges under the lock, so none loses another's keys.
    const Lock lock(file_.string() + ".lock", why);
    if (!lock.held()) return fail(why);
    // A settings file that is a link (a dotfiles folder, say) is written through: the link
    // stays, its target is replaced in the target's own folder, keeping the target's mode.
    std::error_code linkError;
    fs::path        written = file_;
    if (exists && fs::is_symlink(file_, linkError)) {
        fs::path resolved = fs::canonical(file_, linkError);
        if (!linkError) written = std::move(resolved);
    }
    removeLeftovers(written);

    // What the file holds now, with this object's changes on top.
    Values          merged;
    std::string     broken;
    const FileState state = readFile(file_, merged, broken);
    for (const auto& key : dirty_) {
        const auto ours = values_.find(key);
        if (ours == values_.end())
            merged.erase(key);
        else
            merged.insert_or_assign(key, ours->second);
    }

    std::string text = "# SaverKit settings; one 'key = number' a line. Numbers with a point are "
                       "floats.\n";
    for (const auto& [key, value] : merged)
        text += key + " = " + formatValue(value) + "\n";
    // A file the next read would refuse would lose every setting at the next start.
    if (text.size() > maxFileBytes)
        return fail("the settings would take " + std::to_string(text.size()) +
                    " bytes, more than the " + std::to_string(maxFileBytes) +
                    " a settings file may hold; the old file is kept");

    AtomicFile replacement(written.string(), temporaryPrefix(written));
    if (!replacement.created())
        return fail("cannot create a file in " + named(written.parent_path()) + ": " +
                    std::strerror(replacement.error()));
    const std::optional<mode_t> mode = exists ? std::optional<mode_t>(target.st_mode & 07777)
                                              : std::nullopt; // new settings stay private
    if (!replacement.write(text, mode))
        return fail("cannot write " + named(replacement.temporary()) + ": " +
                    std::strerror(replacement.error()));
    if (state == FileState::Broken) {
        // Reading it said so already, and that the old content would be kept.
        const fs::path copy = file_.string() + ".corrupt";
        if (!keepCopy(file_, copy))
            warn("replacing the unreadable settings file " + named(file_) + " (" + broken + ")");
        else if (!reportedBroken_)
            warn("replacing the unreadable settings file " + named(file_) +
                 "; its old content is in " + named(copy));
    }
    if (!replacement.commit())
        return fail("cannot replace " + named(written) + ": " + std::strerror(replacement.error()));
    values_ = std::move(merged);
    dirty_.clear();
    reportedBroken_ = false;
    return true;
}
