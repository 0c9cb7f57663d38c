// What the terminal answers, told from what was typed meanwhile, and what
// the answers choose.
#include "platform/screens/terminal/question.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

// Takes the exchange with the terminal apart into plain calls, with no terminal needed.
// QuestionText gives the bytes to send; AnswerReader parts what comes back into TerminalAnswers
// and the keys typed meanwhile; Choose and ToldCellSize then turn the answers into a mode to show
// and the size of a cell. The reader is fed first, then ended, and only then asked for its answers
// and keys.
TEST(QuestionTest, AsksOnlyWhatIsWantedAndTheAttributesLast) {
    EXPECT_EQ(pc::QuestionText({}), "\x1b[c");
    EXPECT_EQ(pc::QuestionText({.cell_size = true}), "\x1b[14t\x1b[16t\x1b[c");
    const std::string all = pc::QuestionText({.cell_size = true, .kitty = true, .sixel_size = true, .version = true});
    EXPECT_NE(all.find("\x1b[>0q"), std::string::npos);
    // The request is three bytes, ESC, [ and c, so a last match at size - 3 means that nothing
    // follows it. A terminal answers in order, so the reply to this one comes after any other.
    EXPECT_EQ(all.rfind("\x1b[c"), all.size() - 3);
    EXPECT_NE(all.find("\x1b_Gi=31,"), std::string::npos);
    EXPECT_NE(all.find("\x1b[?2;1;0S"), std::string::npos);
}

TEST(QuestionTest, AnswersAreToldFromKeys) {
    // A field that a row does not name keeps its default, so each row also checks that nothing
    // more was read out of the input.
    struct Case {
        std::string input;
        pc::TerminalAnswers answers;
        std::string keys;
    };
    // Size reports give the height first: \x1b[6;18;9t is a cell 9 wide and 18 high. Sixel is a 4
    // after the first attribute, so ?63;1;2;4;6 has it and ?4;6 does not. The literal "\x1b" "a"
    // is in two parts because a hex escape takes in every hex digit after it, and a is one.
    const Case cases[] = {
        // xterm as a VT340, kitty, VTE (the text area only), tmux
        {"\x1b[?63;1;2;4;6;9;15;16;22;28c", {.attributes = true, .sixel = true}, ""},
        {"\x1b[6;18;9t\x1b_Gi=31;OK\x1b\\\x1b[?62;c",
         {.attributes = true, .kitty = true, .cell_width = 9, .cell_height = 18}, ""},
        {"\x1b[4;660;1000t\x1b[?65;1;9c", {.attributes = true, .area_width = 1000, .area_height = 660}, ""},
        {"\x1b[?1;2c", {.attributes = true}, ""},
        // XTVERSION: xterm, which lays sixel pictures over each other, and tmux
        {"\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6c", {.attributes = true, .sixel = true, .version = "XTerm(379)"}, ""},
        {"\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", {.attributes = true, .version = "tmux 3.3a"}, ""},
        // a VT132 is class 4, which is not sixel; a sixel terminal's limit
        {"\x1b[?4;6c", {.attributes = true}, ""},
        {"\x1b[?2;0;1000;1000S\x1b[?63;4c", {.attributes = true, .sixel = true, .sixel_width = 1000, .sixel_height = 1000}, ""},
        // kitty's graphics refused, and XTSMGRAPHICS unknown to the terminal
        {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?2;1S\x1b[?62c", {.attributes = true}, ""},
        // keys typed before, between and after the answers; an arrow is a key
        {"q\x1b[6;20;10tx\x1b[A\x1b[?62;4cz",
         {.attributes = true, .sixel = true, .cell_width = 10, .cell_height = 20}, "qx\x1b[Az"},
        // Escape pressed, then Alt+a, then the answer
        {"\x1b\x1b" "a\x1b[?62c", {.attributes = true}, "\x1b\x1b" "a"},
        // no answer, and a sequence cut short by the time-out
        {"k\x1b[6;2", {}, "k\x1b[6;2"},
    };
    for (const Case& c : cases) {
        // PrintToString writes the escape bytes out as text, so a failure's message does not send
        // them to the terminal that runs the test.
        SCOPED_TRACE(testing::PrintToString(c.input));
        // Answers and keys build up in a reader, so each row needs a new one.
        pc::AnswerReader reader;
        // Byte by byte, as a slow line delivers them.
        for (char b : c.input) reader.Feed(&b, 1);
        // Nothing follows to finish the last row's \x1b[6;2, and once the input has ended those
        // bytes must be found among the keys.
        reader.End();
        const pc::TerminalAnswers& a = reader.Answers();
        EXPECT_EQ(a.attributes, c.answers.attributes);
        EXPECT_EQ(a.sixel, c.answers.sixel);
        EXPECT_EQ(a.kitty, c.answers.kitty);
        EXPECT_EQ(a.cell_width, c.answers.cell_width);
        EXPECT_EQ(a.cell_height, c.answers.cell_height);
        EXPECT_EQ(a.area_width, c.answers.area_width);
        EXPECT_EQ(a.area_height, c.answers.area_height);
        EXPECT_EQ(a.sixel_width, c.answers.sixel_width);
        EXPECT_EQ(a.sixel_height, c.answers.sixel_height);
        EXPECT_EQ(a.version, c.answers.version);
        EXPECT_EQ(reader.Keys(), c.keys);
    }
}

TEST(QuestionTest, AHeldKeyCannotGrowASequenceWithoutEnd) {
    pc::AnswerReader reader;
    // Digits never finish a sequence that \x1b[ opened. All 10,002 bytes must come back as keys,
    // in order, none dropped or taken for an answer.
    const std::string held = "\x1b[" + std::string(10000, '1');
    reader.Feed(held.data(), held.size());
    reader.End();
    EXPECT_EQ(reader.Keys(), held);
}

TEST(QuestionTest, TheAnswersChooseWhatIsShown) {
    using pc::TerminalMode;
    struct Case {
        const char* name;
        TerminalMode asked;
        pc::TerminalAnswers answers;
        std::optional<pc::TerminalChoice> choice;  // nothing: refused
    };
    const pc::TerminalAnswers sixel{.attributes = true, .sixel = true};
    // The attributes tell silence from a no: with no answer at all Sixel is granted as asked, but
    // with attributes that lack it the same request is refused. Auto tries kitty, sixel and
    // Braille in that order. An xterm silent about its limit gets 1000 by 1000, and a limit it
    // tells, 2000 by 1200, takes the place of that.
    const Case cases[] = {
        {"no answer: what was asked for", TerminalMode::Sixel, {}, pc::TerminalChoice{TerminalMode::Sixel}},
        {"no sixel in the attributes", TerminalMode::Sixel, {.attributes = true}, std::nullopt},
        {"no answer to kitty's query", TerminalMode::Kitty, sixel, std::nullopt},
        {"kitty first", TerminalMode::Auto, {.attributes = true, .sixel = true, .kitty = true},
         pc::TerminalChoice{TerminalMode::Kitty}},
        {"then sixel", TerminalMode::Auto, sixel, pc::TerminalChoice{TerminalMode::Sixel}},
        {"else Braille", TerminalMode::Auto, {.attributes = true}, pc::TerminalChoice{TerminalMode::Braille}},
        {"xterm, which does not tell its limit", TerminalMode::Sixel,
         {.attributes = true, .sixel = true, .version = "XTerm(379)"},
         pc::TerminalChoice{TerminalMode::Sixel, true, 1000, 1000}},
        {"xterm telling its limit", TerminalMode::Sixel,
         {.attributes = true, .sixel = true, .sixel_width = 2000, .sixel_height = 1200, .version = "XTerm(379)"},
         pc::TerminalChoice{TerminalMode::Sixel, true, 2000, 1200}},
        {"tmux keeps a picture a cell", TerminalMode::Sixel,
         {.attributes = true, .sixel = true, .version = "tmux 3.3a"}, pc::TerminalChoice{TerminalMode::Sixel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        const std::optional<pc::TerminalChoice> got = pc::Choose(c.asked, c.answers, &reason);
        // This has to stop the test on a mismatch, since got and c.choice are both dereferenced
        // below.
        ASSERT_EQ(got.has_value(), c.choice.has_value());
        if (!got) {
            EXPECT_NE(reason.find("this terminal does not show"), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(got->mode, c.choice->mode);
        EXPECT_EQ(got->sixel_layers, c.choice->sixel_layers);
        EXPECT_EQ(got->sixel_width, c.choice->sixel_width);
        EXPECT_EQ(got->sixel_height, c.choice->sixel_height);
    }
}

TEST(QuestionTest, TheCellSizeAsToldOrFromTheTextArea) {
    const pc::TerminalSize size{120, 40, 0, 0};
    const auto told = [&](const pc::TerminalAnswers& answers) {
        const std::optional<pc::CellSize> cell = pc::ToldCellSize(answers, size);
        return cell ? std::pair{cell->width, cell->height} : std::pair{0, 0};
    };
    EXPECT_EQ(told({.cell_width = 9, .cell_height = 18}), (std::pair{9, 18}));
    // 1200 over 120 columns is 10, and 1000 over 40 rows is 25.
    EXPECT_EQ(told({.area_width = 1200, .area_height = 1000}), (std::pair{10, 25}));
    // The cell's own size wins; the text area alone would give 10 by 25.
    EXPECT_EQ(told({.cell_width = 9, .cell_height = 18, .area_width = 1200, .area_height = 1000}), (std::pair{9, 18}));
    EXPECT_EQ(told({}), (std::pair{0, 0}));
    // One side out of range discards the whole size, though a height of 18 is taken above.
    EXPECT_EQ(told({.cell_width = 2000, .cell_height = 18}), (std::pair{0, 0})) << "past belief";
}

}  // namespace
