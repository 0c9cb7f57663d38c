// platform/files/: the file formats the screens write (PNG, GIF) and the
// whole-or-nothing writer they go through.
//
// Writing a file whole or not at all: into a temporary file beside the
// destination, then renamed over it. An earlier file at the path is
// untouched unless the new one is complete.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace pc {

// Checks that a file could be created at `path` (its folder exists and is
// writable). Returns an error text, or an empty string.
std::string CheckWritableDestination(const std::string& path);

// A temporary file beside `path` that becomes `path` on Commit.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() { Abandon(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Returns an error text, or an empty string.
    std::string Create();
    int Descriptor() const { return fd_; }
    // Its name, for writers that open it themselves.
    std::string Path() const { return temp_; }
    // Flushes to disk, closes and renames. Returns an error text, or an
    // empty string; on error the temporary file is gone.
    std::string Commit();
    // Removes the temporary file. Signal-safe (close and unlink only).
    void Abandon();

private:
    std::string path_;
    char temp_[4096] = {};
    int fd_ = -1;
};

// Calls `write` with a stream on the temporary file; `write` returns an
// error text or an empty string. Returns an error text, or an empty string.
std::string WriteAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write);

}  // namespace pc
