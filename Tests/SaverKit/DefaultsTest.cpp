// The per-module defaults file: where it lives, typed values and their conversions, atomic
// writes that keep unknown keys, and files or folders that cannot be used.
#include "ScreenSaverDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Serves both as the name given to the defaults class and as the stem of the file name the fixture
// expects, so the two cannot drift apart.
constexpr const char* module = "org.rzsaver.RzSaver";

// Gives each test a configuration folder of its own by pointing XDG_CONFIG_HOME at a temporary
// one. Tests prepare the settings file directly, go through load, set and synchronize, then check
// the file, a second load and what was written to stderr.
class DefaultsFile : public ::testing::Test {
protected:
    // Must stay the first member: the two below are initialised from it, and being destroyed in
    // reverse order, the variable is restored before the folder goes.
    TempDir   home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    // Put together here by hand instead of asking the class, so that a change of the file's
    // location makes the tests fail.
    fs::path  file = home.path() / "saverkit" / (std::string(module) + ".conf");

    // Reads the file anew on each call, so after a save it plays the part of the next program
    // start.
    static ScreenSaverDefaults load() {
        return ScreenSaverDefaults::defaultsForModuleWithName(module);
    }

    std::vector<fs::path> folderEntries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            entries.push_back(entry.path().filename());
        // Directory iteration has no set order; sorting makes the result comparable with
        // savedFolder().
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // The folder after a save: the file and the lock file saves take turns on, nothing else.
    std::vector<fs::path> savedFolder() const {
        // Already in sorted order: the file's name is a prefix of the lock file's name and so
        // sorts before it.
        return {file.filename(), file.filename().string() + ".lock"};
    }
};

// A folder in /dev/shm, on a file system of its own, removed at the end of the scope (in the
// temporary folder where there is no /dev/shm).
struct OtherFileSystem {
    fs::path path;
    OtherFileSystem() {
        std::string pattern = fs::is_directory("/dev/shm")
                                  ? "/dev/shm/rzsaver-test-XXXXXX"
                                  : (fs::temp_directory_path() / "rzsaver-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable buffer, and pattern
        // holds the real folder name only after the call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~OtherFileSystem() {
        // The overload with an error code does not throw for a failed removal, which would end the
        // program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the first object still uses
    // it.
    OtherFileSystem(const OtherFileSystem&)            = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;
};

} // namespace

TEST(DefaultsLocation, FollowsXdgThenHomeThenPasswd) {
    const passwd*  entry  = getpwuid(getuid());
    // The passwd entry does not depend on the variables that the cases change, so the last
    // fallback can be worked out once. The home folder is copied at once, as getpwuid may reuse
    // its storage.
    const fs::path pwHome = entry ? entry->pw_dir : "";
    struct Case {
        std::optional<std::string> xdg, home;
        fs::path                   expected;
    } cases[] = {
        {"/tmp/xdg", "/home/u", "/tmp/xdg/saverkit"},
        {"", "/home/u", "/home/u/.config/saverkit"},
        {"relative/dir", "/home/u", "/home/u/.config/saverkit"}, // relative values are ignored
        {std::nullopt, "/home/u", "/home/u/.config/saverkit"},
        {std::nullopt, std::nullopt, pwHome / ".config" / "saverkit"},
        {std::nullopt, "not/absolute", pwHome / ".config" / "saverkit"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(ScreenSaverDefaults::configDirectory(), c.expected)
            << c.xdg.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
}

TEST(DefaultsLocation, ModuleNamesThatCannotNameAFileKeepNothing) {
    // A name becomes a file name, so an empty one, a leading dot, a slash, a blank and a control
    // character are each refused. Dots inside a name are fine, as the module's own name shows at
    // the end.
    for (const char* name : {"", "..", ".hidden", "a/b", "../../etc/passwd", "a b", "x\ny"}) {
        EXPECT_FALSE(ScreenSaverDefaults::isValidModuleName(name)) << name;
        StderrCapture       err;
        // A refused name still yields an object that can be used, with an empty file path. Setting
        // a value on it prints nothing; the load and the save account for the two lines.
        ScreenSaverDefaults defaults = ScreenSaverDefaults::defaultsForModuleWithName(name);
        defaults.setInteger(1, "Rings");
        EXPECT_FALSE(defaults.synchronize()) << name;
        EXPECT_TRUE(defaults.file().empty());
        EXPECT_EQ(lineCount(err.text()), 2) << "one line on load, one on synchronize";
    }
    EXPECT_TRUE(ScreenSaverDefaults::isValidModuleName(module));
}

// A missing file is the normal state before the first save, so it is not reported, numbers read as
// 0, and loading does not even create the folder.
TEST_F(DefaultsFile, FirstStartIsEmptyAndWritesNothing) {
    StderrCapture             err;
    const ScreenSaverDefaults defaults = load();
    EXPECT_FALSE(defaults.objectForKey("Use defaults"));
    EXPECT_EQ(defaults.integerForKey("Rings"), 0);
    EXPECT_EQ(defaults.floatForKey("Size"), 0.0f);
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(fs::exists(home.path() / "saverkit"));
}

TEST_F(DefaultsFile, TypedValuesRoundTripThroughTheFile) {
    const float inf = std::numeric_limits<float>::infinity();
    {
        // The writer lives in a block of its own, so what is read afterwards can come only from
        // the file.
        ScreenSaverDefaults defaults = load();
        defaults.setFloat(15.7f, "Camera X");
        defaults.setFloat(-15.7f, "Camera Y");
        defaults.setFloat(15.0f, "Camera Z");
        defaults.setInteger(8, "Rings");
        defaults.setFloat(0.1f, "Damping coefficient");
        defaults.setFloat(std::nanf(""), "Not a number");
        defaults.setFloat(-inf, "Minus infinity");
        defaults.setInteger(std::numeric_limits<long>::min(), "Smallest");
        ASSERT_TRUE(defaults.synchronize());
    }
    const ScreenSaverDefaults read = load();
    // Each number is read both ways. A stored -15.7 gives the integer -15, not -16, 0.1 gives 0,
    // and minus infinity, which no integer can hold, is limited to the smallest long.
    struct Case {
        const char* key;
        long        asInteger;
        float       asFloat;
    } cases[] = {
        {"Camera X", 15, 15.7f}, // floats truncate toward zero when read as integers
        {"Camera Y", -15, -15.7f},
        {"Camera Z", 15, 15.0f},
        {"Rings", 8, 8.0f},
        {"Damping coefficient", 0, 0.1f},
        {"Minus infinity", std::numeric_limits<long>::min(), -inf},
        {"Smallest", std::numeric_limits<long>::min(),
         static_cast<float>(std::numeric_limits<long>::min())},
        {"Absent", 0, 0.0f},
    };
    for (const auto& c : cases) {
        // Floats are compared exactly on purpose: the short text in the file, such as 15.7, has to
        // read back as the very same float.
        EXPECT_EQ(read.integerForKey(c.key), c.asInteger) << c.key;
        EXPECT_EQ(read.floatForKey(c.key), c.asFloat) << c.key;
    }
    // NaN is unequal even to itself, so it cannot go through the comparisons in the table.
    EXPECT_EQ(read.integerForKey("Not a number"), 0);
    EXPECT_TRUE(std::isnan(read.floatForKey("Not a number")));
    EXPECT_EQ(read.objectForKey("Rings")->type, ScreenSaverDefaults::Value::Type::Integer);
    EXPECT_EQ(read.objectForKey("Camera Z")->type, ScreenSaverDefaults::Value::Type::Float);
    EXPECT_FALSE(read.objectForKey("Absent"));

    // Human-readable, and a whole float stays a float.
    const std::string text = readFile(file);
    // The line break in front ties each text to the start of a line, so a longer key that ends in
    // the same words cannot match.
    for (const char* line : {"\nRings = 8\n", "\nCamera X = 15.7\n", "\nCamera Z = 15.0\n",
                             "\nDamping coefficient = 0.1\n", "\nNot a number = nan\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // A file the save creates itself is private to its owner, mode 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DefaultsFile, NumbersIgnoreTheProcessLocale) {
    // The locale belongs to the whole process, so it is put back by a destructor, which also runs
    // when the test is skipped half-way.
    struct RestoreLocale {
        std::string saved;
        ~RestoreLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    };
    const char*         previous = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next call, so it is copied into the
    // struct before the locale changes.
    const RestoreLocale restore{previous ? previous : "C"};
    bool                switched = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    // Without one installed, build a decimal-comma locale from glibc's sources into a folder of
    // our own (the locales package); glibc reads LOCPATH at every setlocale.
    const testsupport::TempDir            localeDir;
    // Declared after restore and so destroyed before it: LOCPATH has its old value again when the
    // saved locale is looked up.
    std::optional<testsupport::ScopedEnv> locpath;
    if (!switched) {
        const std::string build = "localedef -i de_DE -f UTF-8 '" + localeDir.path().string() +
                                  "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(build.c_str()) == 0) {
            locpath.emplace("LOCPATH", localeDir.path().string());
            switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
    // Without a decimal comma really in force, the checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    writeFile(file, "Increment = 0.015\n");
    ScreenSaverDefaults defaults = load();
    // A conversion that follows the locale, such as strtof, would stop at the dot and give 0 here;
    // one like printf would write 0,25 in the save below.
    EXPECT_EQ(defaults.floatForKey("Increment"), 0.015f);
    defaults.setFloat(0.25f, "Damping coefficient");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_NE(readFile(file).find("Damping coefficient = 0.25\n"), std::string::npos);
}

TEST_F(DefaultsFile, SynchronizeMergesIntoWhatTheFileHoldsNow) {
    writeFile(file, "# a comment\nUnknown key = 7\nRings = 2\nSize = 0.5\n");
    ScreenSaverDefaults ours = load();
    EXPECT_EQ(ours.integerForKey("Unknown key"), 7);

    // Someone else writes between our load and our synchronize.
    writeFile(file, "Unknown key = 7\nRings = 2\nSize = 0.5\nAdded later = 2.5\n");
    ours.setInteger(5, "Rings");
    // The other writer's file still holds Size, so a removal has to be remembered as a change of
    // its own and applied to the file. Were the key merely absent from memory, the merge would
    // bring it back.
    ours.removeObjectForKey("Size");
    // The save starts from the file's present content and lays this object's own changes over it:
    // Rings goes from 2 to 5, Size disappears, and both the unknown key and "Added later" stay.
    ASSERT_TRUE(ours.synchronize());

    const ScreenSaverDefaults read = load();
    EXPECT_EQ(read.integerForKey("Unknown key"), 7);
    EXPECT_EQ(read.floatForKey("Added later"), 2.5f);
    EXPECT_EQ(read.integerForKey("Rings"), 5);
    EXPECT_FALSE(read.objectForKey("Size"));
    EXPECT_EQ(ours.floatForKey("Added later"), 2.5f) << "synchronize also brings in others' keys";
    EXPECT_EQ(folderEntries(), savedFolder()) << "no temporary file left";
}

TEST_F(DefaultsFile, BadKeysAreRefusedSayingWhy) {
    ScreenSaverDefaults defaults = load();
    // The limit counts as allowed: 256 bytes are accepted at the end of the test, while one more
    // is refused in the table.
    const std::string   longest(ScreenSaverDefaults::maxKeyBytes, 'k');
    struct Case {
        std::string key;
        const char* why;
    } cases[] = {
        {"", "(it is empty)"},
        {"a=b", "(it holds '=')"},
        {" Rings", "(blanks around it)"},
        {"Rings ", "(blanks around it)"},
        {"#Rings", "(a leading '#' makes a comment)"},
        {"two\nlines", "(it holds a control character)"},
        {longest + "k", "(longer than 256 bytes)"},
    };
    // One object takes all the refused keys, so the check for empty values after the loop covers
    // every case at once.
    for (const auto& c : cases) {
        StderrCapture err;
        defaults.setInteger(1, c.key);
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 1) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        // The 257-byte key could not fit into 160 characters, so the message has to shorten it.
        EXPECT_LT(said.size(), 160u) << "the key shown whole: " << said;
    }
    EXPECT_TRUE(defaults.values().empty());
    defaults.setInteger(1, longest);
    EXPECT_EQ(defaults.integerForKey(longest), 1) << "a key of the largest size is fine";
}

// A file saved by an editor that puts a UTF-8 byte-order mark first loses no key.
TEST_F(DefaultsFile, AByteOrderMarkBeforeTheFirstKeyIsReadPast) {
    // Read as part of the text, the three mark bytes would become part of the first key, and Rings
    // would seem to be missing. In the literal, the escape ends at the R; a key starting with a
    // letter from A to F would be taken as more hex digits.
    writeFile(file, "\xEF\xBB\xBFRings = 5\nSize = 0.5\n");
    StderrCapture       err;
    ScreenSaverDefaults defaults = load();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(defaults.integerForKey("Rings"), 5);
    EXPECT_EQ(defaults.floatForKey("Size"), 0.5f);
    defaults.setInteger(6, "Rings");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(load().floatForKey("Size"), 0.5f);
    // A .corrupt file would mean that the save had treated the file as unreadable.
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
}

// A settings path of thousands of characters (longer than any the kernel takes) is named in
// short, and nothing is said to be kept where no file is.
TEST_F(DefaultsFile, AVeryLongPathIsNamedInShort) {
    // Each folder name is short in itself, so it is the length of the whole path that the system
    // refuses.
    std::string deep = home.path().string();
    while (deep.size() < 5000)
        deep += "/a-folder-of-many-letters";
    ScopedEnv           longHome("XDG_CONFIG_HOME", deep);
    StderrCapture       err;
    ScreenSaverDefaults defaults = load();
    defaults.setInteger(3, "Rings");
    EXPECT_FALSE(defaults.synchronize());
    const std::string said = err.text();
    // One line comes from the load and one from the save. Together they stay under 600 characters,
    // although the path alone has more than 5000.
    EXPECT_EQ(lineCount(said), 2) << said;
    EXPECT_EQ(said.find(".corrupt"), std::string::npos) << said;
    EXPECT_NE(said.find("File name too long"), std::string::npos) << said;
    EXPECT_LT(said.size(), 600u) << said;
}

// Files that cannot be read as settings: each reads as empty with one line on stderr, stays as
// it is while read, and is replaced only by a synchronize that keeps a copy of it.
TEST_F(DefaultsFile, UnusableFilesReadEmptyAndAreKept) {
    const std::string hugeLine = "Rings = " + std::string(10 * 1024 * 1024, '9') + "\n";
    std::string       hugeFile;
    while (hugeFile.size() <= ScreenSaverDefaults::maxFileBytes)
        hugeFile += "Rings = 8\n";
    // The binary case gives its length, 11, because a plain literal would end at the zero byte and
    // lose the part that makes it invalid.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"no '='", "Rings = 8\nShadow 1\n"},
        {"not a number", "Rings = eight\n"},
        {"trailing junk", "Rings = 8 rings\n"},
        {"no key", " = 8\n"},
        {"binary", std::string("Rings = 8\0\n", 11)},
        {"a long line in a small file", "Rings = " + std::string(2000, '1') + "\n"},
        {"a 10 MB line", hugeLine},
        {"a file over the size cap", hugeFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.content);
        {
            StderrCapture             err;
            // This object is only read from, so the comparison after the block shows that loading
            // alone leaves the file untouched.
            const ScreenSaverDefaults defaults = load();
            EXPECT_TRUE(defaults.values().empty());
            const std::string text = err.text();
            EXPECT_EQ(lineCount(text), 1) << text;
            EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        }
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, up to
        // 10 MB each.
        EXPECT_TRUE(readFile(file) == c.content) << "reading changed the file";

        ScreenSaverDefaults defaults = load();
        defaults.setInteger(3, "Rings");
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(load().integerForKey("Rings"), 3);
        EXPECT_TRUE(readFile(file.string() + ".corrupt") == c.content) << "old content kept";
        // Cleared so that the next case has to make its own copy and cannot meet this one.
        fs::remove(file.string() + ".corrupt");
    }
}

// A settings file that does not parse is replaced only once its content is kept as .corrupt:
// a real copy beside the file's name, whatever that name or the .corrupt name leads to.
TEST_F(DefaultsFile, ABrokenFileIsKeptWhereverItsLinksLead) {
    const std::string broken  = "Rings = eight\n";
    const fs::path    dir     = file.parent_path();
    const fs::path    corrupt = file.string() + ".corrupt";
    const fs::path    kept    = dir / "dotfiles" / "kept.conf";
    const fs::path    other   = dir / "unrelated.txt"; // something a stray link may point at
    // A file on another file system cannot be hard-linked beside the link: its bytes are copied.
    const OtherFileSystem shm;
    const fs::path        farAway = shm.path / "kept.conf";

    // A relative target is resolved from the folder of the link, so "dotfiles/kept.conf" leads to
    // kept. In the link to a link, the settings file points at second.conf, which points at kept.
    struct Case {
        const char* what;
        fs::path    brokenAt;      // the file that holds the broken content
        fs::path    linkTo;        // what the settings file links to; empty: it is the file
        fs::path    corruptLinkTo; // what .corrupt links to beforehand; empty: nothing there
    } cases[] = {
        {"a plain file", file, {}, {}},
        {"a link to a file elsewhere", kept, "dotfiles/kept.conf", {}},
        {"a link to a link", kept, "second.conf", {}},
        {"a link to another file system", farAway, farAway, {}},
        {".corrupt a link to an unrelated file", file, {}, "unrelated.txt"},
        {"both links", kept, "dotfiles/kept.conf", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a link leaves its target in place, so the targets are listed here too. Creating
        // a link fails where something already has its name, so the names have to be free again
        // for each case.
        for (const fs::path& path : {file, corrupt, kept, farAway, dir / "second.conf"})
            fs::remove(path);
        // The broken file is written before any link is made; in the first case this also creates
        // the folder that the later steps need.
        writeFile(c.brokenAt, broken);
        writeFile(other, "precious\n");
        fs::create_symlink("dotfiles/kept.conf", dir / "second.conf");
        if (!c.linkTo.empty()) fs::create_symlink(c.linkTo, file);
        if (!c.corruptLinkTo.empty()) fs::create_symlink(c.corruptLinkTo, corrupt);

        ScreenSaverDefaults defaults = load();
        defaults.setInteger(3, "Rings");
        ASSERT_TRUE(defaults.synchronize()) << defaults.lastError();
        EXPECT_EQ(load().integerForKey("Rings"), 3);
        // The new values go to the file behind the link; a save that put its file in the place of
        // the link would cut the user's own arrangement.
        EXPECT_EQ(fs::is_symlink(file), !c.linkTo.empty()) << "the link stays";
        // symlink_status looks at the name itself. Plain status would follow a link and report the
        // regular file behind it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(corrupt))) << "a copy, not a link";
        EXPECT_EQ(readFile(corrupt), broken) << "the old content is kept";
        // A .corrupt link has to be replaced as a link; writing through it would overwrite the
        // file it points at.
        EXPECT_EQ(readFile(other), "precious\n") << "a file .corrupt led to was replaced";
        // Temporary files of a save have names with a leading dot, so any such name left here is a
        // leftover.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left " << entry.path();
    }
}

// When no copy can be kept, the unreadable file stays as it is and the save says why.
TEST_F(DefaultsFile, ASaveThatCannotKeepTheBrokenFileChangesNothing) {
    const std::string broken  = "Rings = eight\n";
    const fs::path    corrupt = file.string() + ".corrupt";
    {
        SCOPED_TRACE(".corrupt is a folder");
        writeFile(file, broken);
        // With something inside, the folder can be neither removed by a plain rmdir nor replaced
        // by a rename, so the copy has no place to go.
        fs::create_directories(corrupt / "inside");
        ScreenSaverDefaults defaults = load();
        defaults.setInteger(3, "Rings");
        // Starts after the load, whose own complaint about the broken file would otherwise be
        // counted.
        StderrCapture err;
        EXPECT_FALSE(defaults.synchronize());
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 1) << said;
        EXPECT_NE(said.find("cannot be kept as"), std::string::npos) << said;
        EXPECT_NE(said.find("it is a folder"), std::string::npos) << said;
        EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
        EXPECT_EQ(readFile(file), broken);
        EXPECT_TRUE(fs::is_directory(corrupt / "inside"));
        fs::remove_all(corrupt);
    }
    // Only root can hand the folder to another user and then become that user.
    if (geteuid() == 0) {
        // A file of root's that its user can neither read nor hard-link (protected hard links),
        // saved by that user: nothing of it can be kept, so nothing may replace it.
        SCOPED_TRACE("a root-owned mode-000 file in the user's folder");
        constexpr uid_t user = 65534;
        writeFile(file, broken);
        fs::remove(file.string() + ".lock"); // root's, from the case above
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        // Mode 0711 lets the other user pass through to the settings folder without listing this
        // one. As owner of the inner folder it may create and rename files there, so nothing but
        // the file's own protection stands in the way.
        ASSERT_EQ(::chmod(home.path().c_str(), 0711), 0);
        ASSERT_EQ(::chown(file.parent_path().c_str(), user, user), 0);
        // The privileges are given up in a child process, because the parent has to remain root to
        // read the mode-000 file afterwards.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to change first: once the user is no longer root, setgid would be
            // refused.
            if (::setgid(user) != 0 || ::setuid(user) != 0) std::_Exit(3);
            ScreenSaverDefaults defaults = load();
            defaults.setInteger(3, "Rings");
            StderrCapture err;
            const bool    saved = defaults.synchronize();
            const bool    said  = err.text().find("nothing was changed") != std::string::npos;
            // _Exit runs no destructors, so the child cannot remove the folder that the parent
            // still needs. The exit code carries the result: 0 for a refusal that says nothing was
            // changed, 1 for a save, 2 for a refusal without those words.
            std::_Exit(saved ? 1 : said ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << WEXITSTATUS(status)
            << "; 1: saved over it, 2: refused without saying so, 3: no such user";
        EXPECT_EQ(readFile(file), broken);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // A file put in its place by the child would belong to that user, so root as owner shows
        // that this is still the original.
        EXPECT_EQ(info.st_uid, 0u);
    }
}

TEST_F(DefaultsFile, NonRegularFilesNeitherHangNorChange) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); // opening a FIFO for reading would block
    {
        StderrCapture err;
        // Returning at all is part of the test, since nobody writes to the FIFO and a blocking
        // open would wait for ever.
        EXPECT_TRUE(load().values().empty());
        EXPECT_EQ(lineCount(err.text()), 1);
    }
    EXPECT_TRUE(fs::is_fifo(file));
    fs::remove(file);
    fs::create_directories(file);
    StderrCapture       err;
    ScreenSaverDefaults defaults = load();
    defaults.setInteger(1, "Rings");
    EXPECT_FALSE(defaults.synchronize()) << "a folder in the file's place is not replaced";
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_GE(lineCount(err.text()), 2);
}

// The ways a write can fail. Each fails with one line and leaves the stored file as it was.
TEST_F(DefaultsFile, FailedWritesKeepTheStoredFile) {
    const std::string stored = "Rings = 4\n";
    writeFile(file, stored);

    {
        SCOPED_TRACE("config home is a file");
        TempDir   other;
        // The configuration folder would have to be created beneath a plain file, which fails for
        // root as well. The fixture's own setting returns at the end of the block.
        ScopedEnv otherHome("XDG_CONFIG_HOME", (other.path() / "plain-file").string());
        writeFile(other.path() / "plain-file", "x");
        ScreenSaverDefaults defaults = load();
        defaults.setInteger(9, "Rings");
        StderrCapture err;
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_EQ(lineCount(err.text()), 1);
        EXPECT_EQ(readFile(other.path() / "plain-file"), "x");
    }
    // Root is not held back by permission bits, so for root this save would succeed.
    if (geteuid() != 0) {
        SCOPED_TRACE("read-only folder");
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        ScreenSaverDefaults defaults = load();
        defaults.setInteger(9, "Rings");
        StderrCapture err;
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_EQ(lineCount(err.text()), 1);
        // Made writable again for the cases below, which change this folder.
        fs::permissions(file.parent_path(), fs::perms::owner_all);
        EXPECT_EQ(readFile(file), stored);
    }
    {
        SCOPED_TRACE("disk full (a file-size limit stops the write half-way)");
        ScreenSaverDefaults defaults = load();
        // Ten lines of 10 bytes and ninety of 12 make 1180 bytes for these keys alone, well over
        // the 600 allowed below.
        for (int i = 0; i < 100; ++i)
            defaults.setInteger(i, "Key " + std::to_string(i));
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error the save can handle.
        auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit      limited    = previous;
        // The soft limit alone is lowered, so an ordinary user can raise it again afterwards.
        limited.rlim_cur       = 600; // room for the message, not for the file
        ::setrlimit(RLIMIT_FSIZE, &limited);
        StderrCapture err;
        // The result is stored and the limit lifted before anything is checked, because the limit
        // holds for the whole process, including what the test framework writes to a file.
        const bool    written = defaults.synchronize();
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(lineCount(err.text()), 1);
        EXPECT_EQ(readFile(file), stored);
        EXPECT_EQ(folderEntries(), savedFolder());
    }
    {
        SCOPED_TRACE("more than a read accepts");
        ScreenSaverDefaults defaults = load();
        // The loop ends at 1639 values, the first count that times 40 reaches 65536. Each added
        // line takes at least 49 bytes, so the text comes to more than 80000 bytes and is certain
        // to pass the cap.
        for (int i = 0; defaults.values().size() * 40 < ScreenSaverDefaults::maxFileBytes; ++i)
            defaults.setInteger(i,
                                "A key long enough to fill the file quickly " + std::to_string(i));
        StderrCapture err;
        EXPECT_FALSE(defaults.synchronize());
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 1);
        EXPECT_NE(said.find("more than the 65536"), std::string::npos) << said;
        EXPECT_NE(defaults.lastError().find("the old file is kept"), std::string::npos);
        EXPECT_EQ(readFile(file), stored);
        // A file over the cap would read as empty at the next start, so refusing to write it is
        // what keeps the old settings usable.
        EXPECT_EQ(load().integerForKey("Rings"), 4) << "the next start still reads it";
    }
    {
        SCOPED_TRACE("a folder where the file belongs");
        fs::remove(file);
        fs::create_directory(file);
        StderrCapture       err;
        // Built from the path directly, without going through the module name.
        ScreenSaverDefaults defaults = ScreenSaverDefaults(file);
        defaults.setInteger(9, "Rings");
        EXPECT_FALSE(defaults.synchronize());
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 2) << "one on reading, one on saving: " << said;
        EXPECT_NE(said.find("(a folder)"), std::string::npos) << said;
        EXPECT_NE(said.find("is a folder"), std::string::npos) << said;
        // The shortened word catches "replace", "replaced" and "replacing" alike.
        EXPECT_EQ(said.find("replac"), std::string::npos) << "nothing was replaced: " << said;
        EXPECT_TRUE(fs::is_directory(file));
    }
}

TEST_F(DefaultsFile, ASaveRemovesWhatKilledSavesLeftBehind) {
    writeFile(file, "Rings = 4\n");
    const std::string hidden   = "." + file.filename().string();
    // A save's temporary file is named with a leading dot, the settings file's name, ".tmp-" and
    // six characters. The cleaning has to match that whole form, because ".backup" also ends in
    // six letters and must stay.
    const fs::path    leftover = file.parent_path() / (hidden + ".tmp-a1B2c3");
    // A user's own files beside it, even six letters after the name, are not a save's.
    const fs::path unrelated[] = {file.parent_path() / (hidden + ".keep"),
                                  file.parent_path() / (hidden + ".backup"),
                                  file.parent_path() / "other.conf"};
    writeFile(leftover, "Rings = 3\n");
    for (const auto& path : unrelated)
        writeFile(path, "x");
    ScreenSaverDefaults defaults = load();
    defaults.setInteger(5, "Rings");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(fs::exists(leftover));
    for (const auto& path : unrelated)
        EXPECT_TRUE(fs::exists(path)) << path;
}

// A settings file kept elsewhere behind a link (a dotfiles folder) is written through the link:
// the link stays, the target gets the values and keeps its mode.
TEST_F(DefaultsFile, ASaveWritesThroughALinkAndKeepsTheFilesMode) {
    const fs::path kept = file.parent_path() / "dotfiles" / "kept.conf";
    fs::create_directories(kept.parent_path());
    writeFile(kept, "Rings = 4\n");
    fs::permissions(kept, fs::perms(0644));
    fs::remove(file);
    // The target is relative, so it is resolved from the folder the link is in.
    fs::create_symlink(fs::path("dotfiles") / "kept.conf", file);

    ScreenSaverDefaults defaults = load();
    EXPECT_EQ(defaults.integerForKey("Rings"), 4);
    defaults.setInteger(5, "Rings");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(load().integerForKey("Rings"), 5);
    // A new file would get 0600, so 0644 here shows that the mode was taken over from the target.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms(0644));
    // The target's folder may hold nothing else, so the lock file does not belong here either; it
    // stays beside the link.
    for (const auto& entry : fs::directory_iterator(kept.parent_path()))
        EXPECT_EQ(entry.path(), kept) << "a temporary file was left";
}

// Whatever mode the user gave the file, what a save writes its owner can read back; root saving
// a user's file leaves it the user's.
TEST_F(DefaultsFile, SavedSettingsStayReadableByTheirOwner) {
    struct Case {
        // The mode expected is the old one without its special bits and with read and write added
        // for the owner: 0444 becomes 0644, 04755 loses its set-user bit and becomes 0755, and
        // 0640 stays as it is.
        mode_t before, after;
    } cases[] = {
        {0200, 0600}, {0000, 0600}, {0400, 0600}, {0444, 0644}, {0640, 0640}, {04755, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.before);
        writeFile(file, "Rings = 4\n");
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        ScreenSaverDefaults defaults = load();
        defaults.setInteger(5, "Rings");
        ASSERT_TRUE(defaults.synchronize()) << defaults.lastError();
        // Compared without a mask, so that a special bit left on the file would be noticed.
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(c.after));
        // Opened only now because, for an ordinary user, the first load of a mode such as 0200 may
        // rightly complain; the load after the save may not.
        StderrCapture err;
        EXPECT_EQ(load().integerForKey("Rings"), 5);
        EXPECT_EQ(err.text(), "") << "the next start cannot read it";
        fs::remove(file.string() + ".corrupt"); // kept by a user who could not read the file
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("root saving a user's file");
        constexpr uid_t user = 65534;
        writeFile(file, "Rings = 4\n");
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(::chown(file.c_str(), user, user), 0);
        ScreenSaverDefaults defaults = load();
        defaults.setInteger(5, "Rings");
        ASSERT_TRUE(defaults.synchronize()) << defaults.lastError();
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // A file newly created by root would belong to root, and its mode 0600 would then shut the
        // user out of their own settings.
        EXPECT_EQ(info.st_uid, user);
        EXPECT_EQ(info.st_gid, user);
    }
}

// Savers of one module in several processes, each saving its own key over and over at once:
// every key survives, because each save re-reads and merges under the lock.
TEST_F(DefaultsFile, ProcessesSavingAtOnceKeepEachOthersKeys) {
    // This makes 320 saves to one file. Without the lock, two processes could merge into the same
    // old content, and the later write would drop the key the earlier one had just added.
    constexpr int processes = 8, saves = 40;
    writeFile(file, "Rings = 4\n");
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 1; i <= saves; ++i) {
                // Loaded anew in each round, as separate program starts would do, and the process
                // changes no key but its own.
                ScreenSaverDefaults defaults = load();
                defaults.setInteger(i, "Key " + std::to_string(p));
                // The save stands first in the condition, so it still runs after an earlier one
                // has failed.
                ok = defaults.synchronize() && ok;
            }
            // Leaves without running destructors, since the temporary folder is shared with the
            // parent and the other children.
            std::_Exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        // All children are waited for before the file is read, so the values below are final.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const ScreenSaverDefaults read = load();
    EXPECT_EQ(read.integerForKey("Rings"), 4);
    // Each process counts up to 40, so a lower number would mean that an older value had
    // overwritten a newer one.
    for (int p = 0; p < processes; ++p)
        EXPECT_EQ(read.integerForKey("Key " + std::to_string(p)), saves) << p;
    EXPECT_EQ(folderEntries(), savedFolder());
}
