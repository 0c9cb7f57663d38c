// The first steps of `make run` as a user meets them on any Linux machine:
// the package step where Debian's tools are missing, and the configure,
// which needs only the program's libraries and names any that are missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

class ConfigureTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir(); }
    void TearDown() override { fs::remove_all(dir_); }

    // A folder of links to every command on the test's PATH but dpkg-query
    // and apt-get, as on a distribution that is not Debian.
    std::string PathWithoutDebianTools() {
        const std::string bin = dir_ + "/bin";
        fs::create_directory(bin);
        std::istringstream path(std::getenv("PATH"));
        for (std::string folder; std::getline(path, folder, ':');) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename();
                if (name == "dpkg-query" || name == "apt-get" || fs::exists(bin + "/" + name)) continue;
                fs::create_symlink(entry.path(), bin + "/" + name);
            }
        }
        return bin;
    }

    // CMake on the source tree into a fresh build folder.
    RunResult Configure(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        RunOptions options;
        options.argv = {"-S", CUBE_SOURCE_DIR, "-B", dir_ + "/build", "-G", "Ninja"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = env;
        return RunProgram(CUBE_CMAKE, options);
    }

    std::string dir_;
};

const std::vector<std::string> kProgramLibraries = {"libpng",     "sdl2",       "giflib",     "x11",      "xext",
                                                     "xrender",    "libavformat", "libavcodec", "libswscale", "libavutil"};

TEST_F(ConfigureTest, WithoutDebiansToolsTheDependencyStepNamesTheLibrariesAndTheBuildIsConfigured) {
    RunOptions options;
    options.env = {{"PATH", PathWithoutDebianTools()}};
    // Not the make that runs these tests, if one does.
    options.unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
    const std::string build = dir_ + "/build";
    options.argv = {"-C", CUBE_SOURCE_DIR, "BUILD=" + build, "deps", build + "/build.ninja"};
    const RunResult r = RunProgram(CUBE_MAKE, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One line says it all.
    const std::size_t start = r.out.find("so nothing is installed");
    ASSERT_NE(start, std::string::npos) << r.out;
    const std::size_t begin = r.out.rfind('\n', start) + 1;
    const std::string said = r.out.substr(begin, r.out.find('\n', start) - begin);
    for (const std::string& library : kProgramLibraries) {
        EXPECT_NE(said.find(library), std::string::npos) << library << " not named in: " << said;
    }
    EXPECT_EQ(said.find("gtest"), std::string::npos) << "the program does not need the tests' libraries: " << said;
    EXPECT_EQ(r.err.find("apt-get"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(build + "/build.ninja").find("cube-window.so"), std::string::npos);
}

// `make run` configures with nothing but the program's libraries: the test
// libraries hidden from CMake, the program still configures, and no test
// is built; asking for the tests then names what they need.
TEST_F(ConfigureTest, TheProgramConfiguresWithoutTheTestLibrariesAndTheTestsNameThem) {
    const std::vector<std::string> hidden = {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"};
    const RunResult program = Configure(hidden);
    ASSERT_EQ(program.status, 0) << program.out << program.err;
    const std::string ninja = ReadFile(dir_ + "/build/build.ninja");
    EXPECT_NE(ninja.find("cube-window.so"), std::string::npos);
    for (const char* target : {"cube_tests", "window_tests", "cube_bench", "build_tests"}) {
        EXPECT_EQ(ninja.find(target), std::string::npos) << target << " is built without BUILD_TESTING";
    }
    // A distribution's plain ctest still finds the program's own checks.
    RunOptions list;
    list.argv = {"-N", "--test-dir", dir_ + "/build"};
    const RunResult listed = RunProgram(CUBE_CTEST, list);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("cube_headless_turn"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Total Tests: 4"), std::string::npos) << listed.out;

    fs::remove_all(dir_ + "/build");
    std::vector<std::string> with_tests = hidden;
    with_tests.push_back("-DBUILD_TESTING=ON");
    const RunResult tests = Configure(with_tests);
    EXPECT_NE(tests.status, 0);
    EXPECT_NE(tests.err.find("GoogleTest (on Debian and Ubuntu: libgtest-dev and libgmock-dev)"), std::string::npos)
        << tests.err;
    EXPECT_NE(tests.err.find("Google Benchmark (on Debian and Ubuntu: libbenchmark-dev)"), std::string::npos)
        << tests.err;
}

TEST_F(ConfigureTest, MissingLibrariesAreNamedAllAtOnceWithTheirDebianPackages) {
    fs::create_directory(dir_ + "/no-modules");
    const RunResult r = Configure({"-DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON"},
                                  {{"PKG_CONFIG_LIBDIR", dir_ + "/no-modules"}, {"PKG_CONFIG_PATH", ""}});
    EXPECT_NE(r.status, 0);
    for (const char* line : {"libpng (on Debian and Ubuntu: libpng-dev)", "giflib (on Debian and Ubuntu: libgif-dev)",
                             "sdl2 (pkg-config name, on Debian and Ubuntu: libsdl2-dev)",
                             "x11 (pkg-config name, on Debian and Ubuntu: libx11-dev)",
                             "xext (pkg-config name, on Debian and Ubuntu: libxext-dev)",
                             "xrender (pkg-config name, on Debian and Ubuntu: libxrender-dev)",
                             "libavcodec (pkg-config name, on Debian and Ubuntu: libavcodec-dev)"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << " not in:\n" << r.err;
    }
    EXPECT_FALSE(testing_support::FileExists(dir_ + "/build/build.ninja"));
}

}  // namespace
