/*
 * Keeps a temporary file's descriptor and name together in TempFile, whose two fields tell what is
 * left to clean up: fd_ is -1 when nothing is open, and temp_ is empty when there is nothing to
 * remove. Create must succeed before Commit, and whatever was not committed goes in Abandon, which
 * the destructor also calls. WriteAtomically puts a stdio stream on top for callers that want one.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string SystemError(const std::string& what, int error = errno) { return what + ": " + std::strerror(error); }

}  // namespace

std::string CheckWritableDestination(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return SystemError("folder " + folder);
    if (!S_ISDIR(st.st_mode)) return "folder " + folder + ": not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) return SystemError("folder " + folder);
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + ": is a folder";
    return {};
}

std::string TempFile::Create() {
    const std::string pattern = path_ + ".XXXXXX";
    // The terminator must fit too: with 4096 bytes, a pattern of 4095 characters is accepted and
    // one of 4096 refused.
    if (pattern.size() >= sizeof temp_) return path_ + ": path too long";
    std::memcpy(temp_, pattern.c_str(), pattern.size() + 1);
    fd_ = mkstemp(temp_);
    if (fd_ < 0) {
        // Without this the pattern would stay in temp_ and Abandon would try to unlink a file that
        // was never created.
        temp_[0] = '\0';
        return SystemError("cannot create a temporary file beside " + path_);
    }
    fchmod(fd_, 0644);
    return {};
}

std::string TempFile::Commit() {
    std::string error;
    if (fsync(fd_) != 0 && errno != EINVAL) error = SystemError("cannot write " + path_);
    if (close(fd_) != 0 && error.empty()) error = SystemError("cannot write " + path_);
    // Cleared even when close failed, so that Abandon cannot close the same number again after
    // something else has been given it.
    fd_ = -1;
    if (error.empty() && std::rename(temp_, path_.c_str()) != 0) {
        error = SystemError("cannot rename the finished file to " + path_);
    }
    if (error.empty()) {
        // The file now bears its final name, so the destructor must find nothing to unlink.
        temp_[0] = '\0';
    } else {
        Abandon();
    }
    return error;
}

void TempFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temp_[0] != '\0') unlink(temp_);
    temp_[0] = '\0';
}

std::string WriteAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write) {
    TempFile temp(path);
    if (std::string error = temp.Create(); !error.empty()) return error;
    // fclose closes the descriptor under the stream. Giving it a duplicate leaves TempFile's own
    // open for the fsync in Commit.
    std::FILE* file = fdopen(dup(temp.Descriptor()), "wb");
    if (file == nullptr) return SystemError("cannot open a temporary file beside " + path);
    std::string error = write(file);
    if (std::fflush(file) != 0 && error.empty()) error = SystemError("cannot write " + path);
    if (std::fclose(file) != 0 && error.empty()) error = SystemError("cannot write " + path);
    if (!error.empty()) return error;  // the temporary file goes with `temp`
    return temp.Commit();
}

}  // namespace pc
