// The manual page and the XScreenSaver description against the field table (RzSettingsFields.h):
// every setting's key, type and built-in value, every setting option with its range, and every
// control of the description within the field's bounds, at the default the saver runs under
// XScreenSaver. A new row with no words in the page, or a range or default changed in one place
// only, fails here.
#include "CommandLine.h"
#include "HostSettings.h"
#include "RzSaverSettings.h"
#include "RzSettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string sourceDir = RZSAVER_SOURCE_DIR;

// The page's entries (.TP, a header line, its paragraph) as plain text: fonts, quotes and
// escapes taken out, so that "\-\-rings" reads "--rings".
struct Entry {
    std::string header, body;
};

std::string plain(std::string line) {
    if (!line.empty() && line[0] == '.') {
        const auto space = line.find(' ');
        line             = space == std::string::npos ? "" : line.substr(space + 1);
    }
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') continue;
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            if (next == '-')
                out += '-', ++i;
            else if (next == 'f')
                i += 2; // \fB, \fR, \fI, \fP
            else if (next == '(')
                i += 3; // \(lq and the like
            else
                ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

std::vector<Entry> manualEntries() {
    std::istringstream in(testsupport::readFile(sourceDir + "/packaging/rzsaver.6"));
    std::vector<Entry> entries;
    bool               inEntry = false, wantHeader = false;
    for (std::string line; std::getline(in, line);) {
        const bool ends = line.rfind(".TP", 0) == 0 || line.rfind(".SH", 0) == 0 ||
                          line.rfind(".SS", 0) == 0 || line.rfind(".PP", 0) == 0 ||
                          line.rfind(".IP", 0) == 0;
        if (ends) {
            inEntry    = line.rfind(".TP", 0) == 0;
            wantHeader = inEntry;
            continue;
        }
        if (wantHeader) {
            entries.push_back({plain(line), ""});
            wantHeader = false;
        } else if (inEntry) {
            // A font macro's words and the punctuation after them join without a space.
            const std::string text = plain(line);
            const bool        glue = line.rfind(".BR ", 0) == 0 || line.rfind(".IR ", 0) == 0;
            if (!entries.back().body.empty()) entries.back().body += ' ';
            entries.back().body +=
                glue ? std::regex_replace(text, std::regex(" ([,.;:)])"), "$1") : text;
        }
    }
    return entries;
}

// A number as the page and the description write it: whole numbers without a point (stored
// floats with ".0"), others in plain decimals.
std::string written(double value, bool storedFloat = false) {
    if (value == std::trunc(value) && std::abs(value) < 1e15) {
        char text[32];
        std::snprintf(text, sizeof text, storedFloat ? "%.1f" : "%.0f", value);
        return text;
    }
    // The fewest decimals that give the field's float back.
    const float single = static_cast<float>(value);
    for (int decimals = 1;; ++decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(single));
        if (static_cast<float>(std::strtod(text, nullptr)) == single || decimals > 40) return text;
    }
}

const Entry* entryNaming(const std::vector<Entry>& entries, const std::string& words) {
    const std::regex whole("(^|[ ,])" + std::regex_replace(words, std::regex("[-.]"), "\\$&") +
                           "($|[ ,])");
    for (const Entry& e : entries)
        if (std::regex_search(e.header, whole)) return &e;
    return nullptr;
}

TEST(Documentation, TheManualPageDescribesEverySettingAsTheTableHasIt) {
    const std::vector<Entry> entries = manualEntries();
    ASSERT_FALSE(entries.empty());
    for (const RzFieldRow& row : rzFieldTable()) {
        SCOPED_TRACE(row.key);
        // The settings file's entry: "TYPE, DEFAULT: ...".
        const Entry* key = nullptr;
        for (const Entry& e : entries)
            if (e.header == row.key) key = &e;
        ASSERT_NE(key, nullptr) << "no entry for the key";
        const bool        isFloat = row.stored != RzFieldRow::Stored::Integer;
        const std::string start   = std::string(isFloat ? "float" : "integer") + ", " +
                                  written(row.builtIn, row.stored == RzFieldRow::Stored::Float);
        EXPECT_EQ(key->body.rfind(start, 0), 0u) << "want \"" << start << "\": " << key->body;

        // The option's entry, with its range.
        const RzFieldOption& o = row.option;
        if (o.kind == RzFieldOption::Kind::none) continue;
        const Entry* option = entryNaming(entries, o.name);
        ASSERT_NE(option, nullptr) << o.name;
        if (o.off) {
            EXPECT_NE(entryNaming(entries, o.off), nullptr) << o.off;
            EXPECT_EQ(entryNaming(entries, o.off), option) << o.name << " and " << o.off;
        }
        if (o.kind == RzFieldOption::Kind::count || o.kind == RzFieldOption::Kind::real) {
            const std::string range = row.high >= FLT_MAX
                                          ? "at least " + written(row.low)
                                          : written(row.low) + " to " + written(row.high);
            EXPECT_NE(option->body.find(range), std::string::npos)
                << o.name << ": want \"" << range << "\": " << option->body;
        }
        if (o.kind == RzFieldOption::Kind::eye) {
            EXPECT_NE(option->body.find("at most " + written(row.high)), std::string::npos)
                << option->body;
        }
    }
}

// Attributes of every element of one kind in the description.
std::vector<std::map<std::string, std::string>> elements(const std::string& xml,
                                                         const std::string& kind) {
    std::vector<std::map<std::string, std::string>> result;
    const std::regex                                element("<" + kind + "\\b([^>]*)/?>");
    const std::regex                                attribute("([-_a-z]+)=\"([^\"]*)\"");
    for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e) {
        const std::string attributes = (*e)[1];
        auto&             map        = result.emplace_back();
        for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute); a != end; ++a)
            map[(*a)[1]] = (*a)[2];
    }
    return result;
}

const RzFieldRow* settingOption(const std::string& spelling, bool* on = nullptr) {
    for (const RzFieldRow& row : rzFieldTable()) {
        const RzFieldOption& o = row.option;
        if (o.name && spelling == o.name) {
            if (on) *on = true;
            return &row;
        }
        if (o.off && spelling == o.off) {
            if (on) *on = false;
            return &row;
        }
    }
    return nullptr;
}

TEST(Documentation, TheXScreenSaverDescriptionStaysWithinTheTable) {
    const std::string xml = testsupport::readFile(sourceDir + "/packaging/rzsaver.xml");
    // What the saver runs under XScreenSaver when a control is left at its default (the tool then
    // passes nothing): the description's fixed command on the built-in settings.
    std::vector<std::string_view> fixed;
    const auto                    commands = elements(xml, "command");
    for (const auto& c : commands)
        fixed.push_back(c.at("arg"));
    const ParsedCommandLine parsed = parseCommandLine(fixed, nullptr);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    RzSaverSettings underXScreenSaver = builtInSettings();
    applyOverrides(parsed.line.overrides, underXScreenSaver);

    int numbers = 0, booleans = 0;
    for (const auto& n : elements(xml, "number")) {
        const std::string arg   = n.at("arg");
        const auto        space = arg.find(' ');
        const RzFieldRow* row   = settingOption(arg.substr(0, space));
        if (!row) continue; // -delay and the like: not a setting
        SCOPED_TRACE(arg);
        ++numbers;
        const double low = std::stod(n.at("low")), high = std::stod(n.at("high"));
        const double def = std::stod(n.at("default"));
        EXPECT_GE(low, row->low);
        EXPECT_LE(high, row->high);
        EXPECT_EQ(static_cast<float>(def),
                  static_cast<float>(rzFieldValue(underXScreenSaver, row->field)));
    }
    for (const auto& b : elements(xml, "boolean")) {
        const bool        isSet    = b.count("arg-set") != 0;
        const std::string spelling = isSet ? b.at("arg-set") : b.at("arg-unset");
        bool              on       = false;
        const RzFieldRow* row      = settingOption(spelling, &on);
        if (!row) continue; // -fps
        SCOPED_TRACE(spelling);
        ++booleans;
        // A box passes its option (arg-set when it is set, arg-unset when cleared) only away from
        // its default, so the option must be the spelling that changes the saver's default.
        const bool byDefault = rzFieldValue(underXScreenSaver, row->field) != 0;
        EXPECT_NE(on, byDefault) << "the box passes the saver's default: it is "
                                 << (byDefault ? "on" : "off");
    }
    EXPECT_GT(numbers, 0);
    EXPECT_GT(booleans, 0);
}

// Every place that tells a user how to add the saver to XScreenSaver's list gives the command the
// description runs, so that the daemon draws what the settings tool shows.
TEST(Documentation, EveryProgramsLineRunsTheDescriptionsCommand) {
    const std::string xml     = testsupport::readFile(sourceDir + "/packaging/rzsaver.xml");
    std::string       command = "rzsaver";
    for (const auto& c : elements(xml, "command"))
        command += " " + c.at("arg");
    ASSERT_EQ(command, "rzsaver --root --no-stored-settings");
    // The line ends in \n\ (written \en\e in the manual page).
    const std::regex programsLine("\"RzSaver\"\\s+(rzsaver[^\\\\]*?)\\s*\\\\e?n");
    struct Place {
        const char* what;
        std::string text;
    };
    const Place places[] = {
        {"README.md", testsupport::readFile(sourceDir + "/README.md")},
        {"README.Debian", testsupport::readFile(sourceDir + "/debian/rzsaver.README.Debian")},
        {"the manual page",
         std::regex_replace(testsupport::readFile(sourceDir + "/packaging/rzsaver.6"),
                            std::regex("\\\\-"), "-")},
        {"--help", usageText()},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        int found = 0;
        for (std::sregex_iterator m(p.text.begin(), p.text.end(), programsLine), end; m != end;
             ++m, ++found)
            EXPECT_EQ(std::regex_replace(std::string((*m)[1]), std::regex("\\s+"), " "), command);
        EXPECT_GT(found, 0) << "no programs: line";
    }
}

} // namespace
