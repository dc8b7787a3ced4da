// WaylandSeat (see WaylandSeat.h). Every listener table lists every event of the version bound
// (libwayland calls each without checking it): the ones that say nothing to a saver do nothing.
#include "WaylandSeat.h"

#include <wayland-client.h>

#include <unistd.h>

namespace {

// Turns a seat's input events into one flag that says someone is there. The constructor hooks the
// seat's listener, whose capability events make and drop the keyboard, pointer and touch objects,
// each with its own listener table. Every listener gets the WaylandSeat itself as its data, so the
// object must stay at one address while those proxies live. Presses, scrolls and touches raise the
// flag directly, while pointer motion first goes through the travel state, which enter and leave
// events reset. Nothing here lowers the flag again.
WaylandSeat& seatOf(void* data) {
    return *static_cast<WaylandSeat*>(data);
}

// --- keyboard ---
void keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) {
    // The descriptor belongs to the client once the event arrives, so each keymap sent would leak
    // one if it stayed open.
    close(fd); // keys are not told apart: any one will do
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void key(void*         data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
         std::uint32_t state) {
    // A press; the release of a key held down before the saver started says nothing.
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) seatOf(data).back();
}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
               std::uint32_t) {}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener = {keymap, keyboardEnter, keyboardLeave,
                                               key,    modifiers,     repeatInfo};

// --- pointer ---
void pointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t x,
                  wl_fixed_t y) {
    // Wayland's fixed-point numbers carry 8 fractional bits: a raw 384 becomes 1.5.
    seatOf(data).pointerEntered(pointer, serial, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    seatOf(data).pointerLeft();
}
void motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    seatOf(data).pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void button(void*         data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
            std::uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) seatOf(data).back();
}
void axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t value) {
    // Only the amount matters, not the axis or the direction: scrolling up or down counts alike.
    if (value != 0) seatOf(data).back();
}
// Events need no grouping by frame, as each one raises the flag by itself.
void frame(void*, wl_pointer*) {}
void axisSource(void*, wl_pointer*, std::uint32_t) {}
void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void axisDiscrete(void* data, wl_pointer*, std::uint32_t, std::int32_t steps) {
    // A wheel click may come through axis as well; raising the flag twice changes nothing.
    if (steps != 0) seatOf(data).back();
}
// The last slot, for high-resolution scrolling, is null. That event is sent from version 8 on and
// libwayland aborts on a null entry, so the seat must be bound below 8.
const wl_pointer_listener pointerListener = {pointerEnter, pointerLeave, motion,     button,
                                             axis,         frame,        axisSource, axisStop,
                                             axisDiscrete, nullptr};

// --- touch ---
void touchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface*, std::int32_t,
               wl_fixed_t, wl_fixed_t) {
    seatOf(data).back();
}
void touchUp(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void touchMotion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void touchFrame(void*, wl_touch*) {}
void touchCancel(void*, wl_touch*) {}
void touchShape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void touchOrientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}
const wl_touch_listener touchListener = {touchDown,   touchUp,    touchMotion,     touchFrame,
                                         touchCancel, touchShape, touchOrientation};

// --- seat ---
void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    seatOf(data).capabilities(capabilities);
}
void                   seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

} // namespace

WaylandSeat::WaylandSeat(std::uint32_t name, wl_seat* seat, bool& someoneBack)
    : name_(name), seat_(seat), someoneBack_(someoneBack) {
    wl_seat_add_listener(seat_, &seatListener, this);
}

WaylandSeat::~WaylandSeat() {
    // Lets go of all devices while the seat still exists, because the version check in there reads
    // it.
    capabilities(0);
    // A release request tells the server, but older seats don't know it; destroy then drops only
    // the client's side.
    if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat_);
    else
        wl_seat_destroy(seat_);
}

// Each event carries the full set, so it is compared with the devices held, and a repeated set
// changes nothing. With keyboard (2) and pointer (1) held, a new value of 2 keeps the keyboard and
// drops the pointer.
void WaylandSeat::capabilities(std::uint32_t capabilities) {
    // The three device release requests all came in the same version, and devices inherit the
    // seat's, so one test serves them all.
    const bool release  = wl_seat_get_version(seat_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer  = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool touch    = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (keyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    } else if (!keyboard && keyboard_) {
        release ? wl_keyboard_release(keyboard_) : wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &pointerListener, this);
    } else if (!pointer && pointer_) {
        release ? wl_pointer_release(pointer_) : wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        // A dropped pointer sends no leave event, so its travel is ended here.
        travel_.leave();
    }
    if (touch && !touch_) {
        touch_ = wl_seat_get_touch(seat_);
        wl_touch_add_listener(touch_, &touchListener, this);
    } else if (!touch && touch_) {
        release ? wl_touch_release(touch_) : wl_touch_destroy(touch_);
        touch_ = nullptr;
    }
}

void WaylandSeat::pointerEntered(wl_pointer* pointer, std::uint32_t serial, double x, double y) {
    // The server wants the serial of the latest enter, and the image must be set anew on each one.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0); // no image: the cursor is hidden
    travel_.enter(x, y);
}

void WaylandSeat::pointerMoved(double x, double y) {
    if (travel_.moved(x, y)) back();
}
