/*
 * Turns named text values into a Settings struct, using one table whose entries carry both the
 * documentation and the reader of each setting. ParseSettings walks that table in order: it
 * applies an entry's computed default, looks the name up, and hands any value found to the entry's
 * reader, stopping at the first complaint. Order matters, because the clock's default reads the
 * display already chosen, and the recording size's default and check read the recording kind.
 * ScriptedKeyTime works afterwards, once a beam exists to turn a retrace number into a time.
 */
#include "platform/machine/settings.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/machine/machines.h"
#include "platform/machine/open_screens.h"

namespace pc {

namespace {

// Both ends are allowed, and the same two constants build the range quoted in the messages, so
// check and text cannot drift apart.
constexpr int kMinRecordSide = 16, kMaxRecordSide = 4096;
// Twice the adapter's width: every pixel two wide and crisp, at the size
// the window opens at.
constexpr int kDefaultVideoWidth = 1280, kDefaultVideoHeight = 960;

template <typename Value>
struct Word {
    std::string text;
    Value value;
};

// "a, b or c".
std::string Listed(const std::vector<std::string>& words) {
    std::string text;
    // The separator goes before each word but the first: three words give "a, b or c", two give "a
    // or b", and one stands alone.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

template <typename Value>
std::vector<std::string> TextsOf(const std::vector<Word<Value>>& words) {
    std::vector<std::string> texts;
    for (const auto& w : words) texts.push_back(w.text);
    return texts;
}

// A setting that takes one of a few words; `what` names it in the message.
template <typename Value>
Setting WordSetting(const char* name, const char* what, std::vector<Word<Value>> words, const char* default_value,
                    const char* meaning, Value Settings::*field) {
    // The reader below outlives this call inside the table, so it captures by value: it keeps its
    // own copies of the words and of the joined list. The pointer to member tells it which field
    // of Settings to fill.
    const std::string values = Listed(TextsOf(words));
    return Setting{name, values, default_value, meaning,
                   [=](const std::string& value, Settings* s) -> std::string {
                       for (const auto& w : words) {
                           if (value == w.text) {
                               s->*field = w.value;
                               return {};
                           }
                       }
                       return std::string("unknown ") + what + " (expected " + values + ")";
                   }};
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The length is tested first, since the unsigned subtraction would wrap for a text shorter
    // than the suffix. Case counts: "a.PNG" does not end with ".png".
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ParseWholeNumber(const std::string& text, std::int64_t* out) {
    // Eighteen digits reach at most 999,999,999,999,999,999, which fits in 64 signed bits, so the
    // loop needs no overflow test. Signs and blanks fail the digit test, and *out is written only
    // on success.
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
    // Splits at the first x, so "640x480x2" leaves "480x2" as the height, which is refused as not
    // a number. A missing side is an empty text and fails likewise.
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::int64_t w = 0, h = 0;
    if (!ParseWholeNumber(text.substr(0, x), &w) || !ParseWholeNumber(text.substr(x + 1), &h)) return false;
    // Checked while still 64 bits wide, which makes the narrowing to int below lossless.
    if (w < kMinRecordSide || h < kMinRecordSide || w > kMaxRecordSide || h > kMaxRecordSide) return false;
    *out = RecordSize{false, static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// No suffix here is the tail of another, so the order affects only the message. This is built
// during static initialisation, so SettingsTable() must not be called from another file's static
// initialiser.
const std::vector<Word<RecordKind>> kRecordSuffixes = {
    {".png", RecordKind::Png}, {".gif", RecordKind::Gif},  {".mp4", RecordKind::Mp4},
    {".webm", RecordKind::WebM}, {".mkv", RecordKind::Mkv},
};

Setting DisplaySetting() {
    // The names come from the screens' registry, so a screen added there is accepted here too.
    // Only the name is checked; whether that screen can open is found out later.
    const std::vector<std::string> names = ScreenNames();
    const std::string values = Listed(names);
    return Setting{"CUBE_DISPLAY", values, "auto", "where the picture goes",
                   [=](const std::string& value, Settings* s) -> std::string {
                       for (const std::string& name : names) {
                           if (value == name) {
                               s->display = name;
                               return {};
                           }
                       }
                       return "unknown display (expected " + values + ")";
                   }};
}

Setting ClockSetting() {
    Setting clock = WordSetting<ClockKind>("CUBE_CLOCK", "clock",
                                           {{"real", ClockKind::Real}, {"virtual", ClockKind::Virtual}},
                                           "virtual with none, else real", "what drives the emulated beam",
                                           &Settings::clock);
    // Runs before CUBE_CLOCK is looked up but after CUBE_DISPLAY is read. With display "none" the
    // clock becomes virtual, yet an explicit "real" still replaces it.
    clock.set_default = [](Settings* s) { s->clock = s->display == "none" ? ClockKind::Virtual : ClockKind::Real; };
    return clock;
}

Setting MachineSetting() {
    std::vector<std::string> names;
    for (const PeriodMachine& machine : Machines()) names.emplace_back(machine.name);
    const std::string values = Listed(names);
    return Setting{"CUBE_MACHINE", values, "ideal", "the PC the program runs on: how long its work takes",
                   [=](const std::string& value, Settings* s) -> std::string {
                       // Refusing unknown names here matters beyond the message: open_screens.cpp
                       // dereferences FindMachine's result for this setting without testing it.
                       if (FindMachine(value) == nullptr) return "unknown machine (expected " + values + ")";
                       s->machine = value;
                       return {};
                   }};
}

Setting TerminalSetting() {
    // There is no set_default here, so the default in force is the member initialiser in Settings;
    // the "auto" below is only its description.
    return WordSetting<TerminalMode>("CUBE_TERMINAL", "terminal output",
                                     {{"auto", TerminalMode::Auto},
                                      {"braille", TerminalMode::Braille},
                                      {"blocks", TerminalMode::Blocks},
                                      {"kitty", TerminalMode::Kitty},
                                      {"sixel", TerminalMode::Sixel}},
                                     "auto", "how the terminal screen draws", &Settings::terminal);
}

Setting PacingReportSetting() {
    return Setting{"CUBE_PACING_REPORT", "a path", "unset", "where pacing figures are written at the end",
                   [](const std::string& value, Settings* s) -> std::string {
                       // A variable that is set but empty still reaches this reader, and is an
                       // error rather than the same as unset.
                       if (value.empty()) return "no file named";
                       s->pacing_report = value;
                       return {};
                   }};
}

Setting KeyAtSetting() {
    return Setting{"CUBE_KEY_AT", "a whole number N >= 1", "unset",
                   "a keystroke arrives at the start of the N-th retrace",
                   [](const std::string& value, Settings* s) -> std::string {
                       std::int64_t n = 0;
                       // "0" parses and is then refused by the range test, while "-1" already
                       // fails as a number.
                       if (!ParseWholeNumber(value, &n) || n < 1) return "not a whole number of at least 1";
                       s->key_at = n;
                       return {};
                   }};
}

Setting RecordSetting() {
    const std::string suffixes = Listed(TextsOf(kRecordSuffixes));
    return Setting{"CUBE_RECORD", "a path ending in " + suffixes, "unset", "records beside any screen",
                   [=](const std::string& value, Settings* s) -> std::string {
                       s->record_path = value;
                       for (const auto& suffix : kRecordSuffixes) {
                           if (EndsWith(value, suffix.text)) {
                               s->record = suffix.value;
                               return {};
                           }
                       }
                       return "unknown kind of recording (the path must end in " + suffixes + ")";
                   }};
}

Setting RecordSizeSetting() {
    const std::string sides = std::to_string(kMinRecordSide) + " to " + std::to_string(kMaxRecordSide);
    Setting size{"CUBE_RECORD_SIZE", "raw, or WIDTHxHEIGHT (each " + sides + "; even for video)",
                 "raw for .png, 640x480 for .gif, 1280x960 for video", "the size of a recording",
                 [=](const std::string& value, Settings* s) -> std::string {
                     // The evenness test depends on the kind, so CUBE_RECORD must have been read
                     // by now: 641x480 passes for a .gif and is refused for an .mp4.
                     if (value == "raw") {
                         s->record_size = RecordSize{};
                     } else if (!ParseSize(value, &s->record_size)) {
                         return "not raw or a size WIDTHxHEIGHT (each from " + sides + ")";
                     } else if (IsVideo(s->record) && (s->record_size.width % 2 != 0 || s->record_size.height % 2 != 0)) {
                         // The browsers' video formats keep colour in blocks of two by two.
                         return "a video's width and height must be even";
                     }
                     return {};
                 }};
    // Follows the kind just read: a path ending in .mp4 gives 1280x960 unless a size is set.
    size.set_default = [](Settings* s) { s->record_size = DefaultRecordSize(s->record); };
    return size;
}

}  // namespace

bool IsVideo(RecordKind kind) { return kind == RecordKind::Mp4 || kind == RecordKind::WebM || kind == RecordKind::Mkv; }

RecordSize DefaultRecordSize(RecordKind kind) {
    if (kind == RecordKind::Gif) return RecordSize{false, 640, 480};
    if (IsVideo(kind)) return RecordSize{false, kDefaultVideoWidth, kDefaultVideoHeight};
    // Both Png and None end here, with the size as RecordSize initialises itself.
    return RecordSize{};
}

const std::vector<Setting>& SettingsTable() {
    // Built once, on the first call. When adding or moving an entry, keep the clock after the
    // display and the recording size after the recording.
    static const std::vector<Setting> kTable = {DisplaySetting(),     ClockSetting(),        MachineSetting(),
                                                TerminalSetting(),    PacingReportSetting(), KeyAtSetting(),
                                                RecordSetting(),      RecordSizeSetting()};
    return kTable;
}

std::string ShownValue(const std::string& value) {
    constexpr std::size_t kShown = 60;
    // The slack of 20 keeps the note from replacing a tail hardly longer than itself: 80 bytes are
    // shown whole, 81 are cut.
    if (value.size() <= kShown + 20) return value;
    // value[cut] is the first byte dropped. If a three-byte character starts at 59, byte 60 is a
    // continuation, so the cut moves back to 59 and the whole character goes.
    std::size_t cut = kShown;
    // Never half a character of UTF-8.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return value.substr(0, cut) + "... (" + std::to_string(value.size()) + " bytes)";
}

ParsedSettings ParseSettings(const Lookup& lookup) {
    ParsedSettings parsed;
    for (const Setting& setting : SettingsTable()) {
        // The default comes before the lookup, so that a value which is set overwrites it.
        if (setting.set_default) setting.set_default(&parsed.settings);
        const char* value = lookup(setting.name);
        if (value == nullptr) continue;
        const std::string problem = setting.read(value, &parsed.settings);
        if (!problem.empty()) {
            parsed.error = std::string("cube: ") + setting.name + "=" + ShownValue(value) + ": " + problem;
            // Later entries have then had neither default nor value applied, so callers must look
            // at the error before using the settings.
            return parsed;
        }
    }
    return parsed;
}

KeyTime ScriptedKeyTime(const Settings& settings, const Beam& beam) {
    KeyTime key;
    // Without a scripted key both the time and the error stay empty, which means no keystroke
    // rather than a failure.
    if (!settings.key_at) return key;
    // The last retrace itself is still accepted. The test comes before RetraceStart, so that is
    // never asked for a later one.
    const std::int64_t last = beam.LastTimedRetrace();
    if (*settings.key_at > last) {
        key.error = "cube: CUBE_KEY_AT=" + std::to_string(*settings.key_at) +
                    ": too far off (the last retrace that can be timed is number " + std::to_string(last) + ")";
    } else {
        key.ns = beam.RetraceStart(*settings.key_at);
    }
    return key;
}

ParsedSettings ParseEnvironment() {
    // getenv gives nullptr for an unset variable, just what Lookup promises, so unset and empty
    // stay distinct.
    return ParseSettings([](const char* name) { return std::getenv(name); });
}

}  // namespace pc
