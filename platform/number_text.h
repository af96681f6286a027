// Whole texts read as unsigned 32-bit numbers: the one reader behind every
// address and word the debug server and the environment take. A text is
// refused unless all of it is the number (no blanks, signs or trailing
// characters) and its value fits in 32 bits; nothing is cut or cast.
#pragma once
#include <cstdint>

enum PsxNumberForm {
    PSX_NUMBER_HEX,  // hexadecimal digits, "0x" or "0X" optional
    PSX_NUMBER_C,    // C notation: hexadecimal after "0x", octal after a leading "0", else decimal
};

// 1 with *out when text is a number of at most 32 bits in the form; else 0 and
// *out is left as it was.
int psx_number_u32(const char* text, PsxNumberForm form, uint32_t* out);

// The same over the first len characters of text.
int psx_number_u32_n(const char* text, unsigned long len, PsxNumberForm form, uint32_t* out);
