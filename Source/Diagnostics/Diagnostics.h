// Diagnostics: how every layer tells the user about a fault, and how it reads an on/off switch
// from the environment. A message is one line on standard error behind the program's own name
// ("rzsaver: ..."), whichever library it comes from, as Unix programs do; the module and SaverKit
// carry no prefix of their own. Header-only and free of state, so that every layer, from the scene
// up to the host, can use it without a dependency on any other.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace diagnostics {

// The prefix of every message: the name the program was started by, without its folder.
inline const char* programName() {
    return program_invocation_short_name; // glibc's, set before main
}

// Writes "<program>: <text>\n" to standard error. The stream is unbuffered, so the line goes out
// in one write (lines of processes sharing it do not interleave), and nothing is allocated.
inline void report(std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", programName(), static_cast<int>(text.size()), text.data());
}

// The same with printf's formatting.
[[gnu::format(printf, 1, 2)]] inline void reportf(const char* format, ...) {
    char    text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof text) return report(text);
    // Longer than the buffer: format again into a string of the right size.
    std::string whole(static_cast<std::size_t>(length), '\0');
    va_start(arguments, format);
    std::vsnprintf(whole.data(), whole.size() + 1, format, arguments);
    va_end(arguments);
    report(whole);
}

// Whether the environment switch `name` is on: set, and neither empty nor "0".
inline bool environmentSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace diagnostics
