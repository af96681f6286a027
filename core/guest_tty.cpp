// Guest text on standard output: one line per line feed, bounded in length and
// number, with bytes that are not printable ASCII shown as '?'.
#include "core/guest_tty.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/value_text.h"

static char s_tty_line[PSX_GUEST_TTY_LINE_MAX + 1];
static uint32_t s_tty_len = 0;
static uint32_t s_tty_lines = 0;
static std::string s_disc_image;
static bool s_bios_refused = false;

// Our BIOS's refusal lines begin so; the BIOS cannot know the host's file.
static const char k_bios_refusal[] = "BIOS: cannot start the disc: ";

static void emit_line() {
    s_tty_line[s_tty_len] = '\0';
    s_tty_len = 0;
    if (s_tty_lines == PSX_GUEST_TTY_LINES_MAX) {
        ++s_tty_lines;
        std::printf("vandrel: guest: more than %u lines; the rest of the guest's text is dropped\n",
                    PSX_GUEST_TTY_LINES_MAX);
        std::fflush(stdout);
    }
    if (s_tty_lines > PSX_GUEST_TTY_LINES_MAX) return;
    ++s_tty_lines;
    std::printf("vandrel: guest: %s\n", s_tty_line);
    if (std::strncmp(s_tty_line, k_bios_refusal, sizeof k_bios_refusal - 1) == 0) {
        s_bios_refused = true;
        if (!s_disc_image.empty())
            std::printf("vandrel: the disc image the BIOS cannot start: %s\n", value_shown(s_disc_image).c_str());
    }
    std::fflush(stdout);
}

void guest_tty_put(uint8_t byte) {
    if (byte == '\n') return emit_line();
    if (byte == '\r') return;
    s_tty_line[s_tty_len++] = byte == '\t' ? ' ' : (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
    if (s_tty_len == PSX_GUEST_TTY_LINE_MAX) emit_line();
}

uint32_t guest_tty_lines() { return s_tty_lines < PSX_GUEST_TTY_LINES_MAX ? s_tty_lines : PSX_GUEST_TTY_LINES_MAX; }

void guest_tty_set_disc_image(const char* path) { s_disc_image = path ? path : ""; }

bool guest_tty_bios_refused() { return s_bios_refused; }

void guest_tty_reset() {
    s_bios_refused = false;
    s_tty_len = 0;
    s_tty_lines = 0;
}
