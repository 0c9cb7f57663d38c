// Runs a program as a child with a chosen environment and captures what it
// writes and how it ends.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;      // exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to a clean environment (PATH and HOME kept)
    std::vector<std::string> unset;          // removed even when inherited
    std::string working_directory;
    long file_size_limit = 0;  // bytes, 0 for none: a stand-in for a full disk
    std::vector<std::string> argv;  // arguments after the program's name
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// A fresh folder under the system's temporary folder.
std::string MakeTempDir();
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The pacing report's figures by name; empty when there is none.
std::map<std::string, double> ReadPacingReport(const std::string& path);

}  // namespace testing_support
