/*
 * Turns a bounded whole-file read into a string stream for line-by-line parsing; when it returns
 * false, the reason has already gone to standard error.
 */
#include "host/input/input_file_open.h"

#include <cstdio>

#include "platform/text_file.h"
#include "platform/value_text.h"

bool input_file_open(const std::string& path, std::istringstream& in) {
    std::string text, why;
    switch (platform_read_file(path.c_str(), k_input_file_max_bytes, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: why = "missing"; [[fallthrough]];
    case PlatformReadResult::Failed:
        std::fprintf(stderr, "vandrel: %s not read (%s); the defaults apply and the file is left as it is\n",
                     value_shown(path).c_str(), why.c_str());
        return false;
    }
    if (text.empty()) {
        std::fprintf(stderr, "vandrel: %s is empty; the defaults apply and the file is left as it is\n", value_shown(path).c_str());
        return false;
    }
    in.str(std::move(text));
    // str() does not reset the state flags, so a stream that had reached its end before would
    // refuse to read the new text.
    in.clear();
    return true;
}
