// PngWriter: libpng encoding into memory, then into a temporary file renamed over the target, or
// in place into what cannot be replaced (see PngWriter.h).
#include "PngWriter.h"

#include "AtomicFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int maxDimension = 1 << 16; // PNG allows more; no frame of ours comes near it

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

// The encoded picture, or false with `why`.
bool encoded(std::vector<unsigned char>& out, const unsigned char* pixels, int width, int height,
             int channels, PngRowOrder order, std::string& why) {
    if (!pixels) {
        why = "no pixels";
        return false;
    }
    if (channels != 3 && channels != 4) {
        why = "channels must be 3 or 4";
        return false;
    }
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension) {
        why = "bad size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    ErrorSink sink{};
    out.reserve(static_cast<std::size_t>(width) * height * channels / 4 + 1024);
    if (!encode(&out, pixels, width, height, channels, order, sink)) {
        why = sink.message;
        return false;
    }
    return true;
}

std::string_view asText(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool writeAll(int fd, const std::vector<unsigned char>& bytes, std::string& why) {
    if (writeWhole(fd, asText(bytes))) return true;
    why = std::strerror(errno);
    return false;
}

// The file the path finally names, replaced whole.
bool replaceAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                       std::string& why) {
    AtomicFile file(path, 0644);
    if (file.write(asText(bytes)) && file.commit()) return true;
    why = file.reason();
    return false;
}

// Into a device or a FIFO as it is: never created, truncated or replaced.
bool writeInPlace(const std::string& path, const std::vector<unsigned char>& bytes,
                  std::string& why) {
    // Without O_NONBLOCK a FIFO without a reader would block the open for good.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENXIO ? "nothing reads from it" : std::strerror(errno);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool written = writeAll(fd, bytes, why);
    if (close(fd) != 0 && written) {
        why     = std::strerror(errno);
        written = false;
    }
    return written;
}

// Writes the picture where `path` leads, or says why not.
bool writeTo(const std::string& path, const std::vector<unsigned char>& bytes, std::string& why) {
    // What the path finally names decides (stat follows the kernel's own links, such as
    // /dev/stdout, too); a file or nothing yet is replaced, links followed by AtomicFile.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return replaceAtomically(path, bytes, why);
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder";
        return false;
    }
    if (S_ISSOCK(st.st_mode)) {
        why = "it is a socket";
        return false;
    }
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, bytes, why);
    return replaceAtomically(path, bytes, why);
}

} // namespace

bool writePng(const std::string& path, const unsigned char* pixels, int width, int height,
              int channels, PngRowOrder order, std::string* error) {
    std::string                why;
    std::vector<unsigned char> bytes;
    if (path.empty())
        why = "empty file name";
    else if (encoded(bytes, pixels, width, height, channels, order, why) &&
             writeTo(path, bytes, why))
        return true;
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
}

bool writePngToDescriptor(int fd, const std::string& name, const unsigned char* pixels, int width,
                          int height, int channels, PngRowOrder order, std::string* error) {
    std::string                why;
    std::vector<unsigned char> bytes;
    if (encoded(bytes, pixels, width, height, channels, order, why)) {
        struct stat st {};
        const bool  regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const off_t start   = regular ? lseek(fd, 0, SEEK_CUR) : -1;
        if (writeAll(fd, bytes, why)) return true;
        if (start >= 0 && ftruncate(fd, start) == 0) lseek(fd, start, SEEK_SET); // no half picture
    }
    if (error) *error = "cannot write " + name + ": " + why;
    return false;
}
