// Bundles: the information file, resources, the language chosen from the environment, and the
// strings tables with their fallbacks.
#include "Bundle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Lays out a small bundle on disk before each test, with one language folder for each way a lookup
// can go. English holds both keys, German lacks "english only", Austrian German has a greeting of
// its own so that a match on the region shows, and the French table does not parse. The tests then
// build a Bundle on this folder and compare what it answers with these texts.
class BundleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.path() / "Info.conf",
                  "# info\nCFBundleIdentifier = org.example.Test\nCFBundleVersion = 2.5.1\n");
        writeFile(dir.path() / "Resources/en.lproj/Localizable.strings",
                  "\"greeting\" = \"Hello\";\n\"english only\" = \"Only here\";\n");
        writeFile(dir.path() / "Resources/de.lproj/Localizable.strings",
                  "/* German */\n\"greeting\" = \"Hallo\";\n");
        writeFile(dir.path() / "Resources/de_AT.lproj/Localizable.strings",
                  "\"greeting\" = \"Servus\";\n");
        // The value has no quotes, which makes the whole table malformed; the fr_FR case relies on
        // this for its English fallback and its one line on stderr.
        writeFile(dir.path() / "Resources/fr.lproj/Localizable.strings", "\"greeting\" = broken\n");
        writeFile(dir.path() / "Resources/Layout.ui", "<interface/>");
    }
    TempDir dir;
};

// An absent value leaves the variable unset, while an empty string sets it to nothing. The cases
// keep the two apart because both have to lead on to the next variable.
struct Locale {
    std::optional<std::string> all, messages, lang;
};

} // namespace

TEST_F(BundleFolder, ReadsItsInformationFile) {
    std::string  error;
    const Bundle bundle(dir.path(), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.Test");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), "2.5.1");
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NSPrincipalClass"));
    EXPECT_EQ(bundle.pathForResource("Layout", "ui"), dir.path() / "Resources/Layout.ui");
    EXPECT_FALSE(bundle.pathForResource("Missing", "ui"));

    // A bundle on a folder that does not exist can still be built: its identifier reads as empty
    // and the reason arrives in error. The string was checked to be empty above, so the text found
    // here comes from this call.
    const Bundle empty(dir.path() / "nowhere", &error);
    EXPECT_EQ(empty.bundleIdentifier(), "");
    EXPECT_NE(error.find("Info.conf"), std::string::npos);
}

// LC_ALL goes before LC_MESSAGES and that before LANG. The name found is then narrowed:
// de_AT.UTF-8@euro loses its encoding and modifier and finds de_AT, while de_CH has no table of
// its own and falls back to de. A key absent there is looked up in English, and after that the
// caller's fallback is returned.
TEST_F(BundleFolder, LocalizedStringsFollowTheLocaleWithFallbacks) {
    struct Case {
        Locale      locale;
        const char* key;
        const char* expected;
    } cases[] = {
        {{std::nullopt, std::nullopt, "de_DE.UTF-8"}, "greeting", "Hallo"},
        {{std::nullopt, std::nullopt, "de_AT.UTF-8@euro"}, "greeting", "Servus"},
        {{std::nullopt, "de_CH.UTF-8", "es_ES.UTF-8"}, "greeting", "Hallo"}, // LC_MESSAGES first
        {{"C", "de_DE.UTF-8", "de_DE.UTF-8"}, "greeting", "Hello"},          // LC_ALL decides
        {{"", "", "de_DE"}, "greeting", "Hallo"},                            // empty means unset
        {{std::nullopt, std::nullopt, "es_ES"}, "greeting", "Hello"},        // no table: English
        {{std::nullopt, std::nullopt, "fr_FR"}, "greeting", "Hello"}, // broken table: English
        {{std::nullopt, std::nullopt, "de_DE"}, "english only", "Only here"}, // key only in English
        {{std::nullopt, std::nullopt, "de_DE"}, "nowhere", "fallback"},
        {{std::nullopt, std::nullopt, "../../../etc"}, "greeting", "Hello"}, // no paths from LANG
        {{std::nullopt, std::nullopt, std::nullopt}, "greeting", "Hello"},
    };
    for (const auto& c : cases) {
        // The three variables are set for each case, absent ones too, so that the locale of
        // whoever runs the tests cannot decide the result.
        ScopedEnv     all("LC_ALL", c.locale.all);
        ScopedEnv     messages("LC_MESSAGES", c.locale.messages);
        ScopedEnv     lang("LANG", c.locale.lang);
        const Bundle  bundle(dir.path()); // tables are cached per bundle
        // Capturing starts after the bundle is built, so the line counted below is one that the
        // lookup writes.
        StderrCapture err;
        EXPECT_EQ(bundle.localizedStringForKey(c.key, "fallback"), c.expected)
            << c.locale.all.value_or("-") << " " << c.locale.messages.value_or("-") << " "
            << c.locale.lang.value_or("-") << " " << c.key;
        const std::string text = err.text();
        // A broken table is reported, but a missing table (es_ES) or a missing key is normal and
        // stays silent. An unset LANG compares unequal to "fr_FR" and so expects no line.
        EXPECT_EQ(lineCount(text), c.locale.lang == "fr_FR" ? 1 : 0) << text;
    }
}

TEST(StringsTable, ParsesEscapesAndComments) {
    std::map<std::string, std::string, std::less<>> table;
    std::string                                     error;
    ASSERT_TRUE(parseStringsTable("\xEF\xBB\xBF/* head */ \"a\" = \"x\\\"y\\n\\u00e9\"; // tail\n"
                                  "\"b\"=\"multi\nline\";",
                                  table, &error))
        << error;
    EXPECT_EQ(table.at("a"), "x\"y\n\xC3\xA9");
    EXPECT_EQ(table.at("b"), "multi\nline");
}

TEST(StringsTable, MalformedTablesNameTheLine) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"\"a\" = \"b\"", "line 1"},      // no ';'
        {"\"a\" \"b\";", "line 1"},       // no '='
        {"\n\n\"a\" = \"b;", "line 3"},   // unterminated string
        {"\"a\" = \"\\q\";", "line 1"},   // unknown escape
        {"\"a\" = \"\\u12\";", "line 1"}, // short \u
        {"/* never closed\n\"a\" = \"b\";", "line 1"},
        {"a = \"b\";", "line 1"}, // unquoted key
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string, std::less<>> table;
        std::string                                     error;
        EXPECT_FALSE(parseStringsTable(c.text, table, &error)) << c.text;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
    }
}
