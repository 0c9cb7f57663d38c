// The program's command line: --help and the man page list every setting
// of the settings table, --version says the version, and anything else is
// refused before the mode opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/settings.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

// `argv` holds the arguments alone, since the program's path goes to RunProgram separately. Exit
// status, output and error text come back apart, so a test can require one of them to be empty.
RunResult RunWith(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
    RunOptions options;
    options.argv = argv;
    options.env = env;
    return RunProgram(CUBE_BINARY, options);
}

TEST(CommandLineTest, HelpAndTheManPageListEverySettingWithItsValuesAndDefault) {
    const RunResult help = RunWith({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const std::string man = testing_support::ReadFile(CUBE_MAN_PAGE);
    ASSERT_FALSE(man.empty());
    // Going through the table itself means that a setting added there fails here until both the
    // help and the man page have it.
    for (const pc::Setting& setting : pc::SettingsTable()) {
        SCOPED_TRACE(setting.name);
        // The two spaces belong to the match: name and meaning must stand side by side, not merely
        // both appear.
        EXPECT_NE(help.out.find(std::string(setting.name) + "  " + setting.meaning), std::string::npos);
        EXPECT_NE(help.out.find("values: " + setting.values + "; default: " + setting.default_value), std::string::npos);
        // The man page's own words, each setting a paragraph of its own.
        EXPECT_NE(man.find(".B " + std::string(setting.name) + "\n"), std::string::npos);
    }
}

TEST(CommandLineTest, TheManPageFormatsWithoutWarnings) {
    ASSERT_EQ(std::system("command -v man > /dev/null"), 0) << "man is missing (make test installs man-db)";
    RunOptions options;
    // With -l man formats the file at this path instead of looking up an installed page; warnings
    // go to the error stream, which must stay empty below.
    options.argv = {"--warnings", "-l", CUBE_MAN_PAGE};
    options.env = {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", ""}};
    const RunResult r = RunProgram("/usr/bin/man", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("cube " CUBE_VERSION), std::string::npos) << "the version in the man page";
}

TEST(CommandLineTest, VersionIsOneLine) {
    const RunResult r = RunWith({"--version"});
    EXPECT_EQ(r.status, 0);
    // A search from position 0 backwards can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("cube " CUBE_VERSION, 0), 0u) << r.out;
    // The first newline is also the last character. Empty output would pass this too, npos being
    // equal to 0 - 1, but fails the prefix test above.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(CommandLineTest, AnythingElseIsRefusedBeforeTheModeOpens) {
    struct Case {
        std::vector<std::string> argv;
        // The argument the message must name: the first of `--record x.gif`, but the second of
        // `--help x`, as --help is taken only alone.
        std::string named;
    };
    const Case cases[] = {
        {{"--record", "x.gif"}, "--record"}, {{"-h"}, "-h"},          {{"run"}, "run"},
        {{"--help", "x"}, "x"},              {{"--version", "--help"}, "--help"}, {{""}, ""},
    };
    // Shared by all cases, so a picture left by one fails the later ones too.
    const std::string dir = testing_support::MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const RunResult r = RunWith(c.argv, {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "5"},
                                             {"CUBE_RECORD", dir + "/never.png"}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "") << "the mode opened";
        EXPECT_EQ(r.err, "cube: " + c.named +
                             ": unknown argument (cube takes its settings from the environment: see cube --help)\n");
        EXPECT_FALSE(testing_support::FileExists(dir + "/never.png")) << "the run went on";
    }
}

}  // namespace
