// Raw CD-ROM sectors as the console's drive reads them: 2,352-byte frames with
// sync, header, CD-ROM XA subheader, user data, EDC and the Reed-Solomon
// product code (P and Q parity) of the Mode 2 Form 1 layout.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t k_cd_frame_bytes = 2352;
constexpr size_t k_cd_user_bytes = 2048;

// Subheader submode bits.
constexpr uint8_t k_cd_submode_eor = 0x01;
constexpr uint8_t k_cd_submode_data = 0x08;
constexpr uint8_t k_cd_submode_form2 = 0x20;
constexpr uint8_t k_cd_submode_eof = 0x80;
constexpr size_t k_cd_form2_user_bytes = 2324;

// The error detection code: a CRC, least significant bit first, over the
// polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), starting from 0.
uint32_t cd_edc(const uint8_t* data, size_t len);

// Fills bytes 2076..2351 of a Mode 2 Form 1 frame (P then Q parity) from
// bytes 12..2075, with the header counted as zeros as Mode 2 requires.
void cd_fill_ecc(uint8_t frame[k_cd_frame_bytes]);

// A complete Mode 2 Form 1 frame for `lba` (0 = first sector of the program
// area, absolute time 00:02:00) holding `user`.
void cd_encode_mode2_form1(uint32_t lba, const uint8_t user[k_cd_user_bytes], uint8_t submode,
                           uint8_t frame[k_cd_frame_bytes]);

// A complete Mode 2 frame for `lba` from a subheader (file, channel, submode,
// coding) and its user data: Form 1 (2,048 bytes, EDC and parity) when the
// submode's Form 2 bit is clear, else Form 2 (2,324 bytes and the EDC).
void cd_encode_mode2(uint32_t lba, const uint8_t subheader[4], const uint8_t* user, uint8_t frame[k_cd_frame_bytes]);
