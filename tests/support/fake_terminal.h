// A terminal of the test's own: the program runs on a pseudo-terminal
// whose other side the test reads (what the program shows) and writes
// (what is typed, and the terminal's answers).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class FakeTerminal {
public:
    struct Size {
        int cols = 80, rows = 24;
        int pixel_width = 0, pixel_height = 0;  // what the window size reports
    };

    // A value in `env` that unsets the variable.
    static constexpr const char* kUnset = "\x01unset";

    // Starts `program` with the terminal as its standard input and output
    // and controlling terminal, standard error to a file, and `env` over a
    // clean environment (no desktop session; TERM=xterm-256color and
    // LANG=C.UTF-8 unless `env` says otherwise). `typed` is in the
    // terminal's input before the program starts.
    FakeTerminal(const std::string& program, Size size, const std::map<std::string, std::string>& env,
                 const std::string& typed = "");
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    // Whenever the program writes `question`, `answer` is written back.
    void Answer(const std::string& question, const std::string& answer) { answers_.push_back({question, answer}); }
    // As Answer, and the answer comes a second time once the program has
    // written more, as from a multiplexer and the terminal behind it.
    void AnswerTwice(const std::string& question, const std::string& answer) {
        answers_.push_back({question, answer, true});
    }
    // A terminal on a slow link, or slow to draw: it reads (and so takes)
    // `bytes_per_second` and no more, and answers a question only once it
    // has drawn what came before it.
    void DrawAt(int bytes_per_second) { bytes_per_second_ = bytes_per_second; }
    // The most questions asked at one time whose answers had not yet gone.
    int MostUnanswered() const { return most_unanswered_; }
    // Keeps only a count of what is shown (for long runs).
    void KeepNothing() { keep_ = false; }
    void Type(const std::string& bytes);

    // Reads what the program writes until `text` has appeared; false after
    // timeout_ms without it.
    bool WaitFor(const std::string& text, int timeout_ms);
    // Reads until shown(Output()) holds; false after timeout_ms without that.
    bool WaitUntilShown(const std::function<bool(const std::string& output)>& shown, int timeout_ms);
    // The exit status (128 + signal), nothing on timeout; reading meanwhile,
    // and once it has exited, to the end of what it wrote.
    std::optional<int> Wait(int timeout_ms);

    // The terminal's settings as they stand (ICANON, ECHO and the rest).
    std::string Settings() const;
    const std::string& Output() const { return output_; }
    std::size_t BytesShown() const { return shown_; }
    std::string Err() const;
    pid_t Pid() const { return pid_; }

private:
    static constexpr int kEndMs = 5000;  // the longest a read to the end goes on past the caller's time

    // One read of what is waiting, up to timeout_ms; false at the end.
    bool ReadOnce(int timeout_ms);
    // Reads until nothing more can come from the program's side, or until `deadline`.
    void ReadToTheEnd(std::int64_t deadline);

    // Reads of at most this many bytes at a time are drawn at bytes_per_second_.
    static constexpr std::size_t kDrawnAtOnce = 512;

    // Waits out the drawing under way, up to timeout_ms; true once it is done.
    bool DoneDrawing(int timeout_ms);

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string err_path_;
    std::string output_, tail_;  // tail_: the last bytes, for questions split across reads
    std::size_t shown_ = 0;
    bool keep_ = true;
    struct Reply {
        std::string question, answer;
        bool twice = false;
    };
    std::vector<Reply> answers_;
    std::string again_;  // second answers, for the next read
    int bytes_per_second_ = 0;  // 0: as fast as it comes
    std::int64_t drawn_at_us_ = 0;  // when what was read is drawn
    std::vector<std::string> due_;  // answers that go once it is
    int most_unanswered_ = 0;
};

// The Braille cells a terminal shows after playing `output`: cursor
// positioning, spaces and Braille characters, other sequences skipped.
struct BrailleScreen {
    std::map<std::pair<int, int>, int> dots;  // (row, column) -> U+2800 bits
    explicit BrailleScreen(const std::string& output);
    // The lit dots' extent, in dots: false if nothing is lit.
    bool Extent(int* left, int* top, int* right, int* bottom) const;
};

}  // namespace testing_support
