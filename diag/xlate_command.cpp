#include "diag/xlate_command.h"

#include <cstring>
#include <memory>
#include <new>

#include "xlate/text_xlate.h"

static constexpr int k_report_size = 1 << 20;

int debug_xlate_reply(const char* sub, std::string* out) {
    char mode[32] = "stats";
    if (sub) {
        std::strncpy(mode, sub, sizeof mode - 1);
        mode[sizeof mode - 1] = 0;
    }
    std::unique_ptr<char[]> report(new (std::nothrow) char[k_report_size]);
    if (!report) return 0;
    int n = text_xlate_debug_json(mode, report.get(), k_report_size);
    if (n < 0) n = 0;
    if (n > k_report_size - 1) n = k_report_size - 1;
    *out = "\"xlate\":";
    out->append(report.get(), static_cast<size_t>(n));
    return 1;
}
