// The pixel format the saver asks for its OpenGL surface, from its settings record: double buffer,
// depth 8, minimum policy, alpha 8 when the interior camera is on, accumulation 8 when
// antialiasing is on, terminator. Fixed when a saver view is created; unused entries are 0.
#pragma once

#include "PixelFormat.h"
#include "RzSaverSettings.h"

#include <array>
#include <cstddef>

using RzPixelFormatList = std::array<PixelFormatAttribute, 10>;

inline RzPixelFormatList rzPixelFormatAttributes(const RzSaverSettings& settings) {
    RzPixelFormatList list{};
    std::size_t       n = 0;
    list[n++]           = OpenGLPFADoubleBuffer;
    list[n++]           = OpenGLPFADepthSize;
    list[n++]           = 8;
    list[n++]           = OpenGLPFAMinimumPolicy;
    if (settings.interior) {
        list[n++] = OpenGLPFAAlphaSize;
        list[n++] = 8;
    }
    if (settings.antialias) {
        list[n++] = OpenGLPFAAccumSize;
        list[n++] = 8;
    }
    list[n] = OpenGLPFAEnd;
    return list;
}
