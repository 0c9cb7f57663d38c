// The program installed as a user installs it, staged through DESTDIR so
// that it runs from a prefix other than the one it was installed for: the
// same picture as the build's, and a window, its module found from the
// program's own place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::ReadPng;
using testing_support::RgbImage;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

// Every test gets an install of its own, made from the finished build by CMake, so a test may
// change or remove the installed files without touching another's. If the install fails, the
// assertion in SetUp keeps the test's body from running.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::MakeTempDir();
        RunOptions options;
        options.env = {{"DESTDIR", dir_ + "/stage"}};
        options.argv = {"--install", CUBE_BUILD_DIR, "--prefix", dir_ + "/prefix"};
        const RunResult r = RunProgram(CUBE_CMAKE, options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // DESTDIR is put in front of the whole absolute prefix: with dir_ as /t the files land in
        // /t/stage/t/prefix, while the program was installed for /t/prefix, which is never
        // created.
        prefix_ = dir_ + "/stage" + dir_ + "/prefix";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Program() const { return prefix_ + "/bin/cube"; }

    // The files under `root`, relative to it.
    static std::set<std::string> FilesUnder(const std::string& root) {
        // Folders are left out, so an empty one does not show in the result; the uninstall test
        // therefore asks about folders separately.
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
        }
        return files;
    }

    std::string dir_, prefix_;
};

TEST_F(InstallTest, PutsTheProgramInBinAndItsModuleInItsOwnFolder) {
    EXPECT_TRUE(testing_support::FileExists(Program()));
    EXPECT_TRUE(testing_support::FileExists(prefix_ + "/" CUBE_MODULE_INSTALL_DIR "/cube-window.so"));
    // With no module beside the program, the window test below can succeed only through the
    // module's own folder.
    EXPECT_FALSE(testing_support::FileExists(prefix_ + "/bin/cube-window.so"));
}

// What a distribution ships: each file where desktops, man and the
// package tools look, each passing its own checker, and nothing else.
TEST_F(InstallTest, InstallsWhatADistributionShipsAndEachFilePassesItsChecker) {
    // The comparison is of whole sets, so a newly installed file fails this test until it is
    // listed here. With the seven icon sizes added below, the set has 16 files.
    std::set<std::string> expected = {"bin/cube",
                                      CUBE_MODULE_INSTALL_DIR "/cube-window.so",
                                      CUBE_MODULE_INSTALL_DIR "/cube-video.so",
                                      "share/man/man6/cube.6.gz",
                                      "share/applications/cube.desktop",
                                      "share/metainfo/" CUBE_APPSTREAM_ID ".metainfo.xml",
                                      "share/icons/hicolor/scalable/apps/cube.svg",
                                      "share/doc/cube/LICENSE",
                                      "share/doc/cube/README.md"};
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string side = std::to_string(size);
        expected.insert("share/icons/hicolor/" + side + "x" + side + "/apps/cube.png");
    }
    EXPECT_EQ(FilesUnder(prefix_), expected);

    struct Check {
        std::string program;
        std::vector<std::string> argv;
    };
    const Check checks[] = {
        {"desktop-file-validate", {prefix_ + "/share/applications/cube.desktop"}},
        {"appstreamcli", {"validate", "--no-net", prefix_ + "/share/metainfo/" CUBE_APPSTREAM_ID ".metainfo.xml"}},
        {"man", {"--warnings", "-l", prefix_ + "/share/man/man6/cube.6.gz"}},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.program);
        RunOptions options;
        options.argv = check.argv;
        // Fixes the width man formats for, so that its warnings about lines do not depend on the
        // terminal the tests run in.
        options.env = {{"MANWIDTH", "80"}};
        const RunResult r = RunProgram("/usr/bin/" + check.program, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err << "(make test installs the checkers)";
        // man reports formatting warnings on standard error and can still end with status 0, so
        // silence is checked as well. appstreamcli is judged by its status alone.
        if (check.program != "appstreamcli") {
            EXPECT_EQ(r.err, "");
        }
    }
}

// Uninstalling removes the files installed and the program's own folders,
// and leaves what else is there.
TEST_F(InstallTest, UninstallRemovesExactlyWhatWasInstalled) {
    const std::string manifest = dir_ + "/installed.txt";
    {
        // The inner block closes the stream, which writes out the list before the script reads it.
        // The paths listed are the staged ones, so the script works inside dir_ only.
        std::ofstream out(manifest);
        for (const std::string& file : FilesUnder(prefix_)) out << prefix_ << "/" << file << "\n";
    }
    // Made after the list was written and in a folder the program also installs into: it must
    // survive, and its folder with it.
    const std::string other = prefix_ + "/share/applications/other.desktop";
    std::ofstream(other) << "[Desktop Entry]\n";
    RunOptions options;
    // CMake needs the -D definitions before -P, or the script does not see them.
    options.argv = {"-DMANIFEST=" + manifest, "-P", CUBE_SOURCE_DIR "/cmake/uninstall.cmake"};
    const RunResult r = RunProgram(CUBE_CMAKE, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(FilesUnder(prefix_), std::set<std::string>{"share/applications/other.desktop"});
    EXPECT_FALSE(fs::exists(prefix_ + "/" CUBE_MODULE_INSTALL_DIR));
    EXPECT_FALSE(fs::exists(prefix_ + "/share/doc/cube"));
    // The program's page was the only file in man6, so the folder is empty by now; it stays
    // because other packages use it too.
    EXPECT_TRUE(fs::exists(prefix_ + "/share/man/man6")) << "a folder the program shares is left";
}

TEST_F(InstallTest, InstalledProgramDrawsTheSamePictureAsTheBuiltOne) {
    // Both programs run with the same settings and differ only in where they are started from and
    // the file they record to.
    auto still = [this](const std::string& program, const std::string& name) {
        RunOptions options;
        options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "128"}, {"CUBE_RECORD", dir_ + "/" + name}};
        const RunResult r = RunProgram(program, options);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadPng(dir_ + "/" + name);
    };
    const RgbImage built = still(CUBE_BINARY, "built.png");
    const RgbImage installed = still(Program(), "installed.png");
    // Fixes the size of one picture, so that two equally wrong ones do not pass as the same.
    ASSERT_EQ(built.width, 640);
    EXPECT_EQ(installed.width, built.width);
    EXPECT_EQ(installed.height, built.height);
    EXPECT_TRUE(installed.rgb == built.rgb);
}

// True as soon as one pixel is above 128 in all three channels, so the white need not be exact. An
// empty image gives false, which lets the caller simply ask again.
bool Drawn(const RgbImage& image) {
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        if (image.rgb[i] > 128 && image.rgb[i + 1] > 128 && image.rgb[i + 2] > 128) return true;
    }
    return false;
}

// Run as installed, and through a link from a folder of the user's own, as
// `ln -s` onto the PATH would: the module is looked for from the real path.
TEST_F(InstallTest, InstalledProgramOpensItsWindowFromThePrefixOrThroughALink) {
    testing_support::VirtualDisplay display(1600, 1200);
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    fs::create_directory(dir_ + "/mybin");
    // Nothing is installed around dir_/mybin, so a search that started from the link's own folder
    // would find no module.
    fs::create_symlink(Program(), dir_ + "/mybin/cube");
    for (const std::string& program : {Program(), dir_ + "/mybin/cube"}) {
        Child cube({program}, {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}},
                   {"CUBE_KEY_AT", "CUBE_RECORD", "CUBE_CLOCK", "WAYLAND_DISPLAY"});
        const auto window = display.FindWindow("cube", 5000);
        // The window is dereferenced below, so the test has to stop here if none appeared.
        ASSERT_TRUE(window.has_value()) << program << ": " << cube.Err();
        EXPECT_TRUE(testing_support::WaitUntil(10000, [&] { return Drawn(display.Capture(*window)); })) << program;
        display.RequestClose(*window);
        // Waiting for the end also keeps the two rounds apart: the first window is gone before the
        // second is looked for under the same name.
        EXPECT_EQ(cube.Wait(3000), 0) << program;
        EXPECT_EQ(cube.Err(), "") << program;
    }
}

}  // namespace
