// Controller maps: which SDL game-controller buttons and axes press each of the
// 24 inputs of a PS1 pad, the user's input.ini, and evaluation into a pad word.
//
// Pad word: 16 bits, active low (clear = pressed): bit 0 Select, 1 L3, 2 R3,
// 3 Start, 4 Up, 5 Right, 6 Down, 7 Left, 8 L2, 9 R2, 10 L1, 11 R1, 12 Triangle,
// 13 Circle, 14 Cross, 15 Square.
#pragma once
#include <SDL2/SDL.h>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

enum InputSourceKind : int32_t {
    INPUT_SOURCE_BUTTON = 1,
    INPUT_SOURCE_AXIS_POS = 2,
    INPUT_SOURCE_AXIS_NEG = 3,
};

struct InputSource {
    int32_t kind;
    int32_t index;  // SDL game-controller button or axis number
    bool operator==(const InputSource&) const = default;
};

struct PsxButtonMap {
    uint16_t bit;        // pad-word mask, 0 for stick directions
    const char* name;    // key in input.ini
    std::vector<InputSource> sources;
    uint16_t alias_bit;  // also pressed in digital semantics (left-stick directions)
};

constexpr int k_pad_input_count = 24;
// Input order shared with the keyboard bindings.
enum PadInput : int {
    PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_CROSS, PAD_CIRCLE, PAD_SQUARE, PAD_TRIANGLE,
    PAD_L1, PAD_R1, PAD_L2, PAD_R2, PAD_L3, PAD_R3, PAD_START, PAD_SELECT,
    PAD_LS_UP, PAD_LS_DOWN, PAD_LS_LEFT, PAD_LS_RIGHT, PAD_RS_UP, PAD_RS_DOWN, PAD_RS_LEFT, PAD_RS_RIGHT,
};
using ControllerMap = std::array<PsxButtonMap, k_pad_input_count>;

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// The default source-list text of input i (as the default input.ini holds it).
const char* controller_default_source_text(int input);

// The sources of a comma-separated list; *bad (when given and empty) gets the
// first token, as written, that names no control.
std::vector<InputSource> parse_source_list(const std::string& text, std::string* bad = nullptr);
// Sets the sources of the input named `name`; false when no input has that
// name. A list with a token that names no control leaves the sources as they
// were, with the token in *bad (when given; empty otherwise).
bool apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text,
                          std::string* bad = nullptr);
// One number for each source, and the name input.ini gives it ("a", "lefty-").
int controller_source_code(const InputSource& s);
std::string controller_source_text(int code);

struct PlayerInput;
const ControllerMap& controller_map_for(const PlayerInput& player);

// Pad word of a live controller (0xFFFF for null). threshold < 1 uses
// controller_deadzone. In analog semantics the stick axes 0..3 never count.
uint32_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* controller, bool analog,
                                int threshold);

// True when one of the sources is held (axis sources against +-threshold, any axis).
bool controller_sources_active(const std::vector<InputSource>& sources, SDL_GameController* controller,
                               int threshold);

// Reads (or creates) input.ini beside the executable, then loads the keyboard bindings.
void load_input_config(const char* argv0);
// The same with the path of input.ini given.
void load_input_config_file(const std::string& ini_path, const char* argv0);
