// Whole texts read as unsigned numbers: the one reader behind every count,
// address and word the program takes as text. A text is refused unless all of
// it is the number (no blanks, signs or trailing characters); a number of more
// bits than asked for is refused, never cut or cast.
#pragma once
#include <cstdint>

enum PsxNumberForm {
    PSX_NUMBER_HEX,    // hexadecimal digits, "0x" or "0X" optional
    PSX_NUMBER_WHOLE,  // decimal, or hexadecimal after "0x"; a leading zero is decimal ("010" is ten)
    PSX_NUMBER_C,      // C notation: hexadecimal after "0x", octal after a leading "0", else decimal
};

enum PsxNumberRead {
    PSX_NUMBER_NONE,          // not a number of the form
    PSX_NUMBER_FITS,          // a number of at most 64 bits
    PSX_NUMBER_PAST_64_BITS,  // a number of the form, too large for 64 bits
};

// The first len characters of text as a number of the form: *out is set when
// it fits. Digits are read to the end, so that a number past 64 bits is known
// to be one (a range check says it is out of range, a clamp takes the bound).
PsxNumberRead psx_number_read(const char* text, unsigned long len, PsxNumberForm form, uint64_t* out);

// 1 with *out when text is a number of at most 32 bits in the form; else 0 and
// *out is left as it was.
int psx_number_u32(const char* text, PsxNumberForm form, uint32_t* out);

// The same over the first len characters of text.
int psx_number_u32_n(const char* text, unsigned long len, PsxNumberForm form, uint32_t* out);

// The same for numbers of at most 64 bits.
int psx_number_u64_n(const char* text, unsigned long len, PsxNumberForm form, uint64_t* out);
