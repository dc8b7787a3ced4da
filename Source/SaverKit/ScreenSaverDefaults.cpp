// ScreenSaverDefaults: the per-module settings file (see ScreenSaverDefaults.h).
#include "ScreenSaverDefaults.h"

#include "AtomicFile.h"
#include "Diagnostics.h"
#include "SmallFile.h"

#include <algorithm>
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

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80; // inside a UTF-8 character
}

// Messages stay on one line whatever a name holds.
std::string printable(std::string_view text) {
    constexpr std::size_t shown = 64;
    std::size_t           cut   = std::min(text.size(), shown);
    while (cut < text.size() && cut > 0 && isContinuation(text[cut]))
        --cut;
    std::string out(text.substr(0, cut));
    for (char& c : out)
        if (isControl(c)) c = '?';
    return cut < text.size() ? out + "..." : out;
}

// A path as messages show it: quoted, on one line, and short enough to read whatever its length
// (its start and its end, which holds the file's name).
std::string named(const fs::path& path) {
    constexpr std::size_t head = 40, tail = 80;
    std::string           text = path.string();
    if (text.size() > head + tail + 3) {
        std::size_t to = head, from = text.size() - tail;
        while (to > 0 && isContinuation(text[to]))
            --to;
        while (from < text.size() && isContinuation(text[from]))
            ++from;
        text = text.substr(0, to) + "..." + text.substr(from);
    }
    for (char& c : text)
        if (isControl(c)) c = '?';
    return "'" + text + "'";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Why `key` cannot name a setting; empty when it can.
std::string keyProblem(std::string_view key) {
    if (key.empty()) return "it is empty";
    if (key.size() > ScreenSaverDefaults::maxKeyBytes)
        return "longer than " + std::to_string(ScreenSaverDefaults::maxKeyBytes) + " bytes";
    if (key.front() == '#') return "a leading '#' makes a comment";
    if (isBlank(key.front()) || isBlank(key.back())) return "blanks around it";
    if (key.find('=') != std::string_view::npos) return "it holds '='";
    for (const char c : key)
        if (isControl(c)) return "it holds a control character";
    return {};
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
    const SmallFile file = readSmallFile(path, ScreenSaverDefaults::maxFileBytes);
    if (file.state == SmallFile::State::Missing) return FileState::Missing;
    if (file.state == SmallFile::State::Unreadable) {
        why = file.why;
        return FileState::Broken;
    }
    std::string_view rest(file.content);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3); // a UTF-8 byte-order mark
    int lineNumber = 0;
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

// What stopped a replacement, in the words of its step.
std::string saveProblem(const AtomicFile& file) {
    switch (file.failedAt()) {
    case AtomicFile::Step::Create:
        return "cannot create a file in " + named(file.folder()) + ": " + file.reason();
    case AtomicFile::Step::Write:
        return "cannot write " + named(file.temporary()) + ": " + file.reason();
    case AtomicFile::Step::Target:
    case AtomicFile::Step::Replace:
    case AtomicFile::Step::None:
        break;
    }
    return "cannot replace " + named(file.target()) + ": " + file.reason();
}

// A hard link to `from` named `to`, made under a temporary name and renamed over `to`.
bool linkOver(const std::string& from, const fs::path& to) {
    std::string name = (to.parent_path() / AtomicFile::temporaryPrefix(to.string())).string() +
                       std::string(AtomicFile::temporarySuffixLength, 'X');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // a free name; the lock keeps it ours
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(from.c_str(), name.c_str()) != 0) return false;
    const bool renamed = ::rename(name.c_str(), to.c_str()) == 0;
    ::unlink(name.c_str()); // left when `to` was already this very file
    return renamed;
}

// The bytes of `from` copied into a new file renamed over `to`.
bool copyOver(const std::string& from, const fs::path& to, std::string& why) {
    const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat       info {};
    const mode_t      mode = ::fstat(source, &info) == 0 ? info.st_mode : 0600;
    AtomicFile        copy(to.string(), mode, AtomicFile::Follow::None);
    bool              copied = !copy.failed();
    std::vector<char> buffer(64 * 1024);
    while (copied) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = copy.write({buffer.data(), static_cast<std::size_t>(n)});
    }
    ::close(source);
    if (copied && copy.commit()) return true;
    if (why.empty()) why = copy.reason();
    return false;
}

// Keeps the content of `from` (a regular file, its links already followed) as `to` before
// `from` is replaced: a hard link where the kernel allows one, else a copy of the bytes. Both
// are renamed over `to`, so a link there is replaced, never followed (it may lead anywhere).
// False with `why` when no copy could be kept.
bool keepCopy(const std::string& from, const fs::path& to, std::string& why) {
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
        why = S_ISDIR(there.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    return linkOver(from, to) || copyOver(from, to, why);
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

// Temporary files of saves that were killed midway. Only called with the lock held, when no
// other save is writing one; the prefix is one no user file would have.
void removeLeftovers(const fs::path& settingsFile) {
    const fs::path    dir    = settingsFile.parent_path();
    const std::string prefix = AtomicFile::temporaryPrefix(settingsFile.string());
    std::error_code   error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() != prefix.size() + AtomicFile::temporarySuffixLength ||
            file.compare(0, prefix.size(), prefix) != 0)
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
        const bool  found = ::stat(file_.c_str(), &info) == 0;
        if (!found) // nothing there to keep (a name too long, a folder that cannot be read)
            warn("ignoring settings file " + named(file_) + " (" + why + ")");
        else if (!S_ISREG(info.st_mode))
            warn("ignoring settings file " + named(file_) + " (" + why +
                 "); settings cannot be saved until it is a file");
        else
            warn("ignoring settings file " + named(file_) + " (" + why +
                 "); it is left as it is until the settings are saved, then kept as " +
                 named(file_.filename().string() + ".corrupt") + " beside it");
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
    if (const std::string why = keyProblem(key); !why.empty()) {
        warn("refusing the settings key '" + printable(key) + "' (" + why + ")");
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

void ScreenSaverDefaults::setDouble(double value, std::string_view key) {
    set(key, Value{Value::Type::Float, 0, value});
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
    // stays, the file it ends at is replaced, keeping its mode; new settings stay private.
    AtomicFile replacement(file_.string(), 0600);
    if (replacement.failed()) return fail(saveProblem(replacement));
    removeLeftovers(replacement.target());
    removeLeftovers(file_.string() + ".corrupt");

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

    if (!replacement.write(text)) return fail(saveProblem(replacement));
    if (state == FileState::Broken) {
        // Reading it said so already, and that the old content would be kept; a save that
        // cannot keep it does not destroy it.
        const fs::path copy = file_.string() + ".corrupt";
        std::string    whyNot;
        if (!replacement.targetExists())
            return fail("cannot read " + named(file_) + " (" + broken + "); nothing was changed");
        if (!keepCopy(replacement.target(), copy, whyNot))
            return fail("the unreadable settings file " + named(file_) + " (" + broken +
                        ") cannot be kept as " + named(copy) + " (" + whyNot +
                        "); nothing was changed");
        if (!reportedBroken_)
            warn("replacing the unreadable settings file " + named(file_) +
                 "; its old content is in " + named(copy));
    }
    if (!replacement.commit()) return fail(saveProblem(replacement));
    // Saved means the next start reads these settings.
    const SmallFile check = readSmallFile(file_, maxFileBytes);
    if (check.state != SmallFile::State::Read || check.content != text)
        return fail("the settings were written to " + named(replacement.target()) +
                    " but cannot be read back (" +
                    (check.state == SmallFile::State::Read ? "it changed" : check.why) + ")");
    values_ = std::move(merged);
    dirty_.clear();
    reportedBroken_ = false;
    return true;
}
