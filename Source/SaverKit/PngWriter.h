// PngWriter: writes 8-bit RGBA or RGB pixels to a PNG file with libpng, atomically (a temporary
// file in the same folder, renamed over the target only when complete), so a failed or
// interrupted write never leaves a half file. Owns nothing beyond the call.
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
