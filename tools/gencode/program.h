// What the generator knows about one guest program: its functions with their
// blocks, and the options of the side file.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/gencode/elf_image.h"
#include "tools/gencode/mips_decode.h"

namespace gencode {

// Side file, one directive per line ("#" starts a comment):
//   form game|bios
//   alias <symbol|address>      an entry inside another function's body
//   plain <symbol|address>      a game function emitted without the nesting bracket
//   stub <address>              an address named as a function without code
//   prefix <name>               BIOS form: prefix of the function names ("OpenBIOS")
//   image_id <text>             BIOS form: name of the image
//   bundled 0|1                 BIOS form: the image ships beside the executable
//   shell <ram address>         BIOS form: the copied segment at this address is the shell
//   shell_entry <address>       BIOS form: shell entry (0: none)
//   deliver_event_ret <symbol|address> BIOS form: where event handlers return to
//   restore_escape <symbol|address>  BIOS form: state-restore routine
struct SideOptions {
    bool bios = false;
    std::vector<std::string> aliases, plains, stubs, restore_escapes;
    std::string prefix = "OpenBIOS";
    std::string image_id = "OPENBIOS";
    int bundled = 1;
    uint32_t shell_ram = 0;
    uint32_t shell_entry = 0;
    uint32_t deliver_event_ret = 0;
    std::string deliver_event_ret_at;  // as written; resolved against the ELF
};

SideOptions read_side_file(const std::string& path);

enum class Region { Game, Rom, Kernel, Shell };

struct Block {
    uint32_t start = 0;
    uint32_t count = 0;  // instructions, counting the delay slot of a final transfer
    bool has_mtc0 = false;
};

struct Function {
    std::string symbol;
    uint32_t start = 0, end = 0;  // run addresses, [start, end)
    Region region = Region::Game;
    bool plain = false;
    bool restore_escape = false;
    std::vector<uint32_t> aliases;  // alias entries inside the body
    std::vector<Insn> insns;
    std::vector<Block> blocks;  // ascending; blocks[0] starts at `start`
    bool has_block(uint32_t a) const;
};

struct Program {
    SideOptions side;
    ElfImage elf;
    std::vector<Function> functions;  // ascending by start
    std::vector<uint32_t> stubs;
    uint32_t text_lo = 0, text_hi = 0;  // game text window, physical, inclusive

    const Function* function_at(uint32_t start) const;
    // True when run address a lies in the segment the side file names as the shell.
    bool in_shell(uint32_t a) const;
    // Address conventions of the BIOS form (identity for the game).
    uint32_t trap_address(const Function& f, uint32_t run) const;  // pc word, traps, resume keys
    uint32_t name_address(const Function& f, uint32_t run) const;  // names and table keys
};

// Throws std::runtime_error on a program the generator cannot translate.
Program build_program(ElfImage elf, SideOptions side);

}  // namespace gencode
