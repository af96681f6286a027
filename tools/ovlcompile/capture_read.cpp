// The windows of a capture store: each object's load address, its bytes (base64)
// and its seeds, read from the store's own JSON layout.
#include <cstdlib>
#include <stdexcept>

#include "tools/ovlcompile/ovlcompile.h"

namespace ovlcompile {
namespace {

// The text of the string value of "key" after `from` and before `limit`.
std::string string_value(const std::string& text, const std::string& key, size_t from, size_t limit) {
    // The key is matched with its quotes, so a longer name that contains it does not count. Only
    // the key's place is checked against `limit`. The value is the raw text between the next two
    // quotes after the colon; no escapes are undone.
    const size_t k = text.find("\"" + key + "\"", from);
    if (k == std::string::npos || k > limit) throw std::runtime_error("capture window without " + key);
    const size_t open = text.find('"', text.find(':', k) + 1);
    const size_t close = text.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("bad " + key);
    return text.substr(open + 1, close - open - 1);
}

// strtoul stops at the first character it cannot use, so `*end` being non-zero means trailing
// junk. Empty text needs its own test, as it would pass for 0.
uint32_t hex_value(const std::string& s) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (s.empty() || *end) throw std::runtime_error("not a hexadecimal address: " + s);
    return static_cast<uint32_t>(v);
}

// Each character adds six bits to `acc`, and a byte is taken off whenever eight or more are
// waiting. Padding ends the text, and leftover bits are dropped.
std::vector<uint8_t> base64(const std::string& s) {
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=') break;
        const int d = digit(c);
        if (d < 0) throw std::runtime_error("bad base64 in a capture window");
        acc = (acc << 6) | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            // For "TWFu", T (19) and W (22) make 1238 with 12 bits; four stay waiting and 1238 >>
            // 4 = 77 is the first byte. Older bits above the byte are cut off by the cast.
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

}  // namespace

// A window runs from its "load_addr" key to the next closing brace, so that key must come before
// the others and no nested object may stand between. Text without the key gives an empty list.
std::vector<CaptureWindow> parse_capture_store(const std::string& text) {
    std::vector<CaptureWindow> windows;
    size_t at = 0;
    while ((at = text.find("\"load_addr\"", at)) != std::string::npos) {
        const size_t end = text.find('}', at);
        if (end == std::string::npos) throw std::runtime_error("unterminated capture window");
        CaptureWindow w;
        // The first two characters are dropped, so "0x80010000" reaches hex_value as 80010000.
        w.load_addr = hex_value(string_value(text, "load_addr", at, end).substr(2));
        w.bytes = base64(string_value(text, "bytes_b64", at, end));
        const size_t seeds = text.find("\"seeds\"", at);
        // Without the second test a window lacking seeds would take those of the next one.
        if (seeds == std::string::npos || seeds > end) throw std::runtime_error("capture window without seeds");
        const size_t close = text.find(']', seeds);
        // `q` stands on an opening quote and `q2` on its closing one. For "0x80010000" q2 is q +
        // 11, so eight digits are taken from q + 3. In an empty list the next quote lies past
        // `close` and the loop does not run.
        for (size_t q = text.find('"', text.find('[', seeds)); q < close; q = text.find('"', q + 1)) {
            const size_t q2 = text.find('"', q + 1);
            w.seeds.push_back(hex_value(text.substr(q + 3, q2 - q - 3)));
            q = q2;
        }
        windows.push_back(std::move(w));
        // Moves past this window, so that the next search finds the next one.
        at = end;
    }
    return windows;
}

}  // namespace ovlcompile
