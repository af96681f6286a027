/*
 * Hands the memory side a heap copy of the game executable's text. arm_text_image_guard works out
 * how much RAM lies above the load address, then tries the local file and, if that fails, the
 * disc; the first source to succeed registers its copy and ends the search. Both sources skip the
 * header, cap the length to that room and hand over through register_image. Until that call the
 * buffer belongs to the function that allocated it, afterwards to the receiver.
 */
#include "app/text_image_guard.h"

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "disc/iso_reader.h"
#include "exec/ps1_exe_parser.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

TextImageRegisterFn g_text_image_register = dirty_ram_register_text_image;

// The PS-X EXE header in front of the text; never examined here.
static constexpr uint64_t k_exe_header = 2048;
// Counts all characters kept after the leading separators, directories included, not just the
// final file name.
static constexpr size_t k_boot_name_max = 65;

// For "BOOT=cdrom:\DIR\MAIN.EXE;1" the first backslash is skipped, "DIR\MAIN.EXE" is collected up
// to the semicolon, and the part after the last separator, "MAIN.EXE", is returned.
std::string system_cnf_boot_name(const uint8_t* bytes, size_t size) {
    std::string lower(reinterpret_cast<const char*>(bytes), size);
    // Lowering works byte for byte, so an offset found in the copy is valid in the original bytes,
    // from which the name is then taken.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    size_t i = at + 6;
    while (i < size && (bytes[i] == '\\' || bytes[i] == '/')) ++i;
    std::string taken;
    for (; i < size && taken.size() < k_boot_name_max; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        taken += c;
    }
    size_t sep = taken.find_last_of("\\/");
    return sep == std::string::npos ? taken : taken.substr(sep + 1);
}

// The mask drops the top three address bits, so 0x80010000 is registered as 0x00010000. The caller
// must not free or reuse the buffer after this.
static void register_image(uint32_t load_address, uint8_t* bytes, uint32_t length) {
    g_text_image_register(load_address & 0x1FFFFFFFu, bytes, length);
}

// Both sources are read only as far as the text can lie in RAM: `room` bytes
// from the load address on. Text past the end of RAM is never compared, and a
// file that claims more is not read whole for it.
static bool arm_from_local_exe(const std::string& path, uint32_t load_address, uint32_t room) {
    // Only the part that can lie in RAM is read, of a file no larger than an
    // executable can be.
    PlatformFile in;
    if (path.empty() ||
        platform_file_open(in, path.c_str(), Vandrel::k_ps1_exe_max_file_size) != PlatformOpenResult::Opened)
        return false;
    // A file with nothing behind the header has no text; leaving here also keeps the unsigned
    // subtraction below from wrapping.
    if (in.size <= k_exe_header) return false;
    const uint64_t text = in.size - k_exe_header;
    const uint32_t length = text < room ? static_cast<uint32_t>(text) : room;
    uint8_t* bytes = new (std::nothrow) uint8_t[length];
    if (!bytes) return false;
    // Nothing has been registered yet at this point, so a failed read still has to free the buffer
    // itself.
    if (!platform_file_read_at(in, k_exe_header, bytes, length)) {
        delete[] bytes;
        return false;
    }
    register_image(load_address, bytes, length);
    std::printf("vandrel: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address, load_address + length);
    return true;
}

static std::string boot_name_from_disc(PS1::ISOReader& reader) {
    uint8_t cnf[2048] = {};
    uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1);
    if (got == 0) return {};
    return system_cnf_boot_name(cnf, static_cast<size_t>(got));
}

static bool arm_from_disc(const std::string& local_exe, uint32_t load_address, uint32_t room,
                          const std::string& disc_path) {
    if (disc_path.empty()) return false;
    PS1::ISOReader reader;
    if (!reader.Open(disc_path)) return false;
    PS1::ISOFileEntry entry;
    std::string name;
    if (!local_exe.empty()) {
        size_t sep = local_exe.find_last_of("\\/");
        name = sep == std::string::npos ? local_exe : local_exe.substr(sep + 1);
    }
    // The local executable's file name is looked up first, even if the file itself could not be
    // used; the boot name replaces it only when the disc really holds that file.
    if (name.empty() || !reader.FindFile(name, entry)) {
        std::string boot = boot_name_from_disc(reader);
        if (!boot.empty() && reader.FindFile(boot, entry)) name = boot;
    }
    if (name.empty() || !reader.FindFile(name, entry) || entry.size <= k_exe_header) return false;
    // The header is read along with the text, so it is added to the room to keep the cap on the
    // text alone.
    const uint64_t wanted = k_exe_header + room;
    std::vector<uint8_t> file;
    try {
        file.resize(entry.size < wanted ? entry.size : wanted);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t got = reader.ReadFile(name, file.data(), file.size());
    // The length comes from the bytes actually delivered, so a short read registers a shorter text
    // rather than zero filling.
    if (got <= k_exe_header) return false;
    uint32_t length = static_cast<uint32_t>(got - k_exe_header);
    uint8_t* bytes = new (std::nothrow) uint8_t[length];
    if (!bytes) return false;
    std::memcpy(bytes, file.data() + k_exe_header, length);
    register_image(load_address, bytes, length);
    std::printf("vandrel: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address, load_address + length,
                value_shown(name).c_str());
    return true;
}

void arm_text_image_guard(const std::string& local_exe, uint32_t load_address, const std::string& disc_path) {
    const uint32_t physical = load_address & 0x1FFFFFFFu;
    if (physical >= PSX_RAM_SIZE) {
        std::printf("vandrel: WARNING: text image guard NOT armed (load address 0x%08X lies outside the 2 MiB of RAM)\n",
                    load_address);
        return;
    }
    // The check above makes this at least 1. Load address 0x80010000 gives physical 0x10000 and,
    // with 2 MiB of RAM, room for 0x1F0000 bytes.
    const uint32_t room = PSX_RAM_SIZE - physical;
    if (arm_from_local_exe(local_exe, load_address, room)) return;
    if (arm_from_disc(local_exe, load_address, room, disc_path)) return;
    std::printf("vandrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
                "will be conservative\n");
}
