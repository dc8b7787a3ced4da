// Trace: the host's diagnostic lines, on standard error when RZSAVER_TRACE is set to anything but
// "" or "0". One line a second of frames (wall-clock seconds in a window, virtual seconds in a
// snapshot; under Wayland one for each output's view, with its frames and buffer size):
//     rzsaver: trace seconds=S model_clock=C frames=F size=WxH rss_kib=R
// model_clock is the time the saver's model last read from the host's clock (the pause-safe clock
// in a window, the virtual clock in a snapshot); in real time the model's time follows it to
// within one integration step. rss_kib is the process's resident memory. Once, when the module
// has loaded (its file is opened through a descriptor, so the loader's own debugging output
// cannot name it):
//     rzsaver: trace bundle=PATH
// And once, when the first frame of the scene has reached the X server (to time a start from
// outside):
//     rzsaver: trace first_frame unix_time=T
// T the wall-clock time in seconds, to the microsecond. Writing a line allocates nothing.
#pragma once

namespace trace {

bool enabled(); // from the environment, read once

// Resident memory of this process in KiB (from /proc/self/statm), or -1.
long residentKiB();

void line(double seconds, double modelClock, long frames, int width, int height);
void firstFrame(); // the first_frame line, at the time of the call

} // namespace trace
