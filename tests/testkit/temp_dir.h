// A fresh temporary directory, optionally made the working directory, removed
// with its contents at the end of the scope.
#pragma once
#include <string>

class TempDir {
public:
    explicit TempDir(bool make_cwd = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_old_cwd;
};

// Whole-file helpers for tests.
bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
