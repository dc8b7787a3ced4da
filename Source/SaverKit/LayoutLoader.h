// LayoutLoader: builds a sheet from a GtkBuilder layout file and binds it to its owner, as an
// interface builder would. Object ids are outlet names ("IBringSlider_"), signal handler names are
// action selectors ("setRingCount:"). A SheetLayout owns every control (and GTK widget) it built;
// the owner of the layout (normally the saver view) keeps the SheetLayout and gets plain pointers
// to its controls in its outlets. The owner must outlive nothing in the layout: destroy the layout
// with (or before) the owner, since its actions call back into the owner.
//
// The same file builds real GTK widgets or plain in-memory controls (ControlToolkit), so a
// layout's wiring and the owner's actions can be exercised without a display. Either way the text
// is read by SaverKit's toolkit library (Toolkit.h), loaded by the first layout; when it cannot be
// loaded, no layout loads and the error says why.
#pragma once

#include "Controls.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

enum class ControlToolkit { Gtk, Plain };

// The toolkit layouts of this process are built with: GTK (the default), or plain controls for
// tests and hosts without a display. Set it before loading the first layout.
void           setControlToolkit(ControlToolkit toolkit);
ControlToolkit controlToolkit();

// Makes GTK ready on the X display named by DISPLAY (X11 backend; the process locale is left as it
// is, so numbers elsewhere keep printing with a '.'). False with a one-line reason when there is
// no display. Cheap once it succeeded. Loading a GTK layout calls it.
bool startGtkToolkit(std::string* reason);

// Resolves a handler name to the action it names; an empty Action means "no such action".
using ActionResolver = std::function<Control::Action(std::string_view selector)>;

class SheetLayout {
public:
    ~SheetLayout(); // deletes the controls, then destroys the layout's windows

    SheetLayout(const SheetLayout&)            = delete;
    SheetLayout& operator=(const SheetLayout&) = delete;

    // The control with this object id, or null.
    Control* find(std::string_view id) const;

    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

    // Puts every text of the layout a person reads through `translate`: labels, the titles of
    // buttons and check boxes, window titles and tooltips (plain controls: the text fields). A
    // text is replaced when `translate` gives back something else; label attributes (bold
    // headings) stay. Call it once, before showing the sheet.
    using Translator = std::function<std::string(std::string_view text)>;
    void localize(const Translator& translate);

    // Loads the layout in the file at `path` (or the layout text `text`, named `name` in messages)
    // with the given toolkit. Every signal must be the user-input signal of a control
    // (Control::actionSignal) and its handler must resolve to an action, which the control then
    // sends. On any failure: null, and `*error` holds one line naming the layout and the fault
    // (or, for GTK, saying that there is no display). Files over 1 MiB are refused unread.
    static std::unique_ptr<SheetLayout> loadFile(const std::string& path, ControlToolkit toolkit,
                                                 const ActionResolver& resolve, std::string* error);
    static std::unique_ptr<SheetLayout> loadText(std::string_view text, const std::string& name,
                                                 ControlToolkit        toolkit,
                                                 const ActionResolver& resolve, std::string* error);

private:
    SheetLayout() = default;
    friend struct LayoutBuilder;

    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<GtkWidget*>               windows_; // referenced top-level windows (GTK only)
    void*                                 builder_ = nullptr; // GtkBuilder (GTK only)
};

// What one owner binds: outlet id -> pointer member, and "selector:" -> member function.
template <class Owner> struct LayoutTable {
    using Outlet = std::variant<Slider * Owner::*, CheckBox * Owner::*, TextField * Owner::*,
                                SheetWindow * Owner::*, Button * Owner::*>;
    struct OutletEntry {
        const char* id;
        Outlet      member;
    };
    struct ActionEntry {
        const char* selector;
        void (Owner::*action)(Control* sender);
    };
    std::span<const OutletEntry> outlets;
    std::span<const ActionEntry> actions;
};

namespace layout_detail {
template <class M> struct MemberTarget;
template <class C, class T> struct MemberTarget<T * C::*> { using type = T; };
std::string                      describe(Control::Kind kind); // "a slider", "a check box", ...
template <class T> Control::Kind kindOf() {
    if constexpr (std::is_same_v<T, Slider>)
        return Control::Kind::Slider;
    else if constexpr (std::is_same_v<T, CheckBox>)
        return Control::Kind::CheckBox;
    else if constexpr (std::is_same_v<T, TextField>)
        return Control::Kind::TextField;
    else if constexpr (std::is_same_v<T, Button>)
        return Control::Kind::Button;
    else
        return Control::Kind::Window;
}
} // namespace layout_detail

// Loads the layout at `path` with the process's toolkit, its actions bound to `owner` through
// `table`, and sets every outlet of the table. A layout that lacks an outlet, has one of the wrong
// kind, or names an action the table does not have is refused: null, a one-line `*error`, and
// the owner's outlets untouched.
template <class Owner>
std::unique_ptr<SheetLayout> loadLayout(const std::string& path, Owner& owner,
                                        const LayoutTable<Owner>& table, std::string* error) {
    const ActionResolver resolve = [&owner, &table](std::string_view selector) -> Control::Action {
        for (const auto& entry : table.actions) {
            if (selector != entry.selector) continue;
            Owner* target = &owner;
            auto   action = entry.action;
            return [target, action](Control* sender) { (target->*action)(sender); };
        }
        return {};
    };
    auto layout = SheetLayout::loadFile(path, controlToolkit(), resolve, error);
    if (!layout) return nullptr;

    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (const auto& entry : table.outlets) {
        const Control* control = layout->find(entry.id);
        const auto     wanted  = std::visit(
            [](auto member) {
                return layout_detail::kindOf<
                    typename layout_detail::MemberTarget<decltype(member)>::type>();
            },
            entry.member);
        if (!control) {
            if (error) *error = name + ": outlet " + entry.id + " is missing";
            return nullptr;
        }
        if (control->kind() != wanted) {
            if (error)
                *error = name + ": outlet " + entry.id + " is " +
                         layout_detail::describe(control->kind()) + ", not " +
                         layout_detail::describe(wanted);
            return nullptr;
        }
    }
    for (const auto& entry : table.outlets) {
        Control* control = layout->find(entry.id);
        std::visit(
            [&](auto member) {
                using T       = typename layout_detail::MemberTarget<decltype(member)>::type;
                owner.*member = static_cast<T*>(control);
            },
            entry.member);
    }
    return layout;
}
