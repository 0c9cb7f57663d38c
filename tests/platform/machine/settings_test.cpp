/*
 * Checks how text settings become a checked configuration, and how a scripted keystroke's number
 * becomes a time. Parse hands an in-memory map to pc::ParseSettings as a lookup function, so the
 * tests depend neither on the real environment nor on each other. The result carries both the
 * settings and an error, and an empty error means the values were accepted. Error texts are
 * compared whole, so changing a message or a list of accepted values means changing it here as
 * well. Whether a keystroke's number is too large is decided later, by pc::ScriptedKeyTime,
 * because that depends on the beam's timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/machine/settings.h"

namespace {

// A name missing from the map gives nullptr, which stands for an unset variable, while an empty
// value gives "". The two must stay apart: an unset CUBE_DISPLAY means auto, an empty one is an
// error. The pointers reach into `env` and are good only as long as the map lives.
pc::ParsedSettings Parse(const std::map<std::string, std::string>& env) {
    return pc::ParseSettings([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(SettingsTest, Defaults) {
    const auto parsed = Parse({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.settings.display, "auto");
    EXPECT_EQ(parsed.settings.clock, pc::ClockKind::Real);
    EXPECT_FALSE(parsed.settings.key_at.has_value());
    EXPECT_EQ(parsed.settings.record, pc::RecordKind::None);
    // The default clock depends on the display: real in general, virtual when there is no display.
    EXPECT_EQ(Parse({{"CUBE_DISPLAY", "none"}}).settings.clock, pc::ClockKind::Virtual);
}

TEST(SettingsTest, ValidValues) {
    // CUBE_CLOCK is given together with display none to show that an explicit clock wins over the
    // virtual one that display would bring.
    const auto parsed = Parse({{"CUBE_DISPLAY", "none"},
                               {"CUBE_CLOCK", "real"},
                               {"CUBE_KEY_AT", "257"},
                               {"CUBE_RECORD", "out/pic.png"},
                               {"CUBE_TERMINAL", "braille"}});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.settings.clock, pc::ClockKind::Real);
    EXPECT_EQ(parsed.settings.key_at, 257);
    EXPECT_EQ(parsed.settings.record, pc::RecordKind::Png);
    EXPECT_EQ(parsed.settings.record_path, "out/pic.png");
    EXPECT_EQ(parsed.settings.terminal, pc::TerminalMode::Braille);
    EXPECT_EQ(parsed.settings.display, "none");
    EXPECT_EQ(Parse({{"CUBE_DISPLAY", "terminal"}}).settings.display, "terminal");
    EXPECT_EQ(Parse({}).settings.machine, "ideal");
    EXPECT_EQ(Parse({{"CUBE_MACHINE", "486dx2-66"}}).settings.machine, "486dx2-66");
    EXPECT_EQ(Parse({{"CUBE_RECORD", "a.gif"}}).settings.record, pc::RecordKind::Gif);
}

TEST(SettingsTest, EachBadValueNamesTheSettingAndWhatIsWrong) {
    // One refused value and the complete line expected for it, which repeats the setting and the
    // value before saying what is wrong.
    struct Bad {
        const char* name;
        const char* value;
        const char* error;
    };
    // Besides unknown words, the list holds values that a looser parser would let through: an
    // empty string, a capital letter, a number with letters behind it, a number with a space
    // before it (which strtoll would skip), and a number of twenty digits, beyond the largest
    // 64-bit integer, 9223372036854775807.
    for (const Bad& b : {
             Bad{"CUBE_DISPLAY", "vga", "cube: CUBE_DISPLAY=vga: unknown display (expected auto, none, window, x11, wayland or terminal)"},
             Bad{"CUBE_DISPLAY", "", "cube: CUBE_DISPLAY=: unknown display (expected auto, none, window, x11, wayland or terminal)"},
             Bad{"CUBE_DISPLAY", "None", "cube: CUBE_DISPLAY=None: unknown display (expected auto, none, window, x11, wayland or terminal)"},
             Bad{"CUBE_CLOCK", "fast", "cube: CUBE_CLOCK=fast: unknown clock (expected real or virtual)"},
             Bad{"CUBE_MACHINE", "pentium", "cube: CUBE_MACHINE=pentium: unknown machine (expected ideal, 386sx-16, 386dx-33, 486dx-33, 486dx2-66 or pentium-90)"},
             Bad{"CUBE_KEY_AT", "0", "cube: CUBE_KEY_AT=0: not a whole number of at least 1"},
             Bad{"CUBE_KEY_AT", "-3", "cube: CUBE_KEY_AT=-3: not a whole number of at least 1"},
             Bad{"CUBE_KEY_AT", "12x", "cube: CUBE_KEY_AT=12x: not a whole number of at least 1"},
             Bad{"CUBE_KEY_AT", " 5", "cube: CUBE_KEY_AT= 5: not a whole number of at least 1"},
             Bad{"CUBE_KEY_AT", "99999999999999999999", "cube: CUBE_KEY_AT=99999999999999999999: not a whole number of at least 1"},
             Bad{"CUBE_RECORD", "out.jpg", "cube: CUBE_RECORD=out.jpg: unknown kind of recording (the path must end in .png, .gif, .mp4, .webm or .mkv)"},
             Bad{"CUBE_RECORD", "", "cube: CUBE_RECORD=: unknown kind of recording (the path must end in .png, .gif, .mp4, .webm or .mkv)"},
             Bad{"CUBE_TERMINAL", "ascii", "cube: CUBE_TERMINAL=ascii: unknown terminal output (expected auto, braille, blocks, kitty or sixel)"},
         }) {
        EXPECT_EQ(Parse({{b.name, b.value}}).error, b.error);
    }
}

TEST(SettingsTest, ALongBadValueIsCutWhereItIsEchoed) {
    // 1 << 20 is 1048576 sevens, and the added x makes the 1048577 bytes the message counts. Only
    // the first 60 are echoed. The x, which makes the value wrong, lies in the part cut away, so
    // the whole value must have been examined.
    const std::string megabyte(1 << 20, '7');
    EXPECT_EQ(Parse({{"CUBE_KEY_AT", megabyte + "x"}}).error,
              "cube: CUBE_KEY_AT=" + std::string(60, '7') + "... (1048577 bytes): not a whole number of at least 1");
    // 80 bytes are still shown whole; the cut never splits a character.
    const std::string eighty(80, 'a');
    EXPECT_EQ(Parse({{"CUBE_CLOCK", eighty}}).error, "cube: CUBE_CLOCK=" + eighty + ": unknown clock (expected real or virtual)");
    // 59 letters, then a two-byte é in bytes 60 and 61, then 28 more: 89 bytes. A cut after 60
    // bytes would leave half of the é, so it falls back to 59.
    const std::string accents = std::string(59, 'a') + std::string(30, 'x').replace(0, 2, "\xc3\xa9");
    EXPECT_EQ(pc::ShownValue(accents), std::string(59, 'a') + "... (89 bytes)");
    // With one letter fewer the é fills bytes 59 and 60, ends exactly at the limit and is kept
    // whole. The total is then 58 + 30 = 88 bytes.
    EXPECT_EQ(pc::ShownValue(std::string(58, 'a') + accents.substr(59)), std::string(58, 'a') + "\xc3\xa9... (88 bytes)");
}

// The keystroke's time is that of its retrace, for every number whose time
// fits; the next number is refused, never wrapped round to the past.
TEST(SettingsTest, KeyTimeFitsOrIsRefused) {
    // Two picture heights with timings of their own, so the last retrace that can be timed is
    // asked of each beam and not written down here.
    for (int rows : {350, 480}) {
        SCOPED_TRACE(rows);
        const pc::Beam beam(pc::TimingForRows(rows));
        const std::int64_t last = beam.LastTimedRetrace();
        // `last` is the bound itself and must still be given its exact time.
        for (std::int64_t n : {std::int64_t{1}, std::int64_t{701}, last}) {
            pc::Settings settings;
            settings.key_at = n;
            const pc::KeyTime key = pc::ScriptedKeyTime(settings, beam);
            EXPECT_EQ(key.error, "");
            EXPECT_EQ(key.ns, beam.RetraceStart(n)) << n;
        }
        // Both numbers fit a 64-bit integer, so they get through as whole numbers and are refused
        // only when their time is worked out. The error then names the last number that would do,
        // and no time is set.
        for (const char* text : {"647000000000", "999999999999999999"}) {
            const pc::Settings settings = Parse({{"CUBE_KEY_AT", text}}).settings;
            const pc::KeyTime key = pc::ScriptedKeyTime(settings, beam);
            EXPECT_FALSE(key.ns.has_value()) << text;
            EXPECT_EQ(key.error, std::string("cube: CUBE_KEY_AT=") + text +
                                     ": too far off (the last retrace that can be timed is number " +
                                     std::to_string(last) + ")");
        }
    }
    // Without a scripted key there is no time at all, rather than a time of zero, which would be a
    // real moment.
    EXPECT_FALSE(pc::ScriptedKeyTime(pc::Settings{}, pc::Beam()).ns.has_value());
}

TEST(SettingsTest, RecordSizes) {
    using pc::RecordSize;
    // Each kind's own size unless CUBE_RECORD_SIZE says otherwise.
    struct Case {
        const char* path;
        const char* size;  // nullptr: unset
        // A default RecordSize means raw, the picture's own pixels. Otherwise the first member is
        // false and the sides follow.
        RecordSize expected;
    };
    for (const Case& c : {
             Case{"a.png", nullptr, RecordSize{}},
             Case{"a.gif", nullptr, RecordSize{false, 640, 480}},
             Case{"a.mp4", nullptr, RecordSize{false, 1280, 960}},
             Case{"a.webm", nullptr, RecordSize{false, 1280, 960}},
             Case{"a.mkv", nullptr, RecordSize{false, 1280, 960}},
             Case{"a.gif", "raw", RecordSize{}},
             Case{"a.mp4", "raw", RecordSize{}},
             Case{"a.png", "800x600", RecordSize{false, 800, 600}},
             Case{"a.gif", "1001x333", RecordSize{false, 1001, 333}},
             Case{"a.mkv", "16x4096", RecordSize{false, 16, 4096}},
         }) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.size ? c.size : "unset"));
        std::map<std::string, std::string> env{{"CUBE_RECORD", c.path}};
        // The variable is set only when the case has a size, because a std::string must not be
        // made from a null pointer.
        if (c.size) env["CUBE_RECORD_SIZE"] = c.size;
        const auto parsed = Parse(env);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.settings.record_size, c.expected);
    }
    EXPECT_EQ(Parse({{"CUBE_RECORD", "a.webm"}}).settings.record, pc::RecordKind::WebM);
    EXPECT_EQ(Parse({{"CUBE_RECORD", "a.mkv"}}).settings.record, pc::RecordKind::Mkv);
    EXPECT_EQ(Parse({{"CUBE_RECORD", "a.mp4"}}).settings.record, pc::RecordKind::Mp4);
}

TEST(SettingsTest, EachBadRecordSizeIsRefused) {
    const std::string range = ": not raw or a size WIDTHxHEIGHT (each from 16 to 4096)";
    // The list goes from malformed text (wrong case, a side missing, a third side, a sign, a
    // space) to sides one step outside 16 and 4096, and ends with a number too large for a 64-bit
    // integer. All share one message.
    for (const char* size : {"", "Raw", "640", "640x", "x480", "640X480", "640x480x2", "-640x480", "640x 480",
                             "15x480", "640x15", "4097x480", "640x4097", "0x0", "99999999999999999999x1"}) {
        EXPECT_EQ(Parse({{"CUBE_RECORD", "a.gif"}, {"CUBE_RECORD_SIZE", size}}).error,
                  "cube: CUBE_RECORD_SIZE=" + std::string(size) + range);
    }
    // Video takes even sizes only; a GIF or a PNG any.
    for (const char* path : {"a.mp4", "a.webm", "a.mkv"}) {
        // One side is odd in each, so width and height are both shown to be checked.
        for (const char* size : {"641x480", "640x481"}) {
            EXPECT_EQ(Parse({{"CUBE_RECORD", path}, {"CUBE_RECORD_SIZE", size}}).error,
                      "cube: CUBE_RECORD_SIZE=" + std::string(size) + ": a video's width and height must be even");
        }
    }
    EXPECT_EQ(Parse({{"CUBE_RECORD", "a.png"}, {"CUBE_RECORD_SIZE", "641x481"}}).error, "");
}

// The sides the settings table gives, each bound taken and the next step
// past it refused, for every kind of recording.
TEST(SettingsTest, RecordSizesAtEveryBoundAreTakenAndJustPastThemRefused) {
    // The begin and the end come from separate calls, which works only because SettingsTable hands
    // out the same table each time.
    const auto entry = std::find_if(pc::SettingsTable().begin(), pc::SettingsTable().end(),
                                    [](const pc::Setting& s) { return std::string(s.name) == "CUBE_RECORD_SIZE"; });
    ASSERT_NE(entry, pc::SettingsTable().end());
    // The range in the table's own description has to agree with the bounds the parser enforces,
    // tried below.
    EXPECT_NE(entry->values.find("each 16 to 4096"), std::string::npos) << entry->values;
    struct Size {
        const char* text;
        int width, height;
    };
    // The sides taken are all even, so the same list serves the video kinds, which refuse odd
    // ones.
    const Size taken[] = {{"16x16", 16, 16}, {"4096x16", 4096, 16}, {"16x4096", 16, 4096}, {"4096x4096", 4096, 4096}};
    // Each entry has an odd side as well as one out of range. For video the range message is still
    // expected, so the range has to be checked before evenness.
    const char* refused[] = {"15x16", "16x15", "4097x16", "4096x15", "15x4096", "16x4097", "4097x4096", "4096x4097"};
    for (const char* path : {"a.png", "a.gif", "a.mp4", "a.webm", "a.mkv"}) {
        for (const Size& size : taken) {
            SCOPED_TRACE(std::string(path) + " " + size.text);
            const auto parsed = Parse({{"CUBE_RECORD", path}, {"CUBE_RECORD_SIZE", size.text}});
            ASSERT_EQ(parsed.error, "");
            // The inner parentheses keep the commas in the braces from being read as further
            // arguments of the macro.
            EXPECT_EQ(parsed.settings.record_size, (pc::RecordSize{false, size.width, size.height}));
        }
        for (const char* size : refused) {
            EXPECT_EQ(Parse({{"CUBE_RECORD", path}, {"CUBE_RECORD_SIZE", size}}).error,
                      "cube: CUBE_RECORD_SIZE=" + std::string(size) +
                          ": not raw or a size WIDTHxHEIGHT (each from 16 to 4096)")
                << path;
        }
    }
}

}  // namespace
