/*
 * Reads a whole file into a string under a byte limit, and tells what kind of object a path names.
 * platform_read_file leaves the opening to platform_open_read, then reads to the end through a
 * buffer that grows as needed; a failed read leaves the output empty. The path functions ask stat
 * instead and open nothing.
 */
#include "platform/text_file.h"

#include "platform/user_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out of the read, errors included.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

PlatformReadResult failed(std::string& out, std::string& error, std::string why) {
    out.clear();
    error = std::move(why);
    return PlatformReadResult::Failed;
}

std::string system_error(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

std::string size_limit(size_t max_bytes) {
    return "larger than the " + std::to_string(max_bytes) + "-byte limit";
}

}  // namespace

PlatformReadResult platform_read_file(const char* path, size_t max_bytes, std::string& out, std::string& error) {
    out.clear();
    if (!path || !*path) return failed(out, error, "no file name");
    int fd = -1;
    uint64_t stated = 0;
    switch (platform_open_read(path, max_bytes, &fd, &stated, &error)) {
    case PlatformOpenResult::Opened: break;
    // A missing file is a result of its own, not an error, so the message is emptied.
    case PlatformOpenResult::Missing: error.clear(); return PlatformReadResult::Missing;
    case PlatformOpenResult::Refused: return PlatformReadResult::Failed;
    }
    Fd file{fd};

    // The size read may differ from the size stated (the file may change, and
    // some system files state none): read to the end, within the bound.
    out.resize(static_cast<size_t>(stated) + 1);
    size_t got = 0;
    for (;;) {
        // Room must be made before the read: a zero-length read returns 0 and would pass for the
        // end of the file. With a limit of 10000 and a stated size of 0 the buffer can go 1, 4097,
        // 8194, 10001, and the file is refused once that last one is full.
        if (got == out.size()) {
            if (out.size() > max_bytes) return failed(out, error, size_limit(max_bytes));
            const size_t room = max_bytes - out.size() + 1;  // one byte past the limit tells it is exceeded
            const size_t grow = out.size() < 4096 ? 4096 : out.size();
            out.resize(out.size() + (grow < room ? grow : room));
        }
        ssize_t n = read(file.fd, out.data() + got, out.size() - got);
        if (n < 0) {
            // A signal interrupted the call before any byte came; got is unchanged, so the same
            // read is repeated.
            if (errno == EINTR) continue;
            return failed(out, error, system_error("read error", errno));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > max_bytes) return failed(out, error, size_limit(max_bytes));
    out.resize(got);
    return PlatformReadResult::Read;
}

PlatformPathKind platform_path_kind(const char* path, uint64_t* size) {
    if (size) *size = 0;
    struct stat st {};
    // stat follows symbolic links, so a dangling one is Missing; other errors, such as a denied
    // folder, give Unknown.
    if (!path || !*path || stat(path, &st) != 0)
        return path && *path && (errno == ENOENT || errno == ENOTDIR) ? PlatformPathKind::Missing
                                                                       : PlatformPathKind::Unknown;
    if (S_ISREG(st.st_mode)) {
        if (size) *size = static_cast<uint64_t>(st.st_size);
        return PlatformPathKind::Regular;
    }
    if (S_ISDIR(st.st_mode)) return PlatformPathKind::Folder;
    if (S_ISFIFO(st.st_mode)) return PlatformPathKind::Fifo;
    if (S_ISCHR(st.st_mode)) return PlatformPathKind::CharDevice;
    if (S_ISBLK(st.st_mode)) return PlatformPathKind::BlockDevice;
    if (S_ISSOCK(st.st_mode)) return PlatformPathKind::Socket;
    return PlatformPathKind::Unknown;
}

const char* platform_path_kind_name(PlatformPathKind kind) {
    switch (kind) {
    case PlatformPathKind::Missing: return "missing";
    case PlatformPathKind::Regular: return "a regular file";
    case PlatformPathKind::Folder: return "a folder";
    case PlatformPathKind::Fifo: return "a FIFO (named pipe)";
    case PlatformPathKind::CharDevice: return "a character device";
    case PlatformPathKind::BlockDevice: return "a block device";
    case PlatformPathKind::Socket: return "a socket";
    case PlatformPathKind::Unknown: break;
    }
    return "something that cannot be examined";
}

std::string platform_path_kind_text(const char* path) {
    const PlatformPathKind kind = platform_path_kind(path);
    if (kind != PlatformPathKind::Unknown) return platform_path_kind_name(kind);
    struct stat st {};
    // The kind does not carry errno, so stat is asked again for the reason; EINVAL stands in for a
    // null or empty path and for a stat that succeeds here.
    const int err = path && *path && stat(path, &st) != 0 ? errno : EINVAL;
    return system_error("cannot be examined", err);
}
