/*
 * Starts a program with posix_spawn, its standard output and error sent to files, and turns what
 * it leaves behind into strings and numbers a test can check. A ChildProcess carries the state:
 * child_start fills in the pid and paths, the two output waits poll a file and may reap the child,
 * and child_finish reaps it if that has not happened yet and then reads both files. The ended flag
 * keeps a reaped pid from being waited for again. RunSummary finds its values by text search, not
 * with a JSON parser, so it depends on the exact form "key": with one space after the colon.
 */
#include "tests/guestrun/guestrun_child.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tests/testkit/temp_dir.h"

extern char** environ;

ChildProcess child_start(const std::string& cwd, const std::string& out_dir, const std::string& program,
                         const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The compared prefix includes the '=': for "PSX_A=1" n is 6, so an entry "PSX_AB=2" does
        // not replace it.
        size_t n = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : env) replaced |= x.compare(0, n, *e, n) == 0;
        if (!replaced) envs.emplace_back(*e);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp, argv;
    // The pointers are taken only now that envs has its final size, because growing the vector
    // could move the strings. Both string vectors must live until posix_spawn returns.
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildProcess child;
    child.out_path = out_dir + "/child.out";
    child.err_path = out_dir + "/child.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries out these actions in the order they were added. The files are opened
    // before the change of directory, so a relative out_dir counts from this process's directory
    // and not from cwd.
    posix_spawn_file_actions_addopen(&fa, 1, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself. A child that failed to start is marked ended
    // and keeps pid -1, so child_finish does not wait and reports status -1.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        child.ended = true;
        child.wait_status = -1;
        return child;
    }
    child.pid = pid;
    return child;
}

static bool wait_for_text(ChildProcess* child, const std::string& path, const std::string& text, int timeout_ms) {
    // Only the sleeps are counted, so the real wait can last longer than timeout_ms. A timeout of
    // 0 still looks once.
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (read_file(path).find(text) != std::string::npos) return true;
        if (!child->ended && waitpid(child->pid, &child->wait_status, WNOHANG) == child->pid) child->ended = true;
        // The file is read again because the child may have written the text after the read above
        // and ended before waitpid looked.
        if (child->ended) return read_file(path).find(text) != std::string::npos;
        usleep(10000);
    }
    return false;
}

bool child_wait_for_output(ChildProcess* child, const std::string& text, int timeout_ms) {
    return wait_for_text(child, child->out_path, text, timeout_ms);
}

bool child_wait_for_error_output(ChildProcess* child, const std::string& text, int timeout_ms) {
    return wait_for_text(child, child->err_path, text, timeout_ms);
}

ChildRun child_finish(ChildProcess* child) {
    while (!child->ended) {
        // A wait interrupted by a signal (EINTR) is tried again.
        if (waitpid(child->pid, &child->wait_status, 0) == child->pid) child->ended = true;
        else if (errno != EINTR) break;
    }
    ChildRun r;
    // A child killed by a signal fails WIFEXITED and one that never started fails the pid test;
    // both give -1.
    r.status = child->pid > 0 && WIFEXITED(child->wait_status) ? WEXITSTATUS(child->wait_status) : -1;
    r.out = read_file(child->out_path);
    r.err = read_file(child->err_path);
    return r;
}

ChildRun child_run(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    ChildProcess child = child_start(dir, dir, program, args, env);
    return child_finish(&child);
}

// The text after "key": at the top level or inside the given slice.
static const char* find_value(const std::string& text, size_t from, size_t to, const char* key) {
    // The opening quote is part of the search, so "cycles" does not match inside "max_cycles". The
    // pointer returned points into text and is good only while text is unchanged.
    std::string k = std::string("\"") + key + "\": ";
    size_t at = text.find(k, from);
    if (at == std::string::npos || at >= to) return nullptr;
    return text.c_str() + at + k.size();
}

bool RunSummary::has(const char* key) const { return find_value(text, 0, text.size(), key) != nullptr; }

uint64_t RunSummary::number(const char* key) const {
    const char* v = find_value(text, 0, text.size(), key);
    EXPECT_NE(v, nullptr) << key << " missing in\n" << text;
    return v ? std::strtoull(v, nullptr, 10) : 0;
}

// The slice runs from the object's value to the first '}' after it, so a key that follows a
// further nested object would not be found.
uint64_t RunSummary::number(const char* object, const char* key) const {
    const char* o = find_value(text, 0, text.size(), object);
    EXPECT_NE(o, nullptr) << object << " missing in\n" << text;
    if (!o) return 0;
    size_t from = static_cast<size_t>(o - text.c_str());
    size_t to = text.find('}', from);
    const char* v = find_value(text, from, to, key);
    EXPECT_NE(v, nullptr) << object << "." << key << " missing in\n" << text;
    return v ? std::strtoull(v, nullptr, 10) : 0;
}

// The value ends at the next quote; escapes are not decoded. A value that is not a string gives an
// empty result.
std::string RunSummary::string(const char* key) const {
    const char* v = find_value(text, 0, text.size(), key);
    EXPECT_NE(v, nullptr) << key << " missing in\n" << text;
    if (!v || *v != '"') return {};
    const char* end = std::strchr(v + 1, '"');
    return end ? std::string(v + 1, end) : std::string();
}

RunSummary summary_read(const std::string& path) { return RunSummary{read_file(path)}; }

void expect_same_ram(const std::string& a, const std::string& b, uint32_t from) {
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    uint32_t differing = 0;
    for (size_t at = from; at + 4 <= a.size(); at += 4) {
        // The count goes up for each differing word, but only the first four are named. Adding
        // 0x80000000 turns a dump offset into a guest address: 0x10000 is shown as 0x80010000.
        if (a.compare(at, 4, b, at, 4) != 0 && differing++ < 4)
            ADD_FAILURE() << "RAM differs at 0x" << std::hex << (0x80000000u + at);
    }
    EXPECT_EQ(differing, 0u);
}
