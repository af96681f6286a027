// Bounded text output for the diagnostics readers: never writes past the
// buffer, always terminates it, and counts what was written.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

class JsonOut {
public:
    JsonOut(char* buf, size_t size) : m_buf(buf), m_size(buf ? size : 0) {
        if (m_size) m_buf[0] = '\0';
    }
    __attribute__((format(printf, 2, 3))) void printf(const char* fmt, ...) {
        if (m_len + 1 >= m_size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(m_buf + m_len, m_size - m_len, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // A cut piece is dropped whole so the text stays well formed up to it.
        if (size_t(n) >= m_size - m_len) {
            m_buf[m_len] = '\0';
            m_full = true;
            return;
        }
        m_len += size_t(n);
    }
    size_t room() const { return m_size > m_len ? m_size - m_len : 0; }
    int written() const { return int(m_len); }
    bool full() const { return m_full; }

private:
    char* m_buf;
    size_t m_size;
    size_t m_len = 0;
    bool m_full = false;
};
