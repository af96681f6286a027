/*
 * Makes a uniquely named directory under the system's temporary path, optionally enters it, and on
 * destruction goes back and deletes the tree.
 */
#include "tests/testkit/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

TempDir::TempDir(bool make_cwd) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vandrel-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    if (make_cwd) {
        m_old_cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(m_path);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Leave before removing; an empty m_old_cwd means the directory was never entered. The
    // error_code overloads report failures without throwing from the destructor.
    if (!m_old_cwd.empty()) std::filesystem::current_path(m_old_cwd, ec);
    std::filesystem::remove_all(m_path, ec);
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }
