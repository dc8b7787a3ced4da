// Pixel-format attributes a saver asks for its OpenGL surface, as a zero-terminated list of
// values (an attribute that takes a value is followed by it). A surface meets each request with
// at-least semantics.
#pragma once

#include <cstdint>

using PixelFormatAttribute = uint32_t;

enum : PixelFormatAttribute {
    OpenGLPFAEnd           = 0,  // terminator
    OpenGLPFADoubleBuffer  = 5,  // no value
    OpenGLPFAAlphaSize     = 11, // bits
    OpenGLPFADepthSize     = 12, // bits
    OpenGLPFAAccumSize     = 14, // bits per channel of the accumulation buffer
    OpenGLPFAMinimumPolicy = 51, // no value: sizes are minimums
};

// Beside the list: whether a window surface is to be multisampled. A preference, never a
// requirement: without a multisampled config that fits, the surface is made as without it.
enum class Multisampling {
    Off,           // one sample a pixel, as GLX chooses first
    IfAccelerated, // as IfOffered, but only where the display renders in hardware: a software
                   // renderer (Mesa's llvmpipe) offers multisampling at several times the cost
    IfOffered,     // a multisampled config whenever the display offers one for the request
};
