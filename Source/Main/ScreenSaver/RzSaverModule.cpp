// The module's one exported symbol: the host makes the principal view through it and installs
// its clock in the module's own copy of the model code.
#include "Clock.h"
#include "RzSaverView.h"
#include "SaverPlugin.h"

#include <memory>

namespace {

ScreenSaverView* createPrincipalView(HostSurface& surface, const Rect& frame, bool isPreview,
                                     const ScreenSaverDefaults* overrides) {
    auto view = std::make_unique<RzSaverView>(surface, overrides);
    if (!view->initWithFrame(frame, isPreview)) return nullptr;
    return view.release();
}

SaverClockSource installClockSource(SaverClockSource source) {
    return setClockSource(source);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SaverPlugin SaverPluginEntry = {
    SaverPluginInterfaceVersion,
    "RzSaverView",
    &createPrincipalView,
    &installClockSource,
};
