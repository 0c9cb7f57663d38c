#include "platform/machine/settings.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace pc {

namespace {

constexpr int kMinRecordSide = 16, kMaxRecordSide = 4096;
// Twice the adapter's width: every pixel two wide and crisp, at the size
// the window opens at.
constexpr int kDefaultVideoWidth = 1280, kDefaultVideoHeight = 960;

template <typename Enum>
struct Word {
    const char* text;
    Enum value;
};

template <typename Enum>
bool ParseWord(std::string_view text, std::initializer_list<Word<Enum>> words, Enum* out) {
    for (const auto& w : words) {
        if (text == w.text) {
            *out = w.value;
            return true;
        }
    }
    return false;
}

std::string Problem(const char* name, const std::string& value, const std::string& what) {
    return std::string("cube: ") + name + "=" + ShownValue(value) + ": " + what;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ParseWholeNumber(const std::string& text, std::int64_t* out) {
    if (text.empty() || text.size() > 18) return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// "WIDTHxHEIGHT", each a whole number within the limits.
bool ParseSize(const std::string& text, RecordSize* out) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::int64_t w = 0, h = 0;
    if (!ParseWholeNumber(text.substr(0, x), &w) || !ParseWholeNumber(text.substr(x + 1), &h)) return false;
    if (w < kMinRecordSide || h < kMinRecordSide || w > kMaxRecordSide || h > kMaxRecordSide) return false;
    *out = RecordSize{false, static_cast<int>(w), static_cast<int>(h)};
    return true;
}

}  // namespace

bool IsVideo(RecordKind kind) { return kind == RecordKind::Mp4 || kind == RecordKind::WebM || kind == RecordKind::Mkv; }

RecordSize DefaultRecordSize(RecordKind kind) {
    if (kind == RecordKind::Gif) return RecordSize{false, 640, 480};
    if (IsVideo(kind)) return RecordSize{false, kDefaultVideoWidth, kDefaultVideoHeight};
    return RecordSize{};
}

std::string ShownValue(const std::string& value) {
    constexpr std::size_t kShown = 60;
    if (value.size() <= kShown + 20) return value;
    std::size_t cut = kShown;
    // Never half a character of UTF-8.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return value.substr(0, cut) + "... (" + std::to_string(value.size()) + " bytes)";
}

const char* DisplayName(DisplayKind kind) {
    switch (kind) {
        case DisplayKind::Auto: return "auto";
        case DisplayKind::None: return "none";
        case DisplayKind::Window: return "window";
        case DisplayKind::Terminal: return "terminal";
    }
    return "?";
}

ParsedSettings ParseSettings(const Lookup& lookup) {
    ParsedSettings parsed;
    Settings& s = parsed.settings;
    auto value_of = [&](const char* name) -> std::optional<std::string> {
        const char* v = lookup(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };

    if (auto v = value_of("CUBE_DISPLAY")) {
        if (!ParseWord<DisplayKind>(*v,
                                    {{"auto", DisplayKind::Auto},
                                     {"none", DisplayKind::None},
                                     {"window", DisplayKind::Window},
                                     {"terminal", DisplayKind::Terminal}},
                                    &s.display)) {
            parsed.error = Problem("CUBE_DISPLAY", *v, "unknown display (expected auto, none, window or terminal)");
            return parsed;
        }
    }

    s.clock = s.display == DisplayKind::None ? ClockKind::Virtual : ClockKind::Real;
    if (auto v = value_of("CUBE_CLOCK")) {
        if (!ParseWord<ClockKind>(*v, {{"real", ClockKind::Real}, {"virtual", ClockKind::Virtual}}, &s.clock)) {
            parsed.error = Problem("CUBE_CLOCK", *v, "unknown clock (expected real or virtual)");
            return parsed;
        }
    }

    if (auto v = value_of("CUBE_TERMINAL")) {
        if (!ParseWord<TerminalMode>(*v,
                                     {{"auto", TerminalMode::Auto},
                                      {"braille", TerminalMode::Braille},
                                      {"kitty", TerminalMode::Kitty},
                                      {"sixel", TerminalMode::Sixel}},
                                     &s.terminal)) {
            parsed.error =
                Problem("CUBE_TERMINAL", *v, "unknown terminal output (expected auto, braille, kitty or sixel)");
            return parsed;
        }
    }

    if (auto v = value_of("CUBE_PORT_WAIT")) {
        if (!ParseWord<PortWait>(*v, {{"sleep", PortWait::Sleep}, {"poll", PortWait::Poll}, {"spin", PortWait::Spin}},
                                 &s.port_wait)) {
            parsed.error = Problem("CUBE_PORT_WAIT", *v, "unknown way of waiting (expected sleep, poll or spin)");
            return parsed;
        }
    }

    if (auto v = value_of("CUBE_PACING_REPORT")) {
        if (v->empty()) {
            parsed.error = Problem("CUBE_PACING_REPORT", *v, "no file named");
            return parsed;
        }
        s.pacing_report = *v;
    }

    if (auto v = value_of("CUBE_KEY_AT")) {
        std::int64_t n = 0;
        if (!ParseWholeNumber(*v, &n) || n < 1) {
            parsed.error = Problem("CUBE_KEY_AT", *v, "not a whole number of at least 1");
            return parsed;
        }
        s.key_at = n;
    }

    if (auto v = value_of("CUBE_RECORD")) {
        s.record_path = *v;
        if (EndsWith(*v, ".png")) {
            s.record = RecordKind::Png;
        } else if (EndsWith(*v, ".gif")) {
            s.record = RecordKind::Gif;
        } else if (EndsWith(*v, ".mp4")) {
            s.record = RecordKind::Mp4;
        } else if (EndsWith(*v, ".webm")) {
            s.record = RecordKind::WebM;
        } else if (EndsWith(*v, ".mkv")) {
            s.record = RecordKind::Mkv;
        } else {
            parsed.error = Problem("CUBE_RECORD", *v,
                                   "unknown kind of recording (the path must end in .png, .gif, .mp4, .webm or .mkv)");
            return parsed;
        }
    }

    s.record_size = DefaultRecordSize(s.record);
    if (auto v = value_of("CUBE_RECORD_SIZE")) {
        if (*v == "raw") {
            s.record_size = RecordSize{};
        } else if (!ParseSize(*v, &s.record_size)) {
            parsed.error = Problem("CUBE_RECORD_SIZE", *v,
                                   "not raw or a size WIDTHxHEIGHT (each from " + std::to_string(kMinRecordSide) +
                                       " to " + std::to_string(kMaxRecordSide) + ")");
            return parsed;
        } else if (IsVideo(s.record) && (s.record_size.width % 2 != 0 || s.record_size.height % 2 != 0)) {
            // The browsers' video formats keep colour in blocks of two by two.
            parsed.error = Problem("CUBE_RECORD_SIZE", *v, "a video's width and height must be even");
            return parsed;
        }
    }
    return parsed;
}

KeyTime ScriptedKeyTime(const Settings& settings, const Beam& beam) {
    KeyTime key;
    if (!settings.key_at) return key;
    const std::int64_t last = beam.LastTimedRetrace();
    if (*settings.key_at > last) {
        key.error = Problem("CUBE_KEY_AT", std::to_string(*settings.key_at),
                            "too far off (the last retrace that can be timed is number " + std::to_string(last) + ")");
    } else {
        key.ns = beam.RetraceStart(*settings.key_at);
    }
    return key;
}

ParsedSettings ParseEnvironment() {
    return ParseSettings([](const char* name) { return std::getenv(name); });
}

}  // namespace pc
