#include "diag/debug_file_out.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "platform/file_atomic.h"

const char k_debug_out_refused[] = "path must be a file name in the working directory";

size_t debug_out_name_max() { return platform_replace_name_max(); }

static int is_symlink(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int debug_out_name_ok(const char* name) {
    return debug_plain_file_name(name) && std::strlen(name) <= debug_out_name_max() && !is_symlink(name);
}

int debug_out_name_in_ok(const char* dir, const char* name) {
    if (!debug_out_name_ok(dir) || !debug_plain_file_name(name) || std::strlen(name) > debug_out_name_max()) return 0;
    const std::string path = std::string(dir) + "/" + name;
    return !is_symlink(path.c_str());
}

int debug_arg_out_name(const char* request, const char* key, const char* def, char* out) {
    // Room for far more than a name may have: a longer text is refused, not cut to a shorter name.
    char text[512];
    if (!json_get_str(request, key, text, sizeof text)) std::snprintf(text, sizeof text, "%s", def);
    std::snprintf(out, 512, "%s", text);
    return debug_out_name_ok(text);
}

int debug_out_write(const char* path, const void* data, size_t size) {
    if (platform_write_file_atomic(path, data, size)) return 1;
    // The client hears of it in the reply; whoever reads the log hears why.
    platform_say_not_written("debug command output", path, errno);
    return 0;
}
