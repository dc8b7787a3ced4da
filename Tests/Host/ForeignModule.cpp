// A module that is not one this host can run: built once with the plug-in entry of another
// interface version, and once without any entry.
#include "SaverPlugin.h"

#ifdef RZ_OTHER_INTERFACE
extern "C" __attribute__((visibility("default"))) const SaverPlugin SaverPluginEntry = {
    SaverPluginInterfaceVersion + 1, "SomethingElse", nullptr, nullptr};
#else
extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}
#endif
