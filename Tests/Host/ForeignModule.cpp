// A module that is not one this host can run: built once with the plug-in entry of another
// interface version, once without any entry, and once with an incomplete entry and a library
// of its own beside it.
#include "SaverPlugin.h"

#if defined(RZ_OTHER_INTERFACE)
extern "C" __attribute__((visibility("default"))) const SaverPlugin SaverPluginEntry = {
    SaverPluginInterfaceVersion + 1, "SomethingElse", nullptr, nullptr};
#elif defined(RZ_ORIGIN_LIBRARY)
// Loads only where its $ORIGIN names its own folder; its entry is incomplete, which the host
// can tell only once it has loaded it.
int originLibraryValue();
extern "C" __attribute__((visibility("default")))
const SaverPlugin SaverPluginEntry = {SaverPluginInterfaceVersion, "Incomplete", nullptr, nullptr};
extern "C" __attribute__((visibility("default"))) int usesItsLibrary() {
    return originLibraryValue();
}
#else
extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}
#endif
