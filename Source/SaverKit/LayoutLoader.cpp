// Layout loading for the sheet (see LayoutLoader.h). Reading the layout's text is done here; the
// text is made into controls by the toolkit library (Toolkit.h): GtkBuilder for real widgets, a
// GMarkup reading of the same file for plain controls.
#include "LayoutLoader.h"

#include "Toolkit.h"

#include <fstream>

namespace {

// Plain process-wide state without a lock. The loadLayout template reads it through
// controlToolkit() on each load, so a change affects only layouts loaded afterwards.
ControlToolkit processToolkit = ControlToolkit::Gtk;

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept:
// "ui/Sheet.ui" and "Sheet.ui" both give "Sheet.ui".
std::string baseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// A layout is a few kilobytes; anything far larger is not one, and is not read into memory.
constexpr std::streamsize maxLayoutBytes = 1 << 20;

bool readFile(const std::string& path, std::string& text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = baseName(path) + ": cannot read " + path;
        return false;
    }
    // One byte beyond the limit is requested so that an oversized file shows itself: 1048576 bytes
    // pass, while a longer file yields a count of 1048577 and is refused. A shorter file sets the
    // stream's fail bit, which is why gcount() is tested and not the stream.
    text.resize(maxLayoutBytes + 1);
    in.read(text.data(), maxLayoutBytes + 1);
    if (in.gcount() > maxLayoutBytes) {
        if (error) *error = baseName(path) + ": larger than 1 MiB, not a layout";
        return false;
    }
    // Cuts off the zero bytes left by the first resize. An empty file gives an empty text and
    // still returns true.
    text.resize(static_cast<size_t>(in.gcount()));
    return true;
}

} // namespace

void setControlToolkit(ControlToolkit toolkit) {
    processToolkit = toolkit;
}

ControlToolkit controlToolkit() {
    return processToolkit;
}

bool startGtkToolkit(std::string* reason) {
    const SaverKitToolkit* loaded = toolkit::load();
    if (!loaded) {
        if (reason) *reason = toolkit::error();
        return false;
    }
    return loaded->startGtk(reason);
}

std::string layout_detail::describe(Control::Kind kind) {
    switch (kind) {
    case Control::Kind::Slider:
        return "a slider";
    case Control::Kind::CheckBox:
        return "a check box";
    case Control::Kind::TextField:
        return "a text field";
    case Control::Kind::Button:
        return "a button";
    case Control::Kind::Window:
        return "a window";
    }
    // Reached only by a value outside the cases above.
    return "a control";
}

SheetLayout::~SheetLayout() {
    controls_.clear(); // disconnects every wrapper from its widget first
    // A plain layout has neither builder nor windows, so it skips the library call.
    if (builder_ || !windows_.empty()) toolkit::ifLoaded()->releaseLayout(builder_, windows_);
}

void SheetLayout::localize(const Translator& translate) {
    if (builder_) {
        toolkit::ifLoaded()->localize(builder_, translate);
        return;
    }
    // Plain controls have no builder to walk, so only text fields are handled here, and empty ones
    // never reach `translate`.
    for (const auto& control : controls_) {
        auto* field = dynamic_cast<TextField*>(control.get());
        if (!field) continue;
        const std::string text = field->text();
        if (text.empty()) continue;
        const std::string translated = translate(text);
        if (translated != text) field->setText(translated);
    }
}

// Linear search by exact id; with duplicates the first control wins. The layout keeps ownership,
// so the pointer dies with it.
Control* SheetLayout::find(std::string_view id) const {
    for (const auto& control : controls_)
        if (control->identifier() == id) return control.get();
    return nullptr;
}

std::unique_ptr<SheetLayout> SheetLayout::loadText(std::string_view text, const std::string& name,
                                                   ControlToolkit        toolkit,
                                                   const ActionResolver& resolve,
                                                   std::string*          error) {
    // Plain controls need the library too, since it also parses the text.
    const SaverKitToolkit* loaded = toolkit::load();
    if (!loaded) {
        if (error) *error = toolkit::error();
        return nullptr;
    }
    return loaded->loadLayout(text, name, toolkit, resolve, error);
}

std::unique_ptr<SheetLayout> SheetLayout::loadFile(const std::string& path, ControlToolkit toolkit,
                                                   const ActionResolver& resolve,
                                                   std::string*          error) {
    std::string text;
    // readFile has already filled `*error` when it fails.
    if (!readFile(path, text, error)) return nullptr;
    return loadText(text, baseName(path), toolkit, resolve, error);
}
