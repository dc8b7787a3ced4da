// SaverBundle: where the host finds the saver bundle it runs, and that bundle's module loaded
// with dlopen. Only absolute paths are ever opened: --bundle PATH (made absolute), else the built
// bundle next to the executable, else the installed one relative to it; never the current
// directory or the loader's search path. A SaverModule owns its dlopen handle, the descriptor of
// the module file it checked and loaded, and its Bundle; views made through its plug-in must be
// deleted before it.
#pragma once

#include "Bundle.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct SaverPlugin;

struct BundleSearch {
    std::optional<std::string> option;           // --bundle PATH, as given
    std::filesystem::path      workingDirectory; // what a relative --bundle is taken against
    std::filesystem::path      executableDirectory;
    std::filesystem::path      installedRelative; // from the executable's directory
};

struct FoundBundle {
    std::filesystem::path folder; // absolute; empty when none was found
    std::string           error;  // one line, without the program name, when none was found
    bool                  ok() const { return error.empty(); }
};

inline constexpr const char* builtBundleName = "RzSaver.saver";

// A folder counts as a bundle when it holds an information file (Bundle::infoFileName).
FoundBundle findBundle(const BundleSearch& search);

// The folder of the running executable (/proc/self/exe), or empty when it cannot be read.
std::filesystem::path executableDirectory();

class SaverModule {
public:
    // Loads the bundle's module (CFBundleExecutable, default RzSaver.so) and checks its plug-in
    // entry and interface version before anything else of it is used. Null with a one-line
    // *error when the module is missing, is no saver module, was built for another machine
    // ("built for AArch64, not x86-64") or another interface. The module file is opened once and
    // loaded through that descriptor; libraries of its own that its run path finds through
    // $ORIGIN are loaded first from its folder, since its $ORIGIN is then /proc/self/fd.
    static std::unique_ptr<SaverModule> load(const std::filesystem::path& folder,
                                             std::string*                 error);
    ~SaverModule(); // dlclose

    SaverModule(const SaverModule&)            = delete;
    SaverModule& operator=(const SaverModule&) = delete;

    const SaverPlugin& plugin() const { return *plugin_; }
    const Bundle&      bundle() const { return bundle_; }

private:
    SaverModule(Bundle bundle, void* handle, const SaverPlugin* plugin, int fd)
        : bundle_(std::move(bundle)), handle_(handle), plugin_(plugin), fd_(fd) {}

    Bundle             bundle_;
    void*              handle_;
    const SaverPlugin* plugin_;
    int                fd_; // the module file, checked and loaded through /proc/self/fd/<fd_>
};
