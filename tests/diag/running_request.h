// A request made the running command's one, as the server makes it before the
// command runs, so that the argument getters read it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_args.h"
#include "diag/debug_server_internal.h"

class RunningRequest {
public:
    explicit RunningRequest(const std::string& text) : m_text(text) {
        std::string why;
        EXPECT_TRUE(debug_request_read(m_text.c_str(), &m_request, &why)) << m_text << ": " << why;
        debug_request_set_current(m_text.c_str(), &m_request);
        debug_args_begin();
    }
    ~RunningRequest() {
        debug_request_set_current(nullptr, nullptr);
        debug_args_begin();
    }
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;
    const char* text() const { return m_text.c_str(); }

private:
    std::string m_text;
    DebugRequest m_request;
};
