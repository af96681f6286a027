// The names of the output writer's temporary files: the target's name, ".tmp"
// and 8 lower-case hex digits. Shared by the writer that makes them and the
// clean-up that removes those a killed writer left behind.
#pragma once
#include <cstddef>

constexpr char k_file_tmp_infix[] = ".tmp";
constexpr size_t k_file_tmp_infix_len = sizeof k_file_tmp_infix - 1;
constexpr size_t k_file_tmp_digits = 8;
constexpr size_t k_file_tmp_suffix_len = k_file_tmp_infix_len + k_file_tmp_digits;
