// Scripted controllers, keyboard, mouse and clock behind the input host table.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/input/input_host.h"

// Answers the input host's calls from one shared in-memory state that a test edits directly.
// Installing resets that state and registers the table, so a test installs first, then adds pads
// and sets buttons, axes, keys or the clock. Calls through the table read the state back and
// record opens, closes and rumbles in it for the test to inspect.
struct FakePadDevice {
    std::string guid;
    int32_t instance_id = 0;
    bool game_controller = true;
    bool fails_to_open = false;
    bool open = false;
    bool buttons[21] = {};
    int axes[6] = {};
    std::vector<uint32_t> rumbles;  // (low << 16 | high) of each rumble call
};

struct FakeInputHost {
    std::vector<FakePadDevice> devices;
    uint8_t keys[512] = {};
    uint32_t mouse = 0;
    uint64_t now = 1000;
    int opens = 0;
};

// The static local of an inline function is one object across all sources that include this
// header, so tests and the table share it.
inline FakeInputHost& fake_input() {
    static FakeInputHost s;
    return s;
}

// Handles are 1-based device indices.
inline SDL_GameController* fake_handle(int device) {
    // Adding one keeps device 0 from becoming a null handle, which the open call returns on
    // failure.
    return reinterpret_cast<SDL_GameController*>(static_cast<uintptr_t>(device + 1));
}
inline FakePadDevice& fake_device(SDL_GameController* c) {
    // No bounds check: the handle must be non-null and its device still at the same index.
    return fake_input().devices[reinterpret_cast<uintptr_t>(c) - 1];
}

inline const InputHostOps& fake_input_ops() {
    static const InputHostOps ops = {
        [] { return static_cast<int>(fake_input().devices.size()); },
        [](int d) { return fake_input().devices[d].game_controller ? 1 : 0; },
        [](int d, char* out, int size) { std::snprintf(out, size, "%s", fake_input().devices[d].guid.c_str()); },
        [](int d) { return fake_input().devices[d].instance_id; },
        [](int d) -> SDL_GameController* {
            FakePadDevice& dev = fake_input().devices[d];
            if (dev.fails_to_open) return nullptr;
            dev.open = true;
            ++fake_input().opens;
            return fake_handle(d);
        },
        [](int32_t id) -> SDL_GameController* {
            // Matches open devices only; among duplicate instance ids the lowest index wins.
            for (size_t d = 0; d < fake_input().devices.size(); ++d)
                if (fake_input().devices[d].open && fake_input().devices[d].instance_id == id)
                    return fake_handle(static_cast<int>(d));
            return nullptr;
        },
        [](SDL_GameController* c) { return fake_device(c).instance_id; },
        [](SDL_GameController*) -> const char* { return "Fake Pad"; },
        [](SDL_GameController* c, int b) { return b >= 0 && b < 21 && fake_device(c).buttons[b] ? 1 : 0; },
        [](SDL_GameController* c, int a) { return a >= 0 && a < 6 ? fake_device(c).axes[a] : 0; },
        [](SDL_GameController* c, uint16_t low, uint16_t high, uint32_t) {
            // Low 0x1234 with high 0xABCD is recorded as 0x1234ABCD; the last argument is ignored.
            fake_device(c).rumbles.push_back(uint32_t{low} << 16 | high);
            return 0;
        },
        [](SDL_GameController* c) { fake_device(c).open = false; },
        []() -> const uint8_t* { return fake_input().keys; },
        [] { return fake_input().mouse; },
        [] { return fake_input().now; },
    };
    return ops;
}

// Fresh fake state installed as the host table.
inline void fake_input_install() {
    // Assigning in place keeps the address of the key array valid, but empties the device list, so
    // earlier handles no longer resolve.
    fake_input() = FakeInputHost{};
    input_host_set_ops(&fake_input_ops());
}

inline FakePadDevice fake_pad(const std::string& guid, int32_t instance_id) {
    FakePadDevice d;
    d.guid = guid;
    d.instance_id = instance_id;
    return d;
}
