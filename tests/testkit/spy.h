// A call log shared by the fakes: each fake appends the call it received, so a
// test can check which neighbour services were called, with what, in what order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SpyCall {
    std::string fn;
    uint64_t a[6];
};

std::vector<SpyCall>& spy_log();
// Off: spy_record keeps nothing (a long run through the fakes as plain neutral
// services would otherwise grow the log without bound). On by default.
void spy_set_enabled(int on);
void spy_clear();
void spy_record(const char* fn, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                uint64_t a4 = 0, uint64_t a5 = 0);
// Number of logged calls of fn.
size_t spy_count(const char* fn);
// Names of the logged calls, in order, optionally only those in `only`.
std::vector<std::string> spy_names(const std::vector<std::string>& only = {});
