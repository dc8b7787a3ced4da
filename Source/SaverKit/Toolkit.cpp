// Toolkit: finding and loading libSaverKitToolkit beside libSaverKit (see Toolkit.h).
#include "Toolkit.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace toolkit {

namespace {

// What loading gave: the table, or why there is none. Made once, on the first call.
struct Loaded {
    const SaverKitToolkit* table = nullptr;
    std::string            error;
};

// The folder of the library this code is in (libSaverKit), as the loader found it.
std::filesystem::path ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownFolder), &info) == 0 || !info.dli_fname ||
        !*info.dli_fname)
        return {};
    std::error_code       code;
    std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, code);
    return (code ? std::filesystem::path(info.dli_fname) : path).parent_path();
}

Loaded open() {
    Loaded      loaded;
    const char* chosen = std::getenv("RZSAVER_TOOLKIT");
    std::string path;
    if (chosen && *chosen) {
        path = chosen;
    } else {
        const std::filesystem::path folder = ownFolder();
        if (folder.empty()) {
            loaded.error =
                std::string("cannot find ") + libraryName + ": the folder of SaverKit is unknown";
            return loaded;
        }
        path = (folder / libraryName).string();
    }
    dlerror();
    // Never closed: GTK, once started, cannot be unloaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // The loader's reason names the file.
        loaded.error = std::string("cannot load SaverKit's toolkit library: ") +
                       (why ? why : path + ": unknown reason");
        return loaded;
    }
    using Entry                  = const SaverKitToolkit* (*)();
    const auto             entry = reinterpret_cast<Entry>(dlsym(handle, "saverKitToolkit"));
    const SaverKitToolkit* table = entry ? entry() : nullptr;
    if (!table) {
        loaded.error = path + " is not SaverKit's toolkit library (no saverKitToolkit)";
        return loaded;
    }
    if (table->abi != toolkitAbi) {
        loaded.error = path + " is of another SaverKit build (toolkit interface " +
                       std::to_string(table->abi) + ", not " + std::to_string(toolkitAbi) + ")";
        return loaded;
    }
    loaded.table = table;
    return loaded;
}

Loaded& state(bool load) {
    static bool   tried = false;
    static Loaded loaded;
    if (load && !tried) {
        tried  = true;
        loaded = open();
    }
    return loaded;
}

} // namespace

const SaverKitToolkit* load() {
    return state(true).table;
}

const std::string& error() {
    return state(true).error;
}

const SaverKitToolkit* ifLoaded() {
    return state(false).table;
}

} // namespace toolkit
