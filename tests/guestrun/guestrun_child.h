// Runs a runner executable as a child process and reads what it reported.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ChildRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs program with args in dir (also the working directory), the environment
// of this process plus env ("NAME=value"; an entry replaces a variable of the
// same name).
ChildRun child_run(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});

// A child started without waiting for it: its standard output and error go
// to child.out and child.err in out_dir, which need not be its working directory.
struct ChildProcess {
    int pid = -1;
    bool ended = false;
    int wait_status = 0;
    std::string out_path, err_path;
};
ChildProcess child_start(const std::string& cwd, const std::string& out_dir, const std::string& program,
                         const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Waits until the child's standard output holds text (true), or it ended or
// timeout_ms passed (false).
bool child_wait_for_output(ChildProcess* child, const std::string& text, int timeout_ms);
// The same for its standard error.
bool child_wait_for_error_output(ChildProcess* child, const std::string& text, int timeout_ms);
// Waits for the end and reads what the child wrote.
ChildRun child_finish(ChildProcess* child);

// The runner's JSON summary, read by key.
struct RunSummary {
    std::string text;
    bool has(const char* key) const;
    uint64_t number(const char* key) const;                 // top-level number
    uint64_t number(const char* object, const char* key) const;  // number inside a nested object
    std::string string(const char* key) const;               // top-level string
};
RunSummary summary_read(const std::string& path);

// Expects two RAM dumps to hold the same words from byte offset `from` on,
// naming the first few guest addresses where they differ.
void expect_same_ram(const std::string& a, const std::string& b, uint32_t from);
