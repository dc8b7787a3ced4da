// The toolkit library's layouts: GtkBuilder for real widgets, a GMarkup reading of the same file
// for plain controls, and starting GTK (see LayoutLoader.h and Toolkit.h).
#include "ToolkitParts.h"

#include <gtk/gtk.h>

// Xlib (its macros None, Bool, Status) after every header that might use those names.
#include "XErrorTrap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Makes the two spellings of a name one, so "value_changed" and "value-changed" compare equal in
// bind. A null name, from a missing attribute, becomes an empty string.
std::string normalizedSignal(const char* name) {
    std::string s(name ? name : "");
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

// Runs `parser` (with `data`) over the whole of `text`; a fault in the text is said as
// "<name>: <what GLib says>".
bool parseMarkup(std::string_view text, const GMarkupParser& parser, void* data,
                 const std::string& name, std::string* error) {
    // The parser does not own `data`: the null destroy function leaves it to the caller. With an
    // empty GMarkupParser the run merely checks that the text is well formed.
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, data, nullptr);
    GError*    gerror = nullptr;
    // end_parse finds what parse alone lets through, such as an element still open at the end or a
    // text with nothing in it. It is skipped when parse failed, so `gerror` is filled at most
    // once.
    const bool ok     = g_markup_parse_context_parse(context, text.data(),
                                                     static_cast<gssize>(text.size()), &gerror) &&
                    g_markup_parse_context_end_parse(context, &gerror);
    g_markup_parse_context_free(context);
    if (!ok && error) *error = name + ": " + (gerror ? gerror->message : "not a layout");
    if (gerror) g_error_free(gerror);
    return ok;
}

} // namespace

bool startGtk(std::string* reason) {
    // Set after a successful start and not before, so a failed call can be tried again, for
    // instance once DISPLAY names a usable display.
    static bool started = false;
    if (started) return true;
    // Our GLX surfaces and the window ids hosts hand us are X11; and GTK must not switch the
    // process to the user's locale behind everyone's back (printf of the CSV, the overlay).
    gdk_set_allowed_backends("x11");
    // Like the choice of backend above, this has an effect only before gtk_init_check.
    gtk_disable_setlocale();
    bool ready = false;
    {
        const XToolkitStart keepHandlers;
        // The checking form returns false when no display opens, where gtk_init would end the
        // process.
        ready = gtk_init_check(nullptr, nullptr);
    }
    if (!ready) {
        const char* display = std::getenv("DISPLAY");
        if (reason)
            *reason = std::string("cannot open the X display \"") + (display ? display : "") + "\"";
        return false;
    }
    started = true;
    return true;
}

// Builds a SheetLayout and collects the first fault; shared by both toolkits.
struct LayoutBuilder {
    std::string                  name;
    // Held by reference, so the caller's resolver must outlive this builder; both loaders use it
    // within one call.
    const ActionResolver&        resolve;
    std::unique_ptr<SheetLayout> layout{new SheetLayout};
    std::string                  fault;

    LayoutBuilder(std::string n, const ActionResolver& r) : name(std::move(n)), resolve(r) {}

    // Keeps the first fault, since later ones often follow from it: a control refused for a
    // repeated id comes back from add as null, and its signals would then be reported as being on
    // something that is not a control.
    void fail(const std::string& what) {
        if (fault.empty()) fault = name + ": " + what;
    }

    // Gives the control to the layout and returns a plain pointer for binding signals. Controls
    // without an id skip the duplicate test, so a layout may hold several of them. On a repeated
    // id the control is destroyed and null returned.
    Control* add(std::unique_ptr<Control> control) {
        if (!control->identifier().empty() && layout->find(control->identifier())) {
            fail("object id " + control->identifier() + " is used twice");
            return nullptr;
        }
        // finish moves the unique_ptr and not the SheetLayout itself, so this back pointer stays
        // right after the layout is handed out.
        control->layout_ = layout.get();
        layout->controls_.push_back(std::move(control));
        return layout->controls_.back().get();
    }

    // A signal of the layout: it must be the control's user-input signal, naming a known action.
    void bind(Control* control, const std::string& objectName, const std::string& signal,
              const char* handler) {
        const std::string h = handler ? handler : "";
        if (!control) {
            fail("handler \"" + h + "\" is on " + objectName + ", which is not a control");
            return;
        }
        // The signal must match exactly, so callers pass it through normalizedSignal first. Doing
        // this before resolving the handler means a wrong signal is reported even when the
        // action's name is unknown too.
        const std::string_view wanted = Control::actionSignal(control->kind());
        if (signal != wanted) {
            fail("handler \"" + h + "\" is on signal \"" + signal + "\" of " + objectName + "; " +
                 layout_detail::describe(control->kind()) +
                 (wanted.empty() ? std::string(" sends no action")
                                 : " sends its action on \"" + std::string(wanted) + "\""));
            return;
        }
        if (control->hasAction()) {
            fail(objectName + " has more than one action");
            return;
        }
        // An empty resolver makes each handler an unknown action, so a layout with signals needs a
        // real one.
        Control::Action action = resolve ? resolve(h) : Control::Action{};
        if (!action) {
            fail("handler \"" + h + "\" of " + objectName + " names no known action");
            return;
        }
        control->setAction(std::move(action));
    }

    // Takes over the caller's reference to the GtkBuilder; releaseLayout is where it is dropped.
    void keepBuilder(void* gtkBuilder) { layout->builder_ = gtkBuilder; }
    void keepWindow(GtkWidget* window) { layout->windows_.push_back(window); }

    // Call this last: on success the layout leaves the builder, and add or bind would then use a
    // null pointer. After a fault the half-built layout stays here and goes away with the builder.
    std::unique_ptr<SheetLayout> finish(std::string* error) {
        if (fault.empty()) return std::move(layout);
        if (error) *error = fault;
        return nullptr;
    }
};

// GTK holds its own reference to a toplevel window, which destroy makes it drop; the unref then
// returns the one loadGtk took. That second reference keeps the pointer valid between the two
// calls. Windows go before the builder that made them.
void releaseLayout(void* builder, const std::vector<GtkWidget*>& windows) {
    for (GtkWidget* window : windows) {
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
    if (builder) g_object_unref(builder);
}

void localizeLayout(void* builder, const SheetLayout::Translator& translate) {
    // Leaves a null or empty text alone, and calls `set` only when the translation differs. The
    // comparison comes first because `text` may point into the widget, whose setter frees the old
    // string.
    const auto replaced = [&](const char* text, auto set) {
        if (!text || !*text) return;
        const std::string translated = translate(text);
        if (translated != text) set(translated.c_str());
    };
    GSList* objects = gtk_builder_get_objects(static_cast<GtkBuilder*>(builder));
    for (GSList* o = objects; o; o = o->next) {
        if (!GTK_IS_WIDGET(o->data)) continue;
        GtkWidget* w = GTK_WIDGET(o->data);
        if (GTK_IS_LABEL(w)) {
            // Not gtk_label_set_text: it would drop a heading's attributes with its old text.
            replaced(gtk_label_get_label(GTK_LABEL(w)),
                     [&](const char* t) { gtk_label_set_label(GTK_LABEL(w), t); });
        } else if (GTK_IS_BUTTON(w)) {
            // Null for a button that holds its own child widget instead of a label; `replaced`
            // skips it, and a label inside it that the builder knows is translated on its own
            // turn.
            replaced(gtk_button_get_label(GTK_BUTTON(w)),
                     [&](const char* t) { gtk_button_set_label(GTK_BUTTON(w), t); });
        } else if (GTK_IS_WINDOW(w)) {
            replaced(gtk_window_get_title(GTK_WINDOW(w)),
                     [&](const char* t) { gtk_window_set_title(GTK_WINDOW(w), t); });
        }
        // Unlike the getters above, this one returns a copy, which has to be freed.
        gchar* tip = gtk_widget_get_tooltip_text(w);
        replaced(tip, [&](const char* t) { gtk_widget_set_tooltip_text(w, t); });
        g_free(tip);
    }
    // The list belongs to the caller, the objects in it do not.
    g_slist_free(objects);
}

// --- GTK -----------------------------------------------------------------------------------

namespace {

// The order of the tests matters: a toggle button is also a GtkButton, so testing for a button
// first would turn each check box into a Button. Boxes, adjustments and other objects give null
// and get no control, though the builder still keeps them.
std::unique_ptr<Control> wrapWidget(GObject* object, const std::string& id) {
    if (!GTK_IS_WIDGET(object)) return nullptr;
    GtkWidget* w = GTK_WIDGET(object);
    if (GTK_IS_WINDOW(object)) return std::make_unique<SheetWindow>(id, w);
    if (GTK_IS_RANGE(object)) return std::make_unique<Slider>(id, w);
    if (GTK_IS_TOGGLE_BUTTON(object)) return std::make_unique<CheckBox>(id, w);
    if (GTK_IS_BUTTON(object)) return std::make_unique<Button>(id, w);
    if (GTK_IS_LABEL(object) || GTK_IS_ENTRY(object)) return std::make_unique<TextField>(id, w);
    return nullptr;
}

struct GtkConnect {
    LayoutBuilder*               builder;
    std::map<GObject*, Control*> controls;
};

// GtkBuilder calls this for each <signal> in the file. It connects nothing to the widget; it hands
// the name and handler to bind, which stores the action on the control. The connect object and
// flags are ignored.
void connectSignal(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler,
                   GObject*, GConnectFlags, gpointer data) {
    auto*       ctx = static_cast<GtkConnect*>(data);
    auto        it  = ctx->controls.find(object);
    const char* name =
        GTK_IS_BUILDABLE(object) ? gtk_buildable_get_name(GTK_BUILDABLE(object)) : "";
    ctx->builder->bind(it == ctx->controls.end() ? nullptr : it->second, name ? name : "",
                       normalizedSignal(signal), handler);
}

std::unique_ptr<SheetLayout> loadGtk(std::string_view text, const std::string& name,
                                     const ActionResolver& resolve, std::string* error) {
    std::string reason;
    if (!startGtk(&reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    // GtkBuilder takes an empty or blank text as a layout without objects, which would surface
    // as a missing outlet; say what is wrong with the text instead.
    if (!parseMarkup(text, GMarkupParser{}, nullptr, name, error)) return nullptr;
    LayoutBuilder b(name, resolve);
    GtkBuilder*   builder = gtk_builder_new();
    b.keepBuilder(builder);
    GError* gerror = nullptr;
    if (!gtk_builder_add_from_string(builder, text.data(), text.size(), &gerror)) {
        // GtkBuilder names text input "."; say "line" instead.
        std::string what = gerror ? gerror->message : "not a GtkBuilder layout";
        if (what.rfind(".:", 0) == 0) what.replace(0, 2, "line ");
        b.fail(what);
        if (gerror) g_error_free(gerror);
        // Whatever was built before the fault is owned by the builder; windows still need a
        // destroy, which the layout does below.
    }
    GtkConnect ctx{&b, {}};
    GSList*    objects = gtk_builder_get_objects(builder);
    for (GSList* o = objects; o; o = o->next) {
        GObject* object = G_OBJECT(o->data);
        // Done after a failed build as well, so that windows made before the fault are destroyed.
        // The reference taken here is the one releaseLayout gives back.
        if (GTK_IS_WINDOW(object)) b.keepWindow(GTK_WIDGET(g_object_ref(object)));
        const char* id =
            GTK_IS_BUILDABLE(object) ? gtk_buildable_get_name(GTK_BUILDABLE(object)) : nullptr;
        if (auto control = wrapWidget(object, id ? id : ""))
            ctx.controls[object] = b.add(std::move(control));
    }
    g_slist_free(objects);
    // Runs after the loop because connectSignal looks controls up in ctx.controls. After a fault
    // it is skipped, as the layout will be refused anyway.
    if (b.fault.empty()) gtk_builder_connect_signals_full(builder, &connectSignal, &ctx);
    return b.finish(error);
}

// --- Plain ---------------------------------------------------------------------------------

// What the plain toolkit keeps of one <object>.
struct PlainObject {
    std::string                        cls, id;
    std::map<std::string, std::string> properties;      // in document order of last assignment
    int                                roundDigits = 1; // GtkScale's default, set with digits
    std::vector<std::pair<std::string, std::string>> signals; // (signal, handler)
};

struct PlainParse {
    // A flat list in document order. `open` holds indexes into it and not pointers, because adding
    // a nested object may move the earlier ones in memory.
    std::vector<PlainObject> objects;
    std::vector<size_t>      open;     // stack of objects being read
    std::vector<std::string> elements; // element stack
    std::string              property; // name of the <property> being read, if any
    std::string              text;
};

// The result points into GMarkup's own arrays, which last for the callback alone, so callers copy
// it.
const char* attribute(const char** names, const char** values, const char* wanted) {
    for (int i = 0; names[i]; ++i)
        if (std::strcmp(names[i], wanted) == 0) return values[i];
    return nullptr;
}

void plainStart(GMarkupParseContext*, const gchar* element, const gchar** names,
                const gchar** values, gpointer data, GError**) {
    auto*             p      = static_cast<PlainParse*>(data);
    // Read before the push, or the element would be its own parent. The parent test below keeps a
    // <property> inside <packing> from being stored on the container, which is the innermost open
    // object at that point.
    const std::string parent = p->elements.empty() ? "" : p->elements.back();
    p->elements.emplace_back(element);
    if (std::strcmp(element, "object") == 0) {
        PlainObject o;
        const char* cls = attribute(names, values, "class");
        const char* id  = attribute(names, values, "id");
        o.cls           = cls ? cls : "";
        o.id            = id ? id : "";
        p->objects.push_back(std::move(o));
        p->open.push_back(p->objects.size() - 1);
    } else if (parent == "object" && !p->open.empty()) {
        PlainObject& o = p->objects[p->open.back()];
        if (std::strcmp(element, "property") == 0) {
            const char* n = attribute(names, values, "name");
            p->property   = normalizedSignal(n); // property names take '-' or '_' alike
            p->text.clear();
        } else if (std::strcmp(element, "signal") == 0) {
            const char* n = attribute(names, values, "name");
            const char* h = attribute(names, values, "handler");
            o.signals.emplace_back(normalizedSignal(n), h ? h : "");
        }
    }
}

void plainEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto* p = static_cast<PlainParse*>(data);
    // Popped first, so that back() is the parent of the element being closed.
    p->elements.pop_back();
    if (std::strcmp(element, "object") == 0) {
        if (!p->open.empty()) p->open.pop_back();
    } else if (std::strcmp(element, "property") == 0 && !p->property.empty() && !p->open.empty() &&
               !p->elements.empty() && p->elements.back() == "object") {
        PlainObject& o            = p->objects[p->open.back()];
        // A property given twice keeps its last value.
        o.properties[p->property] = p->text;
        if (p->property == "digits" || p->property == "round-digits")
            o.roundDigits = std::atoi(p->text.c_str());
        p->property.clear();
    }
}

void plainText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* p = static_cast<PlainParse*>(data);
    // One property's text can arrive in several pieces, hence the append, and it is not
    // null-terminated, hence the length. Text outside a stored property, such as indentation, is
    // dropped.
    if (!p->property.empty()) p->text.append(text, length);
}

// Accepts GtkBuilder's spellings of true in either case, such as "True" or "Y". Other text, an
// empty one included, counts as false without a fault.
bool truthy(const std::string& v) {
    return g_ascii_strcasecmp(v.c_str(), "true") == 0 ||
           g_ascii_strcasecmp(v.c_str(), "yes") == 0 || g_ascii_strcasecmp(v.c_str(), "t") == 0 ||
           g_ascii_strcasecmp(v.c_str(), "y") == 0 || v == "1";
}

// The fallback is for a missing property; one that is present but not a number gives 0.
// g_ascii_strtod reads "0.5" the same in every locale.
double number(const std::map<std::string, std::string>& props, const char* key, double fallback) {
    auto it = props.find(key);
    return it == props.end() ? fallback : g_ascii_strtod(it->second.c_str(), nullptr);
}

std::string text(const std::map<std::string, std::string>& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

// Reads the file in two steps, markup into PlainObjects and those into controls, without starting
// GTK, so it needs no display. Faults go through the same LayoutBuilder as in loadGtk.
std::unique_ptr<SheetLayout> loadPlain(std::string_view markup, const std::string& name,
                                       const ActionResolver& resolve, std::string* error) {
    PlainParse p;
    if (!parseMarkup(markup, GMarkupParser{&plainStart, &plainEnd, &plainText, nullptr, nullptr},
                     &p, name, error))
        return nullptr;

    LayoutBuilder                             b(name, resolve);
    // Filled before any control is made, so a scale may name an adjustment that comes later in the
    // file. The pointers hold because p.objects no longer grows.
    std::map<std::string, const PlainObject*> byId;
    for (const PlainObject& o : p.objects)
        if (!o.id.empty()) byId[o.id] = &o;

    for (const PlainObject& o : p.objects) {
        std::unique_ptr<Control> control;
        const auto&              props = o.properties;
        if (o.cls == "GtkScale" || o.cls == "GtkHScale" || o.cls == "GtkVScale") {
            double lo = 0, hi = 0, value = 0;
            if (auto it = props.find("adjustment"); it != props.end()) {
                auto adj = byId.find(it->second);
                if (adj == byId.end() || adj->second->cls != "GtkAdjustment") {
                    b.fail("adjustment " + it->second + " of " + o.id + " is not defined");
                    break;
                }
                const auto& a = adj->second->properties;
                lo            = number(a, "lower", 0);
                // The highest value a slider can reach, as rangeUpper gives it for a real one:
                // upper 110 with page-size 10 makes 100. A scale without an adjustment keeps the
                // range 0 to 0.
                hi            = number(a, "upper", 0) - number(a, "page-size", 0);
                value         = number(a, "value", 0);
            }
            control = std::make_unique<Slider>(o.id, lo, hi, value, o.roundDigits);
        } else if (o.cls == "GtkCheckButton" || o.cls == "GtkToggleButton") {
            control = std::make_unique<CheckBox>(o.id, truthy(text(props, "active")));
        } else if (o.cls == "GtkButton") {
            control = std::make_unique<Button>(o.id);
        } else if (o.cls == "GtkLabel") {
            control = std::make_unique<TextField>(o.id, text(props, "label"));
        } else if (o.cls == "GtkEntry") {
            control = std::make_unique<TextField>(o.id, text(props, "text"));
        } else if (o.cls == "GtkDialog" || o.cls == "GtkWindow") {
            control = std::make_unique<SheetWindow>(o.id);
        }
        Control* added = nullptr;
        if (control) {
            // A control without this property is left as constructed.
            if (props.count("sensitive") && !truthy(props.at("sensitive")))
                control->setEnabled(false);
            added = b.add(std::move(control));
        } else if (!o.id.empty() && byId[o.id] != &o) {
            b.fail("object id " + o.id + " is used twice");
        }
        // Runs for objects without a control too: `added` is null then, and bind reports the
        // handler instead of letting it be lost.
        for (const auto& [signal, handler] : o.signals)
            b.bind(added, o.id.empty() ? "an unnamed " + o.cls : o.id, signal, handler.c_str());
    }
    return b.finish(error);
}

} // namespace

std::unique_ptr<SheetLayout> loadLayout(std::string_view text, const std::string& name,
                                        ControlToolkit toolkit, const ActionResolver& resolve,
                                        std::string* error) {
    return toolkit == ControlToolkit::Gtk ? loadGtk(text, name, resolve, error)
                                          : loadPlain(text, name, resolve, error);
}
