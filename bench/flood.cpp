// `cube_flood`: for the benchmark, a terminal sent a picture every refresh
// whatever it has drawn, to weigh the terminal's own work against the
// program's one picture in flight.
//
//   cube_flood size FILE           writes the terminal's size: cols rows width height
//   cube_flood play FILE COUNT     writes the pictures in FILE (as the program
//                                  sent them) one a refresh, COUNT refreshes
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/adapter/beam.h"

namespace {

const std::string kPictureEnd = "\x1b[?2026l";
const std::string kQuestion = "\x1b[c";

std::vector<std::string> Pictures(const std::string& text) {
    std::vector<std::string> pictures;
    std::size_t from = 0;
    for (std::size_t at = text.find(kPictureEnd); at != std::string::npos; at = text.find(kPictureEnd, from)) {
        pictures.push_back(text.substr(from, at + kPictureEnd.size() - from));
        from = at + kPictureEnd.size();
        // The question after each picture: nothing here waits for its answer.
        if (text.compare(from, kQuestion.size(), kQuestion) == 0) from += kQuestion.size();
    }
    return pictures;
}

bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t Now() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
    timespec ts {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

int Play(const std::string& path, long count) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<std::string> pictures = Pictures(text.str());
    if (pictures.empty()) {
        std::fprintf(stderr, "cube_flood: %s: no pictures\n", path.c_str());
        return 1;
    }
    termios saved {}, raw {};
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // A picture a frame, each frame on the retrace after the last picture
    // was written: a terminal slower than that holds the frames back.
    const pc::Beam beam;
    const std::int64_t start = Now();
    std::size_t next = 0;
    for (std::int64_t refresh = 1; refresh <= count;) {
        SleepUntil(start + beam.RetraceStart(refresh));
        if (!WriteAll(pictures[next++ % pictures.size()])) break;
        refresh = std::max(refresh, beam.RetracesBegunBy(Now() - start)) + 1;
    }
    tcflush(STDIN_FILENO, TCIFLUSH);  // the terminal's answers
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    WriteAll("\x1b[0m\x1b[?25h");
    return 0;
}

int Size(const std::string& path) {
    winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 1;
    std::ofstream(path) << ws.ws_col << " " << ws.ws_row << " " << ws.ws_xpixel << " " << ws.ws_ypixel << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "size" && argc == 3) return Size(argv[2]);
    if (what == "play" && argc == 4) return Play(argv[2], std::atol(argv[3]));
    std::fprintf(stderr, "usage: cube_flood size FILE | cube_flood play FILE COUNT\n");
    return 2;
}
