#include "SaverBundle.h"

#include "SaverPlugin.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The linker's name for the ELF header of the program itself: the machine this host runs on.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

bool isBundle(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_directory(folder, ignored) &&
           fs::is_regular_file(folder / Bundle::infoFileName, ignored);
}

// Whether [offset, offset + count * size) lies within a file of `fileSize` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t fileSize) {
    if (offset > fileSize) return false;
    return count == 0 || size == 0 || count <= (fileSize - offset) / size;
}

// The machines a module may be built for, by their usual names.
std::string machineName(unsigned machine) {
    switch (machine) {
    case EM_386:
        return "x86";
    case EM_X86_64:
        return "x86-64";
    case EM_ARM:
        return "ARM";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    case EM_PPC:
        return "PowerPC";
    case EM_PPC64:
        return "PowerPC 64";
    case EM_S390:
        return "S/390";
    case EM_MIPS:
        return "MIPS";
    case EM_SPARCV9:
        return "SPARC V9";
    case EM_IA_64:
        return "IA-64";
    case EM_LOONGARCH:
        return "LoongArch";
    default:
        return "machine " + std::to_string(machine);
    }
}

// A module's ELF header and program headers, read once for the checks and the run path.
struct ModuleHeaders {
    ElfW(Ehdr) header{};
    std::vector<ElfW(Phdr)> segments;
};

// dlopen maps a module's segments as they say and reads them where they say: a file cut short
// faults inside the loader (SIGBUS), and a FIFO blocks it for good. So a module is loaded only
// when it is a regular file for this machine whose ELF headers and segments lie within its size.
// Empty when it is, else why not; the headers it checked are left in `read`.
std::string whyNotLoadable(int fd, ModuleHeaders& read) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const auto size = static_cast<std::uint64_t>(st.st_size);

    ElfW(Ehdr)& header = read.header;
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return "too short for an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    // e_machine lies at the same place in every ELF header, in the file's byte order.
    const ElfW(Ehdr)& own = __ehdr_start;
    unsigned machine      = header.e_machine;
    if (header.e_ident[EI_DATA] != own.e_ident[EI_DATA])
        machine = ((machine & 0xff) << 8) | (machine >> 8);
    if (machine != own.e_machine)
        return "built for " + machineName(machine) + ", not " + machineName(own.e_machine);
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != own.e_ident[EI_DATA])
        return "an ELF file for another word size or byte order";
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return "an ELF file without proper program headers";
    if (!within(header.e_phoff, header.e_phnum, header.e_phentsize, size))
        return "cut short: its program headers lie beyond its end";
    if (header.e_shnum != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize, size))
        return "cut short: its section headers lie beyond its end";
    read.segments.assign(header.e_phnum, ElfW(Phdr){});
    const auto tableBytes = static_cast<ssize_t>(read.segments.size() * sizeof(ElfW(Phdr)));
    if (pread(fd, read.segments.data(), tableBytes, static_cast<off_t>(header.e_phoff)) !=
        tableBytes)
        return "cannot read its program headers";
    for (const auto& segment : read.segments)
        if (!within(segment.p_offset, 1, segment.p_filesz, size))
            return "cut short: a segment lies beyond its end";
    return "";
}

// The module's own libraries that its run path finds through $ORIGIN, as paths in its real
// folder. Loaded through /proc/self/fd, the module's $ORIGIN is that folder of descriptors, so
// these are loaded first by their real paths, and the loader then finds them by name. Takes the
// headers whyNotLoadable() checked, and reads only what it has found to lie within the file.
std::vector<std::string> originLibraries(int fd, const ModuleHeaders& checked,
                                         const fs::path& folder) {
    const std::vector<ElfW(Phdr)>& segments = checked.segments;
    // Addresses in the dynamic section, as offsets in the file.
    const auto fileOffset = [&](std::uint64_t address) -> std::optional<std::uint64_t> {
        for (const auto& segment : segments)
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
                address - segment.p_vaddr < segment.p_filesz)
                return segment.p_offset + (address - segment.p_vaddr);
        return std::nullopt;
    };
    std::vector<ElfW(Dyn)> dynamic;
    for (const auto& segment : segments)
        if (segment.p_type == PT_DYNAMIC) {
            dynamic.resize(segment.p_filesz / sizeof(ElfW(Dyn)));
            const auto bytes = static_cast<ssize_t>(dynamic.size() * sizeof(ElfW(Dyn)));
            if (pread(fd, dynamic.data(), bytes, static_cast<off_t>(segment.p_offset)) != bytes)
                return {};
        }
    std::uint64_t              strings = 0, stringBytes = 0;
    std::optional<std::size_t> runPath, oldRunPath;
    std::vector<std::size_t>   needed;
    for (const auto& entry : dynamic) {
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) stringBytes = entry.d_un.d_val;
        if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
        if (entry.d_tag == DT_RUNPATH) runPath = entry.d_un.d_val;
        if (entry.d_tag == DT_RPATH) oldRunPath = entry.d_un.d_val;
    }
    const auto at = fileOffset(strings);
    if (!at || stringBytes == 0 || stringBytes > (1u << 20) || (!runPath && !oldRunPath)) return {};
    std::string table(stringBytes, '\0');
    if (pread(fd, table.data(), table.size(), static_cast<off_t>(*at)) !=
        static_cast<ssize_t>(table.size()))
        return {};
    const auto text = [&](std::size_t offset) {
        return offset < table.size() ? std::string(table.c_str() + offset) : std::string();
    };
    std::vector<std::string> found;
    const std::string        runPathText = text(runPath ? *runPath : *oldRunPath);
    for (const std::size_t offset : needed) {
        const std::string name = text(offset);
        if (name.empty() || name.find('/') != std::string::npos) continue;
        for (std::size_t start = 0; start <= runPathText.size();) {
            const std::size_t end      = std::min(runPathText.find(':', start), runPathText.size());
            const std::string original = runPathText.substr(start, end - start);
            start                      = end + 1;
            std::string entry          = original;
            for (const std::string_view origin : {"${ORIGIN}", "$ORIGIN"})
                for (std::size_t i = entry.find(origin); i != std::string::npos;
                     i             = entry.find(origin, i + folder.string().size()))
                    entry.replace(i, origin.size(), folder.string());
            std::error_code ignored;
            if (entry != original && fs::is_regular_file(fs::path(entry) / name, ignored)) {
                found.push_back((fs::path(entry) / name).string());
                break;
            }
        }
    }
    return found;
}

// What the loader says, without the name it was given (the message names the module once).
std::string loaderError(const std::string& name) {
    const char*      said = dlerror();
    std::string_view text = said ? said : "unknown error";
    if (text.substr(0, name.size() + 2) == name + ": ") text.remove_prefix(name.size() + 2);
    return std::string(text);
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
    // Opened once: the checks and the loader read this very file (through /proc/self/fd), so a
    // module swapped on disk in between is loaded whole or refused, never half of each.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail("cannot load " + path.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } opened{fd};
    ModuleHeaders headers;
    if (const std::string why = whyNotLoadable(fd, headers); !why.empty())
        return fail("cannot load " + path.string() + ": " + why);
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (access(name.c_str(), F_OK) != 0) name = path.string(); // no /proc: by its name

    std::vector<void*> libraries; // the module holds its own references once it is loaded
    if (name != path.string())
        for (const std::string& library : originLibraries(fd, headers, folder))
            if (void* loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL))
                libraries.push_back(loaded);

    dlerror();
    void*             handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string why    = handle ? std::string() : loaderError(name);
    for (void* library : libraries)
        dlclose(library);
    if (!handle) return fail("cannot load " + path.string() + ": " + why);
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
    // The module is named by the descriptor while it is loaded (Bundle::containing reads it).
    opened.fd = -1;
    return std::unique_ptr<SaverModule>(new SaverModule(std::move(bundle), handle, plugin, fd));
}

SaverModule::~SaverModule() {
    dlclose(handle_);
    close(fd_);
}
