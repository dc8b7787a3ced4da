// The PNG writer and what a path names: a new or regular file is replaced whole, a link is
// followed to its target, a device or a FIFO is written in place and never replaced, and what
// cannot take a picture is refused at once.
#include "PngWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A 4x3 RGB picture; every PNG starts with these eight bytes.
const std::vector<unsigned char> pixels(4 * 3 * 3, 200);
// The hex escape ends at P, which is no hex digit, and the literal holds no zero byte, so size()
// is the full eight.
const std::string                signature = "\x89PNG\r\n\x1a\n";

// Writes the shared 36-byte picture, three bytes a pixel with the top row first. Inside this
// namespace the name hides the system call, so code that wants that one has to say ::write.
bool write(const fs::path& path, std::string* error = nullptr) {
    return writePng(path.string(), pixels.data(), 4, 3, 3, PngRowOrder::TopDown, error);
}

bool isPng(const std::string& bytes) {
    // The size is tested as well because the signature alone proves little: signature and header
    // chunk come to 8 + 25 = 33 bytes and fail, while a complete PNG has at least 12 more for its
    // end chunk. The chunks themselves are not decoded.
    return bytes.size() > 40 && bytes.compare(0, signature.size(), signature) == 0;
}

// What is left in a folder besides `keep`: a temporary file would show here.
std::vector<std::string> others(const fs::path& folder, const std::vector<std::string>& keep) {
    std::vector<std::string> found;
    // Looks at this folder only, not below it, and compares bare file names, so `keep` must hold
    // names without a folder.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
    }
    return found;
}

TEST(PngWriter, NewAndRegularFilesAreReplacedWholeKeepingTheirMode) {
    const testsupport::TempDir dir;
    const fs::path             shot = dir.path() / "shot.png";
    ASSERT_TRUE(write(shot));
    EXPECT_TRUE(isPng(testsupport::readFile(shot)));

    testsupport::writeFile(shot, "old");
    // Set explicitly so that the umask has no say in the mode the second write must carry over.
    ASSERT_EQ(chmod(shot.c_str(), 0640), 0);
    ASSERT_TRUE(write(shot));
    EXPECT_TRUE(isPng(testsupport::readFile(shot)));
    EXPECT_EQ(fs::status(shot).permissions(), fs::perms(0640));
    EXPECT_TRUE(others(dir.path(), {"shot.png"}).empty());
}

TEST(PngWriter, ALinkIsFollowedAndStays) {
    const testsupport::TempDir dir;
    fs::create_directory(dir.path() / "pictures");
    const fs::path target = dir.path() / "pictures/real.png";
    struct Case {
        const char* what;
        bool        targetExists;
    };
    for (const Case c : {Case{"to an existing file", true}, Case{"to nothing yet", false}}) {
        SCOPED_TRACE(c.what);
        // Puts the second round back to a missing target, since the first one left a picture
        // there. Removing a path that does not exist is no error.
        fs::remove(target);
        if (c.targetExists) testsupport::writeFile(target, "old");
        const fs::path link = dir.path() / "link.png", second = dir.path() / "second.png";
        // Removes the links themselves, not what they point to. Without this the second round's
        // create_symlink would throw because the names are taken.
        fs::remove(link), fs::remove(second);
        fs::create_symlink("pictures/real.png", link); // relative, as people make them
        fs::create_symlink("link.png", second);        // and a link to the link
        std::string error;
        ASSERT_TRUE(write(second, &error)) << error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(second));
        // symlink_status does not follow links, so real.png itself has to be the regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_TRUE(isPng(testsupport::readFile(target)));
        EXPECT_TRUE(others(dir.path() / "pictures", {"real.png"}).empty());
    }
}

TEST(PngWriter, AFifoIsWrittenInPlaceWhenSomethingReadsIt) {
    const testsupport::TempDir dir;
    const fs::path             fifo = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Nothing reads: refused at once instead of waiting for a reader for good.
    std::string error;
    EXPECT_FALSE(write(fifo, &error));
    EXPECT_NE(error.find("pipe: nothing reads from it"), std::string::npos) << error;

    std::string read;
    // The thread fills `read` by reference, so the test may look at it only after the join.
    std::thread reader([&] { read = testsupport::readFile(fifo); });
    // The reader's open must come first; until it does, the writer is refused as above.
    bool written = false;
    // Up to 500 tries with 10 ms between them give the reader about five seconds to open its end.
    for (int attempt = 0; attempt < 500 && !written; ++attempt) {
        written = write(fifo);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(isPng(read));
    EXPECT_TRUE(fs::is_fifo(fifo)) << "replaced";
}

TEST(PngWriter, ADeviceIsWrittenInPlaceNeverReplaced) {
    const testsupport::TempDir dir;
    const fs::path             null = dir.path() / "null";
    // Character device 1, 3 is the null device on Linux. Making a node of it in the temporary
    // folder keeps the system's own out of the test.
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no CAP_MKNOD here: " << std::strerror(errno);
    std::string error;
    EXPECT_TRUE(write(null, &error)) << error;
    EXPECT_TRUE(fs::is_character_file(null)) << "the device was replaced";
    EXPECT_TRUE(others(dir.path(), {"null"}).empty());
}

TEST(PngWriter, WhatCannotTakeAPictureIsRefusedNamingIt) {
    const testsupport::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    // A link to itself, so resolving it never reaches a file and ends in ELOOP.
    fs::create_symlink("loop.png", dir.path() / "loop.png");
    struct Case {
        fs::path    path;
        const char* why;
    };
    const Case cases[] = {
        {dir.path() / "folder", "folder: it is a folder"},
        {dir.path() / "missing/shot.png", "missing/shot.png: No such file or directory"},
        {dir.path() / "loop.png", "loop.png: Too many levels of symbolic links"},
        {"/proc/self/mem", "/proc/self/mem: its folder takes no new files"}, // no file to replace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(write(c.path, &error));
        // `why` need only occur somewhere in the message, which leaves room for words before it
        // and for the temporary folder's changing path.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    // The refused writes must leave nothing behind, not even the folder "missing".
    EXPECT_TRUE(others(dir.path(), {"folder", "loop.png"}).empty());
}

TEST(PngWriter, ADescriptorGetsThePictureAfterWhatItHolds) {
    const testsupport::TempDir dir;
    const fs::path             file = dir.path() / "out";
    const int                  fd   = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Moves the descriptor's offset to 1, so the picture has to start there.
    ASSERT_EQ(::write(fd, "x", 1), 1);
    std::string error;
    EXPECT_TRUE(writePngToDescriptor(fd, "standard output", pixels.data(), 4, 3, 3,
                                     PngRowOrder::BottomUp, &error))
        << error;
    close(fd);
    // Skips the "x". Had the writer gone back to the start of the file, the signature would begin
    // at byte 0 and this check would fail.
    EXPECT_TRUE(isPng(testsupport::readFile(file).substr(1)));

    EXPECT_FALSE(writePngToDescriptor(-1, "standard output", pixels.data(), 4, 3, 3,
                                      PngRowOrder::TopDown, &error));
    // rfind with position 0 can match only at the very start, which makes this a prefix test; the
    // system's reason after it is left open.
    EXPECT_EQ(error.rfind("cannot write standard output: ", 0), 0u) << error;
}

} // namespace
