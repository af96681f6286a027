// Loading a library from an open descriptor, and walking its dynamic symbol
// table (the export name table of an ELF image).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"

// Device and inode of the mapping that holds address, from /proc/self/maps.
static int mapping_identity(uintptr_t address, uint64_t* dev, uint64_t* ino) {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return 0;
    char line[1024];
    int found = 0;
    while (fgets(line, sizeof line, f)) {
        uintptr_t lo = 0, hi = 0;
        unsigned maj = 0, min = 0;
        unsigned long long inode = 0;
        if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %llu", &lo, &hi, &maj, &min, &inode) != 5) continue;
        if (address >= lo && address < hi) {
            *dev = makedev(maj, min);
            *ino = inode;
            found = 1;
            break;
        }
    }
    fclose(f);
    return found;
}

static const struct link_map* library_map(void* library) {
    struct link_map* map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

// A shared object of this machine whose header and loaded segments lie within
// the file: mapping a cut-off file would fault on the first missing page.
static bool elf_image_complete(int fd, uint64_t size) {
    ElfW(Ehdr) eh;
    if (size < sizeof eh || pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh)) return false;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_type != ET_DYN ||
        eh.e_machine != EM_X86_64 || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0)
        return false;
    if (eh.e_phoff > size || static_cast<uint64_t>(eh.e_phnum) * sizeof(ElfW(Phdr)) > size - eh.e_phoff) return false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        if (pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph))
            return false;
        if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) return false;
    }
    return true;
}

void* platform_library_open_fd(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (!elf_image_complete(fd, static_cast<uint64_t>(st.st_size))) return nullptr;
    // The dynamic loader hands back an object it already holds when the name
    // matches, and a descriptor path names other files over time: each load
    // gets a spelling of its own ("/." and "//" stay in the same folder).
    static std::atomic<uint32_t> s_loads{0};
    const uint32_t n = s_loads.fetch_add(1);
    char name[128];
    int len = snprintf(name, sizeof name, "/proc/self/fd");
    for (int bit = 31; bit >= 0; --bit) len += snprintf(name + len, sizeof name - len, (n >> bit) & 1 ? "/." : "//");
    snprintf(name + len, sizeof name - len, "/%d", fd);
    void* library = platform_library_open(name);
    if (!library) return nullptr;
    // The loader may hand back an object it already holds under this name;
    // only an image mapped from this very file is accepted.
    const struct link_map* map = library_map(library);
    uint64_t dev = 0, ino = 0;
    if (!map || !mapping_identity(reinterpret_cast<uintptr_t>(map->l_ld), &dev, &ino) ||
        dev != static_cast<uint64_t>(st.st_dev) || ino != static_cast<uint64_t>(st.st_ino)) {
        platform_library_close(library);
        return nullptr;
    }
    return library;
}

// Number of symbols in the dynamic symbol table: from the SysV hash, or from
// the GNU hash by walking to the end of the last chain.
static uint32_t dynsym_count(const ElfW(Dyn) * dyn) {
    const uint32_t* sysv = nullptr;
    const uint32_t* gnu = nullptr;
    for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_HASH) sysv = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr);
        if (d->d_tag == DT_GNU_HASH) gnu = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr);
    }
    if (sysv) return sysv[1];
    if (!gnu) return 0;
    uint32_t nbuckets = gnu[0], symoffset = gnu[1], bloom_size = gnu[2];
    const uint32_t* buckets = gnu + 4 + bloom_size * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chain = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < nbuckets; ++i) {
        if (buckets[i] > last) last = buckets[i];
    }
    if (last < symoffset) return symoffset;
    while (!(chain[last - symoffset] & 1u)) ++last;
    return last + 1;
}

int platform_library_exports(void* library, void (*fn)(const char* name, void* user), void* user) {
    const struct link_map* map = library_map(library);
    if (!map || !map->l_ld || !fn) return -1;
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB) symtab = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        if (d->d_tag == DT_STRTAB) strtab = reinterpret_cast<const char*>(d->d_un.d_ptr);
    }
    if (!symtab || !strtab) return -1;
    uint32_t count = dynsym_count(map->l_ld);
    int n = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const ElfW(Sym)& s = symtab[i];
        int bind = ELF64_ST_BIND(s.st_info);
        if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
        if (ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT) continue;
        fn(strtab + s.st_name, user);
        ++n;
    }
    return n;
}
