#include "host/input/input_file_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/user_file.h"

bool input_file_open(const std::string& path, std::ifstream& in) {
    std::string why;
    if (platform_user_file_regular(path.c_str(), &why)) {
        errno = 0;
        in.open(path, std::ios::binary);
        if (in.is_open()) return true;
        why = std::string("cannot open: ") + (errno ? std::strerror(errno) : "unknown error");
    }
    std::fprintf(stderr, "vandrel: %s not read (%s); the defaults apply and the file is left as it is\n", path.c_str(),
                 why.c_str());
    return false;
}
