// The stand-in's settings. The program itself takes none; the layer that
// plays the PC reads these from the environment (or, in a page, from the
// query string) when the graphics mode is opened.
//
// Every setting is one entry of SettingsTable(): its name, its values, its
// default and its meaning, and how its text is read. Parsing and every
// message about a bad value come from that entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapter/beam.h"
#include "platform/screens/recorder.h"
#include "platform/screens/terminal/terminal.h"

namespace pc {

enum class ClockKind { Real, Virtual };
enum class RecordKind { None, Png, Gif, Mp4, WebM, Mkv };

bool IsVideo(RecordKind kind);

// The size of each kind when CUBE_RECORD_SIZE is not set: the exact pixels
// for a PNG, which tests compare; 4:3 for the moving pictures.
RecordSize DefaultRecordSize(RecordKind kind);

struct Settings {
    std::string display = "auto";  // a name from the screens' registry (open_screens.h)
    ClockKind clock = ClockKind::Real;
    std::string machine = "ideal";  // a name from Machines() (machines.h)
    TerminalMode terminal = TerminalMode::Auto;
    std::optional<std::int64_t> key_at;  // refresh number whose retrace brings a keystroke
    std::string record_path;
    RecordKind record = RecordKind::None;
    RecordSize record_size;      // CUBE_RECORD_SIZE, or the kind's default
    std::string pacing_report;   // CUBE_PACING_REPORT: where to write pacing figures
};

// One setting: what the README's table and the messages say of it, and how
// its text is read into the settings.
struct Setting {
    const char* name;
    std::string values;         // what it takes, as the README lists it
    const char* default_value;  // as the README states it
    const char* meaning;        // one line
    // Reads `value`; returns "" or what is wrong with it (after "NAME=value: ").
    std::function<std::string(const std::string& value, Settings* settings)> read;
    // Sets the default, which may follow settings read before this one.
    std::function<void(Settings* settings)> set_default = nullptr;
};

// In the order they are read: a default that follows another setting comes after it.
const std::vector<Setting>& SettingsTable();

struct ParsedSettings {
    Settings settings;
    std::string error;  // empty when every setting is valid
};

// Looks a variable up; nullptr when it is not set.
using Lookup = std::function<const char*(const char*)>;

// Checks the words and numbers only; whether a record destination can be
// written is asked when the recorder opens.
ParsedSettings ParseSettings(const Lookup& lookup);
ParsedSettings ParseEnvironment();

// When the keystroke of CUBE_KEY_AT arrives on `beam`: the start of that
// retrace, or an error when it lies beyond the last one that can be timed.
struct KeyTime {
    std::optional<std::int64_t> ns;
    std::string error;
};
KeyTime ScriptedKeyTime(const Settings& settings, const Beam& beam);

// A setting's value as messages echo it: whole, or when it is long its
// first 60 bytes and how long it was, so that a mistake of a megabyte does
// not fill the terminal or the page.
std::string ShownValue(const std::string& value);

}  // namespace pc
