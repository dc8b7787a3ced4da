// WaylandSeat: one seat's keyboard, pointer and touch, as far as a screen saver cares. Any key,
// button, scroll or touch, or a pointer moved past PointerTravel's threshold, means someone is
// back: the seat sets the host's flag. Over the saver's surfaces the pointer's image is hidden.
// It owns the seat and the devices it gets from it; the flag is the host's and outlives it.
#pragma once

#include "PointerTravel.h"

#include <cstdint>

struct wl_seat;
struct wl_keyboard;
struct wl_pointer;
struct wl_touch;

class WaylandSeat {
public:
    WaylandSeat(std::uint32_t name, wl_seat* seat, bool& someoneBack);
    ~WaylandSeat();

    WaylandSeat(const WaylandSeat&)            = delete;
    WaylandSeat& operator=(const WaylandSeat&) = delete;

    std::uint32_t name() const { return name_; }

    // The listeners' entry points (private to WaylandSeat.cpp's tables).
    void capabilities(std::uint32_t capabilities);
    void pointerEntered(wl_pointer* pointer, std::uint32_t serial, double x, double y);
    void pointerLeft() { travel_.leave(); }
    void pointerMoved(double x, double y);
    void back() { someoneBack_ = true; }

private:
    std::uint32_t name_;
    wl_seat*      seat_;
    bool&         someoneBack_;
    wl_keyboard*  keyboard_ = nullptr;
    wl_pointer*   pointer_  = nullptr;
    wl_touch*     touch_    = nullptr;
    PointerTravel travel_;
};
