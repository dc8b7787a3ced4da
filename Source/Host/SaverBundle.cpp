#include "SaverBundle.h"

#include "SaverPlugin.h"

#include <dlfcn.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isBundle(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_directory(folder, ignored) &&
           fs::is_regular_file(folder / Bundle::infoFileName, ignored);
}

} // namespace

FoundBundle findBundle(const BundleSearch& search) {
    FoundBundle found;
    if (search.option) {
        fs::path folder = *search.option;
        if (folder.is_relative()) folder = search.workingDirectory / folder;
        folder = folder.lexically_normal();
        if (!folder.has_filename()) folder = folder.parent_path(); // "a/b/" names a/b
        if (!isBundle(folder)) {
            found.error = "--bundle " + *search.option + ": not a saver bundle (no " +
                          Bundle::infoFileName + " in " + folder.string() + ")";
            return found;
        }
        found.folder = folder;
        return found;
    }
    if (search.executableDirectory.empty()) {
        found.error = "no saver bundle found: the program's own folder is unknown (use --bundle)";
        return found;
    }
    const fs::path built = (search.executableDirectory / builtBundleName).lexically_normal();
    const fs::path installed =
        (search.executableDirectory / search.installedRelative).lexically_normal();
    for (const fs::path& candidate : {built, installed}) {
        if (isBundle(candidate)) {
            found.folder = candidate;
            return found;
        }
    }
    found.error = "no saver bundle found in " + built.string() + " or " + installed.string() +
                  " (use --bundle)";
    return found;
}

fs::path executableDirectory() {
    std::error_code error;
    const fs::path  self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path();
}

std::unique_ptr<SaverModule> SaverModule::load(const fs::path& folder, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    std::string infoError;
    Bundle      bundle(folder, &infoError);
    if (!infoError.empty()) return fail(infoError);

    const std::string executable =
        bundle.objectForInfoDictionaryKey("CFBundleExecutable").value_or("RzSaver.so");
    // The module must live inside its bundle: a name, not a path.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "." ||
        executable == "..")
        return fail(folder.string() + ": CFBundleExecutable '" + executable +
                    "' is not a file name");
    const fs::path path = folder / executable;

    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail("cannot load " + path.string() + ": " + (why ? why : "unknown error"));
    }
    const auto* plugin = static_cast<const SaverPlugin*>(dlsym(handle, SaverPluginEntryName));
    if (!plugin) {
        dlclose(handle);
        return fail(path.string() + " is not a saver module (no " + SaverPluginEntryName + ")");
    }
    // The version is read before any other member: their layout may differ in another version.
    if (plugin->interfaceVersion != SaverPluginInterfaceVersion) {
        const auto found = plugin->interfaceVersion;
        dlclose(handle);
        return fail(path.string() + " is built for saver interface " + std::to_string(found) +
                    "; this rzsaver needs interface " +
                    std::to_string(SaverPluginInterfaceVersion));
    }
    if (!plugin->createPrincipalView || !plugin->setClockSource) {
        dlclose(handle);
        return fail(path.string() + ": its plug-in entry is incomplete");
    }
    return std::unique_ptr<SaverModule>(new SaverModule(std::move(bundle), handle, plugin));
}

SaverModule::~SaverModule() {
    dlclose(handle_);
}
