// Game options: guest-RAM values that the game keeps only in memory (difficulty,
// sound mode and the like), named in game_options.toml and carried from one
// run to the next through a small options file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandrelV4 {

struct GameOption {
    std::string name;            // also the key in the options file
    uint32_t addr = 0;           // guest address of the value
    int32_t size = 0;            // bytes, 1 or 2
    uint32_t init_store_pc = 0;  // the game's initial store of the value; 0 when not given
    bool has_range = false;      // set when `max` is given
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] entries in file order; empty when the file is absent. A file
// that cannot be read or parsed throws (std::runtime_error or the TOML
// library's errors) and nothing is returned. An option with a mistake (a
// missing key, an address of more than 32 bits, a size other than 1 or 2) is
// left out and `refused` (when given) gets a piece naming it and its line
// ("line 3: [[option]] 'level' addr: ..."); an option whose name comes again
// is replaced by the later one, also with a piece. `unknown_keys` (when given)
// receives the keys and tables that no reader asked for ("[option] nmae",
// "[options]"), in file order; when the load throws, only those that read as
// a slip for a key it asked for and did not find.
std::vector<GameOption> load_game_options(const std::filesystem::path& path,
                                          std::vector<std::string>* unknown_keys = nullptr,
                                          std::vector<std::string>* refused = nullptr);

}  // namespace VandrelV4

inline constexpr int GAME_OPTIONS_MAX = 32;

extern "C" {

// Fills the option table (at most GAME_OPTIONS_MAX entries) and reads the
// saved values from the options file at `path`. `names` entries, `mins` and
// `maxs` may be null. An option's range is what its size holds (0 to 255, 0
// to 65535), narrowed by its min and max. Returns `count` when the table stays
// empty, else 0.
int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                           const int32_t* mins, const int32_t* maxs, int count);

// The value to store at `addr`: the saved one for an option at that address
// (any segment), else `value`.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

// Writes the current guest-RAM values to the options file (run at exit).
// Returns 0 when written or when there was nothing to write, -1 when the write
// failed (the old file is kept and a line goes to standard error).
int game_options_save_now(void);

// JSON summary for the debug server into `buffer` (always NUL-terminated when
// size > 0; whole option entries only, so the text stays valid JSON). Returns
// the length of the text written.
int game_options_debug_json(char* buffer, int size);

}
