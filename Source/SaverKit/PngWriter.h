// PngWriter: writes 8-bit RGBA or RGB pixels as PNG with libpng. The picture is encoded in memory
// first, so nothing is written unless it is complete. Owns nothing beyond the call.
//
// What a path names decides how it is written:
//   - nothing yet, a regular file, or a link to either: replaced whole through AtomicFile, so a
//     failed or interrupted write never leaves a half file; links are followed to the file they
//     end at and stay as they are; a replaced file keeps its permissions (a new one is 0644),
//     always readable and writable by its owner;
//   - anything else (a device, a FIFO): written in place when it can be opened for writing
//     without waiting (a FIFO needs a reader), never replaced; a socket or a folder is refused.
#pragma once

#include <string>

enum class PngRowOrder {
    TopDown,  // row 0 is the top of the picture
    BottomUp, // row 0 is the bottom, as glReadPixels returns it
};

// `pixels` holds height rows of width * channels bytes (channels 3 = RGB, 4 = RGBA), without row
// padding. Compression is zlib level 1: a 1280x720 frame is written in a few tens of ms.
// False with *error (one line naming the file) on bad arguments or any I/O or libpng failure.
bool writePng(const std::string& path, const unsigned char* pixels, int width, int height,
              int channels, PngRowOrder order, std::string* error = nullptr);

// The same picture written to an open descriptor (standard output), named `name` in messages.
// When the descriptor is a regular file, a failed write is cut off again where it began.
bool writePngToDescriptor(int fd, const std::string& name, const unsigned char* pixels, int width,
                          int height, int channels, PngRowOrder order,
                          std::string* error = nullptr);
