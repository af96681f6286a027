// The capture file, its content-addressed history and the durable addendum.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dirty_ram.h"
#include "overlays/capture_internal.h"
#include "overlays/overlay_capture.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

static constexpr size_t k_capture_path_max = 767;
static constexpr size_t k_history_path_max = 599;
static constexpr size_t k_game_tag_max = 63;

static std::mutex s_commit_mutex;   // history naming through replacement of the capture file
static std::mutex s_history_mutex;  // durable records: one line at a time, sequences handed out once
// Never destroyed, as the strings below: a writer a stop left may still read
// them while the process exits.
static std::string& s_capture_path = *new std::string("overlay_captures.json");
static std::atomic<uint64_t> s_snapshot_seq{0};
static uint64_t s_latest_commit_seq = 0;

static int s_history_enabled = 0;
static std::string& s_history_game_id = *new std::string("UNKNOWN");
static std::string& s_history_session = *new std::string;
static std::string& s_history_persist_dir = *new std::string;
static std::string& s_history_addendum = *new std::string;
static uint32_t s_history_sequence = 0;
static uint64_t s_history_last_sig = 0;
static int s_history_written = 0;

uint64_t capture_next_sequence() { return s_snapshot_seq.fetch_add(1) + 1; }

static std::string capture_path_copy() {
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    return s_capture_path;
}

int overlay_capture_set_path(const char* path) {
    const char* p = (path && *path) ? path : "overlay_captures.json";
    size_t n = strlen(p);
    if (n > k_capture_path_max) {
        fprintf(stderr, "vandrel: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        s_capture_path = p;
    }
    capture_preserve_start();
    return 1;
}

void overlay_capture_set_out_dir(const char* folder) {
    std::string path = std::string(folder ? folder : ".") + "/overlay_captures.json";
    if (path.size() > k_capture_path_max) {
        fprintf(stderr, "vandrel: overlay capture path is too long (%zu bytes)\n", path.size());
        return;
    }
    overlay_capture_set_path(path.c_str());
}

void overlay_capture_init(const char* folder) { overlay_capture_set_out_dir(folder); }

static std::string game_tag(const char* game_id) {
    if (!game_id || !*game_id) return "UNKNOWN";
    std::string tag;
    for (const char* p = game_id; *p && tag.size() < k_game_tag_max; ++p) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        tag += keep ? c : '_';
    }
    return tag;
}

static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    s_history_persist_dir.clear();
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = 0;
    s_history_enabled = enabled != 0;
    s_history_game_id = game_tag(game_id);
    if (persist_dir && *persist_dir && strlen(persist_dir) <= k_history_path_max) {
        s_history_persist_dir = persist_dir;
    } else if (persist_dir && *persist_dir) {
        fprintf(stderr, "vandrel: overlay capture history folder %s is longer than %zu bytes; snapshots are not persisted\n",
                value_shown(persist_dir).c_str(), k_history_path_max);
    }
    s_history_addendum = folder_of(capture_path_copy()) + "/overlay_captures.addendum.jsonl";
    if (s_history_addendum.size() > k_history_path_max) {
        fprintf(stderr, "vandrel: overlay capture addendum path is too long; durable history stays off\n");
        s_history_enabled = 0;
    }
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char session[64];
    snprintf(session, sizeof session, "%s-p%d", stamp, static_cast<int>(getpid()));
    s_history_session = session;
    if (s_history_enabled) {
        printf("vandrel: durable overlay capture history enabled (%s%s%s)\n", value_shown(s_history_addendum).c_str(),
               s_history_persist_dir.empty() ? "" : "; immutable dir=", value_shown(s_history_persist_dir).c_str());
    }
}

// A history file holds the bytes of one snapshot: one larger than `max` is
// not the file these bytes went to, and is not read.
static int read_whole(const std::string& path, size_t max, std::string& out) {
    std::string why;
    return platform_read_file(path.c_str(), max, out, why) == PlatformReadResult::Read;
}

// A history name that holds something else than these bytes is passed over,
// in a line: once per name and process, as snapshots of the same bytes meet
// the same name again. Called under the commit lock.
static void say_name_taken(const std::string& name, const std::string& taken) {
    static std::set<std::string>& s_said = *new std::set<std::string>;
    if (!s_said.insert(name).second) return;
    fprintf(stderr, "vandrel: overlay capture history: %s; this snapshot takes the next name\n", taken.c_str());
}

// The history name of these bytes: the hash name, or the first suffixed name
// that is free or already holds identical bytes. *identical tells which. A
// name is read as every file is (a FIFO or a device there is not opened, a
// file larger than these bytes not read).
static std::string history_name(const std::string& folder, uint64_t hash, const std::string& bytes, int* identical) {
    char name[64];
    snprintf(name, sizeof name, "/%016llX.json", static_cast<unsigned long long>(hash));
    std::string candidate = folder + name;
    std::string existing, why;
    for (uint32_t suffix = 1;; ++suffix) {
        switch (platform_read_file(candidate.c_str(), bytes.size(), existing, why)) {
        case PlatformReadResult::Missing:
            *identical = 0;
            return candidate;
        case PlatformReadResult::Read:
            if (existing == bytes) {
                *identical = 1;
                return candidate;
            }
            say_name_taken(candidate, value_shown(candidate) + " holds other bytes");
            break;
        case PlatformReadResult::Failed: say_name_taken(candidate, platform_refusal_text(candidate, why)); break;
        }
        snprintf(name, sizeof name, "/%016llX-%u.json", static_cast<unsigned long long>(hash), suffix);
        candidate = folder + name;
    }
}

// The errno a line gives for a history log that is no regular file.
static int not_regular_error(bool fifo, bool folder) { return fifo ? ENXIO : folder ? EISDIR : ENODEV; }

// Appends one record line. A record that cannot be written whole is cut off
// again, so the log never ends in half a record; errno tells why on failure.
// Only a regular file is appended to, checked as every reader checks a file:
// its name is asked first, so that a FIFO or a device in its place is not
// opened at all; then it is opened without waiting, and the file that was
// opened is asked again (one put there meanwhile is refused). Of the file only
// its last byte is read.
static int append_record(const std::string& path, const std::string& record) {
    const PlatformPathKind kind = platform_path_kind(path.c_str());
    if (kind != PlatformPathKind::Missing && kind != PlatformPathKind::Regular && kind != PlatformPathKind::Unknown) {
        errno = not_regular_error(kind == PlatformPathKind::Fifo, kind == PlatformPathKind::Folder);
        return 0;
    }
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return 0;
    struct stat st {};
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        const int err = !stated ? errno : not_regular_error(S_ISFIFO(st.st_mode), S_ISDIR(st.st_mode));
        close(fd);
        errno = err;
        return 0;
    }
    int ok = 1;
    const off_t before = st.st_size;
    char last = '\n';
    if (before > 0 && pread(fd, &last, 1, before - 1) != 1) ok = 0;
    std::string line = last == '\n' ? record : "\n" + record;
    for (size_t done = 0; ok && done < line.size();) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = 0;
        else done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = 0;
    const int err = errno;
    if (!ok && ftruncate(fd, before) == 0) fsync(fd);
    if (close(fd) != 0 && ok) return 0;
    if (!ok) errno = err;
    return ok;
}

static void durable_record(const std::string& history_file, const std::string& bytes, uint64_t hash,
                           const char* reason) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    if (!s_history_enabled || (s_history_written && s_history_last_sig == hash)) return;
    uint32_t n = ++s_history_sequence;
    char head[512];
    snprintf(head, sizeof head, ",\"game\":%s,\"session\":%s,\"sequence\":%u,\"reason\":%s,\"fnv64\":\"%016llX\",",
             capture_json_string(s_history_game_id.c_str()).c_str(),
             capture_json_string(s_history_session.c_str()).c_str(), n, capture_json_string(reason).c_str(),
             static_cast<unsigned long long>(hash));
    std::string record;
    if (!s_history_persist_dir.empty()) {
        char name[160];
        snprintf(name, sizeof name, "/%s_%s_%04u_%016llX.json", s_history_game_id.c_str(),
                 s_history_session.c_str(), n, static_cast<unsigned long long>(hash));
        std::string target = s_history_persist_dir + name;
        std::string copy;
        if (read_whole(history_file, bytes.size(), copy) &&
            platform_write_file_atomic(target.c_str(), copy.data(), copy.size())) {
            record = "{\"schema\":\"vandrel overlay capture addendum v2\"" + std::string(head) +
                     "\"snapshot\":" + capture_json_string(target.c_str()) + "}\n";
        } else {
            fprintf(stderr, "vandrel: failed to persist overlay capture snapshot %s\n", value_shown(target).c_str());
        }
    }
    if (record.empty()) {
        record = "{\"schema\":\"vandrel overlay capture addendum v1\"" + std::string(head) +
                 "\"captures\":" + capture_json_minify(bytes) + "}\n";
    }
    if (append_record(s_history_addendum, record)) {
        s_history_last_sig = hash;
        s_history_written = 1;
    } else {
        platform_say_not_written("overlay capture history", s_history_addendum.c_str(), errno);
    }
}

uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages, const uint8_t* dispatch_bitmap,
                                   const uint8_t* exec_bitmap, const uint8_t* ram, const char* reason,
                                   uint64_t sequence) {
    if (!pages || !dispatch_bitmap || !exec_bitmap || !ram) return 0;
    const std::string bytes = capture_json(word_count, pages, dispatch_bitmap, exec_bitmap, ram, g_overlay_region_floor);
    const uint64_t hash = capture_content_hash(bytes.data(), bytes.size());
    std::string history_file;
    int history_ok = 0;
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        const std::string folder = s_capture_path + ".d";
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            platform_say_not_written("overlay capture history", folder.c_str(), errno);
        } else {
            int identical = 0;
            history_file = history_name(folder, hash, bytes, &identical);
            history_ok = identical || platform_write_file_atomic(history_file.c_str(), bytes.data(), bytes.size());
            if (!history_ok) {
                platform_say_not_written("overlay capture history", history_file.c_str(), errno);
            }
        }
        // An older snapshot never replaces a newer one as the capture file.
        if (sequence >= s_latest_commit_seq) {
            if (platform_write_file_atomic(s_capture_path.c_str(), bytes.data(), bytes.size())) {
                s_latest_commit_seq = sequence;
            } else {
                platform_say_not_written("overlay captures", s_capture_path.c_str(), errno);
            }
        }
    }
    if (!history_ok) return 0;
    durable_record(history_file, bytes, hash, reason);
    return hash;
}
