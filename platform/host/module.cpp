#include "platform/host/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pc {

namespace {

namespace fs = std::filesystem;

// The kernel's link is the program's real path, with links resolved.
fs::path ProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : program.parent_path();
}

// Exactly `size` bytes at `offset`, or false.
bool ReadAt(int fd, void* to, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, offset);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadHeader(const char* path, ElfW(Ehdr) * header) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadAt(fd, header, sizeof *header, 0);
    close(fd);
    return read;
}

const char* MachineName(unsigned machine) {
    switch (machine) {
        case EM_386: return "i386";
        case EM_X86_64: return "x86-64";
        case EM_ARM: return "arm";
        case EM_AARCH64: return "aarch64";
        case EM_S390: return "s390x";
        case EM_PPC: return "powerpc";
        case EM_PPC64: return "ppc64";
        case EM_RISCV: return "riscv";
        case EM_MIPS: return "mips";
        case EM_LOONGARCH: return "loongarch";
        default: return nullptr;
    }
}

std::string Machine(unsigned machine) {
    const char* name = MachineName(machine);
    return name != nullptr ? name : "ELF machine " + std::to_string(machine);
}

}  // namespace

std::string ModuleFileProblem(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};  // the loader says why, in its own words
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return {};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    ElfW(Ehdr) header{};
    const bool whole_header = ReadAt(fd, &header, sizeof header, 0);
    std::vector<ElfW(Phdr)> segments;
    if (whole_header && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phoff < size &&
        static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)) <= size) {
        segments.resize(header.e_phnum);
        if (!ReadAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff))) {
            segments.clear();
        }
    }
    close(fd);
    if (size == 0) return path + " is empty (a copy that never began?)";
    if (!whole_header || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return path + " is not a module: not an ELF file";
    }
    ElfW(Ehdr) own{};
    if (ReadHeader("/proc/self/exe", &own)) {
        if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || header.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
            header.e_machine != own.e_machine) {
            const bool same_layout =
                header.e_ident[EI_CLASS] == own.e_ident[EI_CLASS] && header.e_ident[EI_DATA] == own.e_ident[EI_DATA];
            const std::string theirs =
                same_layout ? Machine(header.e_machine)
                            : std::string(header.e_ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") + "-bit " +
                                  (header.e_ident[EI_DATA] == ELFDATA2MSB ? "big" : "little") + "-endian processor";
            return path + " was built for another processor (" + theirs + ", not " + Machine(own.e_machine) + ")";
        }
    }
    if (header.e_type != ET_DYN) return path + " is not a module: not a shared object";
    // How long the file must be for what its headers describe: the program
    // headers, every segment's bytes, and the section headers at the end.
    // A file cut short would be mapped all the same, and the first touch of
    // a page past its end would kill the program (SIGBUS).
    // (In 64 bits whatever the ELF class: 32-bit fields cannot overflow it.)
    const auto wide = [](auto value) { return static_cast<std::uint64_t>(value); };
    std::uint64_t needed = sizeof header;
    needed = std::max(needed, wide(header.e_phoff) + wide(header.e_phnum) * wide(header.e_phentsize));
    needed = std::max(needed, wide(header.e_shoff) + wide(header.e_shnum) * wide(header.e_shentsize));
    for (const ElfW(Phdr) & segment : segments)
        needed = std::max(needed, wide(segment.p_offset) + wide(segment.p_filesz));
    if (needed > size) {
        return path + " is cut short: " + std::to_string(size) + " bytes where its headers need " +
               std::to_string(needed) + " (a copy that did not finish, or a full disk?)";
    }
    if (segments.empty()) return path + " is not a module: it has no program headers";
    return {};
}

void* FindInModule(const std::string& module, const char* symbol, std::string* reason) {
    const fs::path folder = ProgramFolder();
    const fs::path beside = folder / module;
    const fs::path installed = (folder / CUBE_MODULE_DIR / module).lexically_normal();
    std::error_code error;
    const bool beside_exists = fs::exists(beside, error);
    const fs::path path = beside_exists || !fs::exists(installed, error) ? beside : installed;
    // Checked before it is mapped: whatever is wrong with the file is a line
    // and status 255, never a signal.
    if (std::string problem = ModuleFileProblem(path); !problem.empty()) {
        *reason = std::move(problem);
        return nullptr;
    }
    // Every symbol bound now: a module from another build that needs what
    // this program lacks is refused here, not when the missing call comes.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *reason = why != nullptr ? why : path.string() + ": cannot be loaded";
        if (!beside_exists && path == beside) *reason += " (nor " + installed.string() + ")";
        return nullptr;
    }
    void* found = dlsym(handle, symbol);
    if (found == nullptr) *reason = path.string() + " has no " + symbol + " (another module, or another version?)";
    return found;
}

}  // namespace pc
