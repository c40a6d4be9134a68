// Small helpers for tests that touch files: a private temporary folder and
// whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// Creates a fresh folder under /tmp on construction and removes it, with everything in it, on
// destruction.
class temp_dir {
public:
    temp_dir()
    {
        char pattern[] = "/tmp/brenvod-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~temp_dir()
    {
        std::string command = "rm -rf '" + path_ + "'";
        // A failed removal goes unreported.
        if (system(command.c_str()) != 0) {
        }
    }
    const std::string &path() const { return path_; }
    // Only joins a name onto the folder's path; no file is created.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the whole file as bytes, and a file that cannot be opened yields an empty string.
inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    // Creates the file or truncates it, then writes the bytes unchanged, NULs included.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool file_exists(const std::string &path)
{
    // Checks only whether the path exists.
    return access(path.c_str(), F_OK) == 0;
}
