// Bundle: a saver module's folder as the host installs it — the module (.so), the information
// file "Info.conf" (`key = text` lines: CFBundleIdentifier, CFBundleVersion, NSPrincipalClass,
// CFBundleExecutable) and Resources/ with plain resources and per-language folders
// "<lang>.lproj/" holding strings tables ("<table>.strings", lines `"key" = "text";`).
// A Bundle owns what it has read; it reads strings tables on first use and keeps them.
//
// The language comes from LC_ALL, else LC_MESSAGES, else LANG (the first one set decides):
// "de_AT.UTF-8" looks in de_AT.lproj, then de.lproj, then en.lproj.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Bundle {
public:
    // Reads folder/Info.conf. A folder without a readable information file gives a bundle with
    // an empty information dictionary, and *error says why (the caller decides whether to warn).
    explicit Bundle(std::filesystem::path folder, std::string* error = nullptr);

    // The bundle whose module holds `address` (any function or object of the module): the folder
    // of the shared object (or executable) that dladdr names, also when it was loaded through
    // an open descriptor (/proc/self/fd/N) that the loading host keeps open.
    static Bundle containing(const void* address, std::string* error = nullptr);

    const std::filesystem::path& bundlePath() const { return folder_; }
    std::filesystem::path        resourcePath() const { return folder_ / "Resources"; }

    // The information dictionary's value, or nothing.
    std::optional<std::string> objectForInfoDictionaryKey(std::string_view key) const;
    // CFBundleIdentifier, or "" when the bundle has none.
    std::string bundleIdentifier() const;

    // Resources/<name>.<type>, else the first preferred language's
    // Resources/<lang>.lproj/<name>.<type> that exists; nothing when none does.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view type) const;

    // The text for `key` in table `table` (default "Localizable") of the first preferred
    // language that has it; `value` when none has it.
    std::string localizedStringForKey(std::string_view key, std::string_view value,
                                      std::string_view table = "Localizable") const;

    // The language folders to try, most preferred first, always ending with "en".
    static std::vector<std::string> preferredLanguages();

    static constexpr const char* infoFileName = "Info.conf";
    static constexpr std::size_t maxFileBytes = 256 * 1024;

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    const Table& stringsTable(const std::string& language, std::string_view table) const;

    std::filesystem::path                             folder_;
    std::map<std::string, std::string, std::less<>>   info_;
    mutable std::map<std::string, Table, std::less<>> tables_; // "<lang>/<table>" -> strings
};

// Parses the text of a strings table (`"key" = "text";`, C and C++ comments, the escapes
// \" \\ \n \t \r and \uXXXX). False with *error naming the line when it is malformed.
bool parseStringsTable(std::string_view text, std::map<std::string, std::string, std::less<>>& out,
                       std::string* error);
