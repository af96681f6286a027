// SHA-256 of a byte buffer as 64 lower-case hexadecimal digits (for the BIOS
// image record; the generator is test tooling and carries its own).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gencode {
std::string sha256_hex(const std::vector<uint8_t>& data);
}
