// ScreenSaverDefaults: a saver module's stored preferences, one small text file per module
// (bundle identifier) that the saver reads at start and writes when the user accepts its
// settings. An object holds the values in memory; synchronize() writes them out. Each object
// owns its values; the file belongs to the user.
//
// Location: $XDG_CONFIG_HOME/saverkit/<module>.conf, else $HOME/.config/saverkit/<module>.conf,
// else the passwd entry's home directory + /.config/saverkit/<module>.conf. Relative values of
// XDG_CONFIG_HOME and HOME are ignored, as the XDG rules say.
//
// Format, one entry a line, sorted by key, '#' starts a comment line:
//     Camera X = 15.0
//     Rings = 8
// A value with a decimal point, an exponent, "inf" or "nan" is a float, one without is an
// integer. Numbers are read and written in the C locale whatever the process locale is. A UTF-8
// byte-order mark at the start (some editors write one) is read past.
//
// Reading never fails loudly: a missing file is empty; a file that cannot be read, is not a
// regular file, is larger than maxFileBytes, has a line longer than maxLineBytes or a line that
// is not `key = number` reads as empty with one line on stderr and is left as it is. It is
// replaced only by the next successful synchronize(), which first keeps its content as
// <module>.conf.corrupt (a real file beside the settings file's name, whatever links lead
// elsewhere); a save that cannot keep that copy changes nothing and says why.
//
// Saving: every synchronize() takes an advisory lock (flock) on <module>.conf.lock beside the
// file, re-reads the file under it and applies only this object's changes, so savers of the same
// module never lose each other's keys. A save whose file would be larger than a read accepts is
// refused (the old file stays); temporary files of saves killed midway are removed. A saved file
// is always readable and writable by its owner (whatever mode it had), and a save reports
// success only once the file reads back as written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class ScreenSaverDefaults {
public:
    struct Value {
        enum class Type { Integer, Float };
        Type   type    = Type::Integer;
        long   integer = 0;   // when Integer
        double real    = 0.0; // when Float
    };

    // The stored defaults of a module, loaded now. A module name that cannot name a file (empty,
    // a '/', a leading '.', odd characters) or a machine without any home gives an empty object
    // whose synchronize() fails, with one line on stderr.
    static ScreenSaverDefaults defaultsForModuleWithName(std::string_view moduleName);

    // Defaults kept in memory only (overrides for one run): synchronize() writes nothing.
    static ScreenSaverDefaults inMemory();

    // Loads `file` (see the reading rules above).
    explicit ScreenSaverDefaults(std::filesystem::path file);

    // The settings folder (…/saverkit), or nothing when no home can be found.
    static std::optional<std::filesystem::path> configDirectory();
    // Whether `moduleName` may name a settings file.
    static bool isValidModuleName(std::string_view moduleName);

    // The value under `key`, or nothing when absent.
    std::optional<Value> objectForKey(std::string_view key) const;
    // 0 when absent; a float truncates toward zero (15.7 gives 15), NaN gives 0, and values
    // beyond long's range give its limits.
    long integerForKey(std::string_view key) const;
    // 0 when absent; an integer converts; a double beyond float's range gives an infinity.
    float floatForKey(std::string_view key) const;

    // A key must be non-empty, at most maxKeyBytes, free of '=', control characters and
    // surrounding blanks, and must not start with '#'; other keys are refused with one line on
    // stderr saying why, and nothing changes.
    void setInteger(long value, std::string_view key);
    void setFloat(float value, std::string_view key);
    // A float value kept at double precision: for in-memory defaults that are never written as
    // floats (a host's overrides), so that they read back exactly.
    void setDouble(double value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Writes the file atomically under the lock: a temporary file in the same folder, flushed
    // and fsync'ed, then renamed over the old one. The keys set or removed through this object
    // are applied to what the file holds now, so keys this object does not know are kept.
    // Creates the folder (mode 0700) when needed. False, with one line on stderr (and in
    // lastError()) and the old file untouched, when anything fails: no folder, a folder where the
    // file belongs, a lock held by another program for seconds, a file past maxFileBytes, a full
    // disk. In-memory defaults return true and write nothing.
    bool synchronize();
    // Why the last synchronize() failed, in one line; empty after a success.
    const std::string& lastError() const { return lastError_; }

    const std::map<std::string, Value, std::less<>>& values() const { return values_; }
    // The file these defaults live in; empty for in-memory defaults or when none can be had.
    const std::filesystem::path& file() const { return file_; }
    bool                         isPersistent() const { return persistent_; }

    static constexpr std::size_t maxFileBytes = 64 * 1024;
    static constexpr std::size_t maxLineBytes = 1024;
    static constexpr std::size_t maxKeyBytes  = 256;

private:
    ScreenSaverDefaults() = default;
    bool set(std::string_view key, const Value& value);

    std::map<std::string, Value, std::less<>> values_;
    std::set<std::string, std::less<>>        dirty_; // keys set or removed since the last sync
    std::filesystem::path                     file_;
    std::string                               lastError_;
    bool                                      persistent_     = false;
    bool                                      reportedBroken_ = false; // said so when read
};
