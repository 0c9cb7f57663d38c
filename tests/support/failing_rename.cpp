// Preloaded into the program (LD_PRELOAD) by recording tests: every rename
// fails, as on a file system that refuses it at the last step, so that a
// test sees what a recording leaves when its finished file cannot be put
// in place.
#include <cerrno>

namespace {

int Refuse() {
    errno = EIO;
    return -1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int rename(const char*, const char*) { return Refuse(); }
__attribute__((visibility("default"))) int renameat(int, const char*, int, const char*) { return Refuse(); }
__attribute__((visibility("default"))) int renameat2(int, const char*, int, const char*, unsigned) { return Refuse(); }
}
