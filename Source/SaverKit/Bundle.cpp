// Bundle: information file, resources and strings tables of a module folder (see Bundle.h).
#include "Bundle.h"

#include "Diagnostics.h"
#include "SmallFile.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace fs = std::filesystem;

namespace {

// The result is a view into the same characters, not a copy. Dropping '\r' lets files with CRLF
// line ends read like those with LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The codes come from four hex digits, so they stay at or below 0xFFFF and three bytes suffice.
// For example 0xE9 takes the middle branch and gives the bytes C3 A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A small cursor over a strings table that knows its line for messages.
class StringsParser {
public:
    // The text is not copied, so it must outlive the parser.
    explicit StringsParser(std::string_view text) : text_(text) {}

    // Each round reads one entry of the form "key" = "value"; with space and comments allowed
    // between the tokens. On failure, entries read before the bad one stay in `out`, so a caller
    // that wants all or nothing has to clear it.
    bool parse(std::map<std::string, std::string, std::less<>>& out, std::string* error) {
        while (skipSpaceAndComments()) {
            std::string key, value;
            if (!quoted(key) || !expect('=') || !quoted(value) || !expect(';')) {
                if (error) *error = "line " + std::to_string(line_) + ": " + problem_;
                return false;
            }
            // A key given twice keeps its last value.
            out.insert_or_assign(std::move(key), std::move(value));
        }
        // The loop ends both at the end of the text and at an unterminated comment; only problem_
        // tells the two apart.
        if (!problem_.empty()) {
            if (error) *error = "line " + std::to_string(line_) + ": " + problem_;
            return false;
        }
        return true;
    }

private:
    // True when a token follows.
    bool skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                // Stops at the newline without taking it, so the next round counts the line.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    problem_ = "unterminated comment";
                    return false;
                }
                // The jump to the end of the comment skips its newlines, so they are counted here
                // to keep later messages on the right line.
                for (std::size_t i = pos_; i < end; ++i)
                    if (text_[i] == '\n') ++line_;
                pos_ = end + 2;
            } else {
                return true;
            }
        }
        return false;
    }

    bool expect(char c) {
        // The order of the tests matters: only a true result from skipSpaceAndComments guarantees
        // that pos_ is inside the text.
        if (!skipSpaceAndComments() || text_[pos_] != c) {
            problem_ = std::string("expected '") + c + "'";
            return false;
        }
        ++pos_;
        return true;
    }

    // Appends the unescaped characters to `out` and leaves pos_ just after the closing quote. A
    // string may run over several lines; its newlines are kept and counted.
    bool quoted(std::string& out) {
        if (!skipSpaceAndComments() || text_[pos_] != '"') {
            problem_ = "expected a quoted string";
            return false;
        }
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'u': {
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    // Past the end '\0' stands in for the digit. It is no hex digit, so a cut-off
                    // escape fails like a malformed one.
                    const char h = pos_ < text_.size() ? text_[pos_++] : '\0';
                    const int  d = (h >= '0' && h <= '9')   ? h - '0'
                                   : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                   : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                            : -1;
                    if (d < 0) {
                        problem_ = "bad \\u escape";
                        return false;
                    }
                    // The digits 00e9 build up as 0, 0, 14 and then 14 * 16 + 9 = 233.
                    code = code * 16 + static_cast<unsigned>(d);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                problem_ = std::string("unknown escape \\") + e;
                return false;
            }
        }
        problem_ = "unterminated string";
        return false;
    }

    std::string_view text_;
    std::size_t      pos_  = 0;
    int              line_ = 1;
    std::string      problem_;
};

// "de_AT.UTF-8@euro" -> "de_AT"; "C" and "POSIX" say nothing about a language.
std::string languageOf(std::string_view locale) {
    // Without '.' or '@' the search gives npos, and substr then keeps the whole name.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    // The result becomes part of a folder name, so a '/' must not get through. Digits are refused
    // as well: "es_419" gives no language.
    for (const char c : locale)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
            return {}; // no path tricks through the environment
    return std::string(locale);
}

} // namespace

// Adds to `out` without clearing it first; `error` may be null and is written only on failure.
bool parseStringsTable(std::string_view text, std::map<std::string, std::string, std::less<>>& out,
                       std::string* error) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3); // a UTF-8 byte-order mark
    return StringsParser(text).parse(out, error);
}

// A failure leaves info_ empty but folder_ set, so resources can still be looked up. `error` may
// be null and is written only when the information file cannot be read or has a malformed line.
Bundle::Bundle(fs::path folder, std::string* error) : folder_(std::move(folder)) {
    if (folder_.empty()) return; // no folder: nothing to read, and never the working directory
    const SmallFile info = readSmallFile(folder_ / infoFileName, maxFileBytes);
    if (info.state != SmallFile::State::Read) {
        if (error) *error = (folder_ / infoFileName).string() + ": " + info.why;
        return;
    }
    std::string_view rest(info.content);
    int              lineNumber = 0;
    while (!rest.empty()) {
        ++lineNumber;
        const std::size_t newline = rest.find('\n');
        std::string_view  line    = trim(rest.substr(0, newline));
        // A last line without a newline takes all that remains, which ends the loop.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (line.empty() || line.front() == '#') continue;
        // Only the first '=' divides the line: "a = b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (error)
                *error = (folder_ / infoFileName).string() + ": line " +
                         std::to_string(lineNumber) + " has no '='";
            // One bad line drops the entries before it too, so that no caller works with half of
            // the file.
            info_.clear();
            return;
        }
        info_.insert_or_assign(std::string(trim(line.substr(0, equals))),
                               std::string(trim(line.substr(equals + 1))));
    }
}

// Finds the file of the loaded module that holds `address`, undoes indirect names for it, and
// opens the folder the file lies in. When the module is unknown the result is a bundle with an
// empty folder, whose lookups find nothing.
Bundle Bundle::containing(const void* address, std::string* error) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        if (error) *error = "the module that holds this code is unknown";
        return Bundle(fs::path());
    }
    // The main program may be named relative to a directory we have since left.
    std::error_code code;
    fs::path        object = fs::path(info.dli_fname).is_absolute()
                                 ? fs::path(info.dli_fname)
                                 : fs::read_symlink("/proc/self/exe", code);
    // A module the host loaded through the descriptor it checked is named by that descriptor,
    // whose link tells where the file is (with " (deleted)" once it was replaced on disk).
    static constexpr std::string_view descriptors = "/proc/self/fd/";
    if (object.native().compare(0, descriptors.size(), descriptors) == 0) {
        std::string                       where   = fs::read_symlink(object, code).string();
        static constexpr std::string_view deleted = " (deleted)";
        // The strict size test keeps the subtraction from wrapping around and makes sure a name is
        // left after the suffix is cut.
        if (where.size() > deleted.size() &&
            where.compare(where.size() - deleted.size(), deleted.size(), deleted) == 0)
            where.resize(where.size() - deleted.size());
        // If the link could not be read, `where` is empty and the descriptor's name is kept.
        if (!code) object = where;
    }
    // Links are resolved before the parent is taken, so a module reached through a link gets the
    // folder of the real file. The weak form accepts a path whose last parts no longer exist, as
    // with a module deleted since it was loaded.
    fs::path canonical = fs::weakly_canonical(object, code);
    if (!code) object = canonical;
    return Bundle(object.parent_path(), error);
}

// An absent key gives nullopt, while a key with nothing after its '=' gives an empty string.
std::optional<std::string> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const auto found = info_.find(key);
    if (found == info_.end()) return std::nullopt;
    return found->second;
}

// An absent identifier and an empty one both come back as "".
std::string Bundle::bundleIdentifier() const {
    return objectForInfoDictionaryKey("CFBundleIdentifier").value_or("");
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name,
                                                std::string_view type) const {
    if (folder_.empty()) return std::nullopt;
    // "icon" with type "png" gives "icon.png"; with an empty type the name is used as it is,
    // without a dot.
    const std::string file = std::string(name) + (type.empty() ? "" : "." + std::string(type));
    std::error_code   code;
    // An unlocalized file wins over every localized one. The overload with an error code makes a
    // missing or unreadable path count as false instead of throwing.
    if (fs::is_regular_file(resourcePath() / file, code)) return resourcePath() / file;
    for (const auto& language : preferredLanguages()) {
        const fs::path localized = resourcePath() / (language + ".lproj") / file;
        if (fs::is_regular_file(localized, code)) return localized;
    }
    return std::nullopt;
}

// Gives the languages to try, best first: "de_AT.UTF-8" yields de_AT, de, en. The list is never
// empty and ends in "en".
std::vector<std::string> Bundle::preferredLanguages() {
    std::string language;
    // The first variable that is not empty decides, even when it names no usable language:
    // LC_ALL=C with LANG=de_DE gives just "en".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            language = languageOf(value);
            break;
        }
    }
    std::vector<std::string> result;
    if (!language.empty()) {
        result.push_back(language);
        const std::size_t region = language.find_first_of("_-");
        if (region != std::string::npos) result.push_back(language.substr(0, region));
    }
    // "en_US" has already put "en" last by way of its region cut, so it is not added twice.
    if (result.empty() || result.back() != "en") result.emplace_back("en");
    return result;
}

// Reads each table at most once per language and returns a reference into the cache, even for a
// table that is missing or unusable.
const Bundle::Table& Bundle::stringsTable(const std::string& language,
                                          std::string_view   table) const {
    const std::string cacheKey = language + "/" + std::string(table);
    const auto        cached   = tables_.find(cacheKey);
    if (cached != tables_.end()) return cached->second;

    // The empty entry is made before the file is looked at, so a missing or bad table is
    // remembered as empty and a bad one is reported only once.
    Table&         strings = tables_[cacheKey];
    const fs::path path =
        resourcePath() / (language + ".lproj") / (std::string(table) + ".strings");
    std::error_code code;
    if (!fs::exists(path, code)) return strings;
    const SmallFile text = readSmallFile(path, maxFileBytes);
    // Holds the read error at first; a failing parse replaces it with its own message, so the
    // report below fits either case.
    std::string     why  = text.why;
    if (text.state != SmallFile::State::Read || !parseStringsTable(text.content, strings, &why)) {
        diagnostics::reportf("ignoring strings table '%s': %s", path.c_str(), why.c_str());
        // Parsing may have stored entries before it met the error.
        strings.clear();
    }
    return strings;
}

// The search goes key by key, not table by table: a key missing from de_AT is still looked for in
// de and then en. Only when none has it, or the bundle has no folder, is `value` returned.
std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
    if (!folder_.empty()) {
        for (const auto& language : preferredLanguages()) {
            const Table& strings = stringsTable(language, table);
            const auto   found   = strings.find(key);
            if (found != strings.end()) return found->second;
        }
    }
    return std::string(value);
}
