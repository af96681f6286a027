// Reading an input file for its reader: only a regular file within the size
// such a file can need is read (a FIFO would hold the start-up, a file of
// gigabytes would take minutes), read whole; one that is anything else,
// cannot be read or is empty is named in a line with the reason and left as
// it is, and its reader keeps the defaults.
#pragma once
#include <cstddef>
#include <sstream>
#include <string>

// A few dozen lines are what the input files hold; a hundred thousand fit,
// and a file at the bound still reads in well under a second.
inline constexpr size_t k_input_file_max_bytes = size_t{4} << 20;

// True with `in` holding the file's text; false after the line otherwise.
bool input_file_open(const std::string& path, std::istringstream& in);
