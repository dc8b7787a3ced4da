// PngWriter: libpng encoding into memory, then into a temporary file renamed over the target, or
// in place into what cannot be replaced (see PngWriter.h).
#include "PngWriter.h"

#include "AtomicFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int maxDimension = 1 << 16; // PNG allows more; no frame of ours comes near it
constexpr int maxLinks     = 40;      // as the kernel's own limit on a path's links

struct ErrorSink {
    char    message[256];
    jmp_buf jump;
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    std::longjmp(sink->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

// Encodes into `out`. Holds only trivially destructible locals, since libpng leaves through
// longjmp on errors (an allocation failure in append ends the process as any other would).
bool encode(std::vector<unsigned char>* out, const unsigned char* pixels, int width, int height,
            int channels, PngRowOrder order, ErrorSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, &onError, &onWarning);
    if (!png) {
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(sink.jump)) {
        if (!info) std::snprintf(sink.message, sizeof sink.message, "out of memory");
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, &append, &flushNothing);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    for (int row = 0; row < height; ++row) {
        const int source = order == PngRowOrder::BottomUp ? height - 1 - row : row;
        png_write_row(png, pixels + static_cast<std::size_t>(source) * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The encoded picture, or false with *why.
bool encoded(std::vector<unsigned char>& out, const unsigned char* pixels, int width, int height,
             int channels, PngRowOrder order, std::string* why) {
    if (!pixels) return *why = "no pixels", false;
    if (channels != 3 && channels != 4) return *why = "channels must be 3 or 4", false;
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension)
        return *why = "bad size " + std::to_string(width) + "x" + std::to_string(height), false;
    ErrorSink sink{};
    out.reserve(static_cast<std::size_t>(width) * height * channels / 4 + 1024);
    if (!encode(&out, pixels, width, height, channels, order, sink))
        return *why = sink.message, false;
    return true;
}

bool writeAll(int fd, const std::vector<unsigned char>& bytes, std::string* why) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return writeWhole(fd, text) || (*why = std::strerror(errno), false);
}

// Follows `path` through symbolic links to the name they end at, which does not exist yet.
bool resolveLinks(std::string& path, std::string* why) {
    for (int i = 0; i <= maxLinks; ++i) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) +
                                 1);
        const ssize_t     n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return *why = n < 0 ? std::strerror(errno) : "the link changed while read", false;
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.empty()) return *why = "an empty symbolic link", false;
        if (next.front() != '/') {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return *why = std::strerror(ELOOP), false;
}

// A temporary file beside `path`, renamed over it once complete.
bool replaceAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                       mode_t mode, std::string* why) {
    const auto slash = path.rfind('/');
    AtomicFile file(path, (slash == std::string::npos ? path : path.substr(slash + 1)) + ".");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool             ok = file.created() && file.write(text, mode) && file.commit();
    if (!ok) *why = std::strerror(file.error());
    return ok;
}

// Into a device or a FIFO as it is: never created, truncated or replaced.
bool writeInPlace(const std::string& path, const std::vector<unsigned char>& bytes,
                  std::string* why) {
    // Without O_NONBLOCK a FIFO without a reader would block the open for good.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return *why = errno == ENXIO ? "nothing reads from it" : std::strerror(errno), false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool ok = writeAll(fd, bytes, why);
    if (close(fd) != 0 && ok) ok = (*why = std::strerror(errno), false);
    return ok;
}

} // namespace

bool writePng(const std::string& path, const unsigned char* pixels, int width, int height,
              int channels, PngRowOrder order, std::string* error) {
    std::string why;
    const auto  fail = [&] {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    };
    if (path.empty()) return why = "empty file name", fail();
    std::vector<unsigned char> bytes;
    if (!encoded(bytes, pixels, width, height, channels, order, &why)) return fail();

    // What the path finally names decides; open() and realpath() also follow the kernel's own
    // links (/dev/stdout, /proc/self/fd/N), whose text is no path to follow by hand.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return why = std::strerror(errno), fail();
        std::string target = path; // nothing there yet, or a link to nothing yet
        if (!resolveLinks(target, &why)) return fail();
        return replaceAtomically(target, bytes, 0644, &why) || fail();
    }
    if (S_ISDIR(st.st_mode)) return why = "it is a folder", fail();
    if (S_ISSOCK(st.st_mode)) return why = "it is a socket", fail();
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, bytes, &why) || fail();
    char* const real = realpath(path.c_str(), nullptr);
    if (!real) return why = std::strerror(errno), fail();
    const std::string target = real;
    std::free(real);
    return replaceAtomically(target, bytes, st.st_mode & 07777, &why) || fail();
}

bool writePngToDescriptor(int fd, const std::string& name, const unsigned char* pixels, int width,
                          int height, int channels, PngRowOrder order, std::string* error) {
    std::string why;
    const auto  fail = [&] {
        if (error) *error = "cannot write " + name + ": " + why;
        return false;
    };
    std::vector<unsigned char> bytes;
    if (!encoded(bytes, pixels, width, height, channels, order, &why)) return fail();
    struct stat st {};
    const bool  regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t start   = regular ? lseek(fd, 0, SEEK_CUR) : -1;
    if (writeAll(fd, bytes, &why)) return true;
    if (start >= 0 && ftruncate(fd, start) == 0) lseek(fd, start, SEEK_SET); // no half picture
    return fail();
}
