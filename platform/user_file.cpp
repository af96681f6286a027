/*
 * Opens regular files for reading, provided they are no larger than the caller's byte limit, and
 * words the reason when one is turned down. Both the stdio stream and the owning PlatformFile get
 * their descriptor from platform_open_read, which judges the path first and the opened descriptor
 * again. The stream keeps to the limit while it is read; PlatformFile is read at explicit offsets
 * and closes its descriptor when destroyed.
 */
#include "platform/user_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_file.h"
#include "platform/value_text.h"

namespace {

void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string cannot_open(int err) { return std::string("cannot open: ") + std::strerror(err); }

std::string not_regular(const struct stat& st) {
    PlatformPathKind kind = PlatformPathKind::Unknown;
    if (S_ISDIR(st.st_mode)) kind = PlatformPathKind::Folder;
    if (S_ISFIFO(st.st_mode)) kind = PlatformPathKind::Fifo;
    if (S_ISCHR(st.st_mode)) kind = PlatformPathKind::CharDevice;
    if (S_ISBLK(st.st_mode)) kind = PlatformPathKind::BlockDevice;
    if (S_ISSOCK(st.st_mode)) kind = PlatformPathKind::Socket;
    return std::string(platform_path_kind_name(kind)) + ", not a regular file";
}

// Missing for a name that leads nowhere; Refused, with why, for anything that
// is there and is not a regular file within the bound.
PlatformOpenResult judge(const struct stat& st, uint64_t max_bytes, std::string* why) {
    if (!S_ISREG(st.st_mode)) {
        say(why, not_regular(st));
        return PlatformOpenResult::Refused;
    }
    const uint64_t size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    if (size > max_bytes) {
        say(why, std::to_string(size) + " bytes, larger than the " + std::to_string(max_bytes) + "-byte limit");
        return PlatformOpenResult::Refused;
    }
    return PlatformOpenResult::Opened;
}

// ENOTDIR counts as missing too: a part of the path before the last is not a folder, so the name
// leads nowhere. Other errors, such as EACCES, are refusals.
PlatformOpenResult failed_name(int err, std::string* why) {
    if (err == ENOENT || err == ENOTDIR) {
        say(why, "missing");
        return PlatformOpenResult::Missing;
    }
    say(why, cannot_open(err));
    return PlatformOpenResult::Refused;
}

}  // namespace

PlatformOpenResult platform_open_read(const char* path, uint64_t max_bytes, int* fd, uint64_t* size,
                                      std::string* why) {
    *fd = -1;
    if (size) *size = 0;
    if (!path || !*path) {
        say(why, cannot_open(EINVAL));
        return PlatformOpenResult::Refused;
    }
    struct stat st {};
    // Judging by name first means a FIFO or device found here is refused without being opened,
    // since opening one can itself have effects.
    if (stat(path, &st) != 0) return failed_name(errno, why);
    PlatformOpenResult verdict = judge(st, max_bytes, why);
    if (verdict != PlatformOpenResult::Opened) return verdict;

    // O_NONBLOCK keeps open from waiting for a writer if the name has become a FIFO since the
    // stat; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int opened = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0) return failed_name(errno, why);
    // The name may lead to another file by now, so the verdict and size that count come from the
    // descriptor itself.
    if (fstat(opened, &st) != 0) {
        // The text is made before close, which may change errno.
        say(why, cannot_open(errno));
        close(opened);
        return PlatformOpenResult::Refused;
    }
    verdict = judge(st, max_bytes, why);
    if (verdict != PlatformOpenResult::Opened) {
        close(opened);
        return verdict;
    }
    // O_NONBLOCK was wanted only for the open; the caller gets a descriptor with ordinary blocking
    // reads.
    const int flags = fcntl(opened, F_GETFL);
    if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    *fd = opened;
    if (size) *size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    return PlatformOpenResult::Opened;
}

namespace {

// The stream of a file opened within its bound reads at most that bound from
// the descriptor that was checked: a file that grows while it is read is not
// read past it, and the stream fails (EFBIG) rather than end as if whole.
struct BoundedStream {
    int fd;
    uint64_t max_bytes;
    uint64_t pos = 0;
};

ssize_t bounded_stream_read(void* cookie, char* buf, size_t size) {
    auto* b = static_cast<BoundedStream*>(cookie);
    // At the bound, one more byte is tried to tell a true end from growth. With a bound of 10, a
    // 10-byte file gives 0 here and ends normally; an 11th byte gives EFBIG.
    if (b->pos >= b->max_bytes) {
        char more = 0;
        const ssize_t n = read(b->fd, &more, 1);
        if (n <= 0) return n;
        errno = EFBIG;
        return -1;
    }
    const uint64_t left = b->max_bytes - b->pos;
    const ssize_t n = read(b->fd, buf, size < left ? size : static_cast<size_t>(left));
    if (n > 0) b->pos += static_cast<uint64_t>(n);
    return n;
}

int bounded_stream_seek(void* cookie, off64_t* offset, int whence) {
    auto* b = static_cast<BoundedStream*>(cookie);
    const off64_t at = lseek64(b->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    // The bound is on the position in the file, not on bytes read in total, so rewinding allows
    // the same bytes to be read again.
    b->pos = static_cast<uint64_t>(at);
    return 0;
}

int bounded_stream_close(void* cookie) {
    auto* b = static_cast<BoundedStream*>(cookie);
    const int rc = close(b->fd);
    delete b;
    return rc;
}

}  // namespace

std::FILE* platform_open_user_file(const char* path, uint64_t max_bytes, std::string* why, uint64_t* size) {
    int fd = -1;
    if (platform_open_read(path, max_bytes, &fd, size, why) != PlatformOpenResult::Opened) return nullptr;
    // Once fopencookie succeeds, the stream owns cookie and descriptor, and fclose releases both
    // through bounded_stream_close. If it fails, they are released here.
    auto* cookie = new BoundedStream{fd, max_bytes};
    std::FILE* f = fopencookie(cookie, "rb", cookie_io_functions_t{bounded_stream_read, nullptr, bounded_stream_seek,
                                                                   bounded_stream_close});
    if (!f) {
        say(why, cannot_open(errno));
        close(fd);
        delete cookie;
    }
    return f;
}

PlatformFile::PlatformFile(PlatformFile&& other) noexcept : fd(other.fd), size(other.size) { other.fd = -1; }

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
    // Without this test, self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        platform_file_close(*this);
        fd = other.fd;
        size = other.size;
        other.fd = -1;
    }
    return *this;
}

PlatformFile::~PlatformFile() { platform_file_close(*this); }

PlatformOpenResult platform_file_open(PlatformFile& file, const char* path, uint64_t max_bytes, std::string* why) {
    // Whatever the file held is closed first, so a refused open leaves it closed with size 0, not
    // on its former file.
    platform_file_close(file);
    return platform_open_read(path, max_bytes, &file.fd, &file.size, why);
}

void platform_file_close(PlatformFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.size = 0;
}

// True only when all `count` bytes were read; a file ending sooner gives false, with `out` perhaps
// partly filled. pread leaves the descriptor's own position alone.
bool platform_file_read_at(const PlatformFile& file, uint64_t offset, void* out, size_t count) {
    if (file.fd < 0) return false;
    auto* at = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(file.fd, at + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string platform_refusal_text(const std::string& path, const std::string& why) {
    // Reasons that read as a description follow "is", as in "is 12 bytes, larger than the 10-byte
    // limit"; others, such as "cannot open: ...", follow a colon. Rewording a reason's start can
    // change which is used.
    const bool reads_after_is =
        why.rfind("a ", 0) == 0 || why.rfind("an ", 0) == 0 || why == "missing" || why == "empty" ||
        (!why.empty() && why[0] >= '0' && why[0] <= '9');
    return value_shown(path) + (reads_after_is ? " is " : ": ") + why;
}
