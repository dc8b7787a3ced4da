// PngWriter: libpng encoding into a temporary file, then rename (see PngWriter.h).
#include "PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

// Encodes into an open stream. Holds only trivially destructible locals, since libpng leaves
// through longjmp on errors.
bool encode(FILE* file, const unsigned char* pixels, int width, int height, int channels,
            PngRowOrder order, ErrorSink& sink) {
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
    png_init_io(png, file);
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

} // namespace

bool writePng(const std::string& path, const unsigned char* pixels, int width, int height,
              int channels, PngRowOrder order, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    };
    if (path.empty()) return fail("empty file name");
    if (!pixels) return fail("no pixels");
    if (channels != 3 && channels != 4) return fail("channels must be 3 or 4");
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension)
        return fail("bad size " + std::to_string(width) + "x" + std::to_string(height));

    std::string temporary = path + ".XXXXXX";
    const int   fd        = mkstemp(temporary.data());
    if (fd < 0) return fail(std::strerror(errno));
    fchmod(fd, 0644); // mkstemp makes it 0600; a snapshot is an ordinary file (failure harmless)
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const std::string why = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return fail(why);
    }

    ErrorSink   sink{};
    bool        ok  = encode(file, pixels, width, height, channels, order, sink);
    std::string why = ok ? "" : sink.message;
    if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        ok  = false;
        why = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok  = false;
        why = std::strerror(errno);
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok  = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        unlink(temporary.c_str());
        return fail(why);
    }
    return true;
}
