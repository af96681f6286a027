// Writes the demo's translation table (English): its caption, replaced when
// the demo hands it to its text routine, and its banner, a picture of a word
// repainted after the demo uploads it to VRAM. The Japanese and English texts
// come from the demo's header and the pictures from its font, so the table
// always matches what the demo holds and draws.
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "demo/demo_font.h"
}
#include "demo/demo_text.h"

namespace {

std::string hex_of(const void* data, size_t size) {
    static const char k_digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += k_digits[p[i] >> 4];
        out += k_digits[p[i] & 15];
    }
    return out;
}

// The banner picture of a text as VRAM holds it: halfwords, low byte first.
std::string banner_hex(const char* text) {
    std::vector<unsigned> words(DEMO_BANNER_CELLS * DEMO_FONT_CELL);
    demo_font_line(reinterpret_cast<const unsigned char*>(text), words.data(), DEMO_BANNER_CELLS);
    std::vector<unsigned char> bytes;
    for (unsigned w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(w >> (8 * i)));
    return hex_of(bytes.data(), bytes.size());
}

std::string table_text() {
    const std::string caption = DEMO_CAPTION_SJIS;
    std::string t =
        "# The demo's translation table (English), written by the build from the\n"
        "# demo's texts and font.\n\n"
        "# The caption the demo draws through its text routine each frame.\n"
        "[[entry]]\n";
    t += "src_hex = \"" + hex_of(caption.data(), caption.size()) + "\"\n";
    t += "en = \"" DEMO_CAPTION_EN "\"\n\n";
    t += "# The banner, uploaded to VRAM as a picture of the word.\n[[vram_patch]]\n";
    t += "x = " + std::to_string(DEMO_BANNER_X) + "\ny = " + std::to_string(DEMO_BANNER_Y) + "\n";
    t += "w = " + std::to_string(DEMO_BANNER_CELLS * 2) + "\nh = " + std::to_string(DEMO_FONT_CELL) + "\n";
    t += "src_hex = \"" + banner_hex(DEMO_BANNER_SJIS) + "\"\n";
    t += "en_hex = \"" + banner_hex(DEMO_BANNER_EN) + "\"\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vandrel_demo_translation OUT.toml\n");
        return 2;
    }
    const std::string text = table_text();
    std::FILE* f = std::fopen(argv[1], "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) std::fprintf(stderr, "vandrel_demo_translation: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
