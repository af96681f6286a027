#include "platform/user_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_file.h"

namespace {

void say(std::string* error, std::string why) {
    if (error) *error = std::move(why);
}

std::string not_regular(PlatformPathKind kind) {
    if (kind == PlatformPathKind::Missing) return "missing";
    return std::string(platform_path_kind_name(kind)) + ", not a regular file";
}

}  // namespace

std::FILE* platform_open_user_file(const char* path, std::string* error) {
    // Asked of the name first, so that no device is opened at all; then of
    // what was opened (non-blocking, so that a FIFO cannot hold the open),
    // since the name may have changed meanwhile.
    if (!platform_user_file_regular(path, error)) return nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        say(error, errno == ENOENT ? std::string("missing") : std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        say(error, std::string("cannot open: ") + std::strerror(errno));
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        // Said by the name: what was opened is no regular file either way.
        const PlatformPathKind now = platform_path_kind(path);
        say(error, now == PlatformPathKind::Regular ? std::string("replaced while it was opened") : not_regular(now));
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        say(error, std::string("cannot open: ") + std::strerror(errno));
        close(fd);
    }
    return f;
}

bool platform_user_file_regular(const char* path, std::string* error) {
    const PlatformPathKind kind = platform_path_kind(path);
    if (kind == PlatformPathKind::Regular) return true;
    if (kind == PlatformPathKind::Unknown) {
        struct stat st {};
        const int err = path && *path && stat(path, &st) != 0 ? errno : EINVAL;
        say(error, std::string("cannot open: ") + std::strerror(err));
        return false;
    }
    say(error, not_regular(kind));
    return false;
}
