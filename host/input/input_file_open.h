// Opening an input file for its reader: only a regular file is opened (a FIFO
// would hold the start-up), and one that is anything else or cannot be opened
// is named in a line with the reason and left as it is; its reader keeps the
// defaults.
#pragma once
#include <fstream>
#include <string>

// True with `in` open on the file; false after the line otherwise.
bool input_file_open(const std::string& path, std::ifstream& in);
