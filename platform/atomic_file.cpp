/*
 * Fills a temporary file through a stdio stream and gives it the destination's name only after
 * writing, syncing and closing have all succeeded. The first error text is kept in one variable
 * that the later steps check, so a failure skips to the removal of the temporary file.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// "out/turn.gif" gives "out", "/turn.gif" gives "/", and a bare "turn.gif" gives ".", so the
// result can always be handed to stat.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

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

std::string WriteAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write) {
    std::string temp_name = path + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> temp(temp_name.begin(), temp_name.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return SystemError("cannot create a temporary file beside " + path);
    temp_name = temp.data();
    fchmod(fd, 0644);

    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // The text is built before close and unlink, since either may change errno.
        const std::string error = SystemError("cannot open " + temp_name);
        close(fd);
        unlink(temp_name.c_str());
        return error;
    }
    std::string error = write(file);
    if (error.empty() && std::fflush(file) != 0) error = SystemError("cannot write " + path);
    // fsync gives EINVAL for a descriptor that cannot be synced, which does not count as a failed
    // write.
    if (error.empty() && fsync(fileno(file)) != 0 && errno != EINVAL) error = SystemError("cannot write " + path);
    if (std::fclose(file) != 0 && error.empty()) error = SystemError("cannot write " + path);
    if (error.empty() && std::rename(temp_name.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot rename the finished file to " + path);
    }
    if (!error.empty()) unlink(temp_name.c_str());
    return error;
}

}  // namespace pc
