// A module that cannot be loaded, for any reason: one line and status 255,
// never a signal. The program is copied into a folder of its own, with the
// damaged module beside it where it looks first.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/host/module.h"
#include "tests/support/library_message.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kLibraryOutput;

std::string Bytes(const std::string& path) { return testing_support::ReadFile(path); }

// The stream is a temporary, so it is flushed and closed by the end of the statement, and the
// program started afterwards reads the whole file. Binary mode keeps the module's bytes as they
// are.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way to damage a module, with the message expected for it. Both functions are given the
// undamaged bytes, because a message may have to state the size before the damage as well as after
// it.
struct Damage {
    const char* name;
    // The module's bytes made into the damaged file's.
    std::function<std::string(const std::string& module)> make;
    // What the line says after the path.
    std::function<std::string(const std::string& module)> says;
};

// The end of the error line for a truncated module. Callers pass the undamaged file's size as
// `whole`, so the expectation holds only while the headers account for the module's very last
// byte. That is what lets a file one byte short be noticed.
std::string CutShort(std::size_t size, std::size_t whole) {
    return " is cut short: " + std::to_string(size) + " bytes where its headers need " + std::to_string(whole) +
           " (a copy that did not finish, or a full disk?)";
}

std::vector<Damage> Damages() {
    // Both inner lambdas copy `size`, since they are called long after this lambda has returned.
    // The name stays null here and must be filled in before the entry is used, as SCOPED_TRACE and
    // std::string both read it.
    const auto cut = [](std::size_t size) {
        return Damage{nullptr, [size](const std::string& m) { return m.substr(0, size); },
                      [size](const std::string& m) { return CutShort(size, m.size()); }};
    };
    std::vector<Damage> damages;
    // 64 bytes is exactly an ELF64 header with nothing behind it. The larger sizes keep more of
    // the file but still end before the size its headers call for.
    for (std::size_t size : {std::size_t{64}, std::size_t{1000}, std::size_t{100000}}) {
        Damage d = cut(size);
        damages.push_back(d);
    }
    // The names go by position, so they must follow the order of the sizes in the loop above, and
    // nothing may be put in the list before those three.
    damages[0].name = "64_bytes";
    damages[1].name = "1000_bytes";
    damages[2].name = "100000_bytes";
    damages.push_back({"empty", [](const std::string&) { return std::string(); },
                       [](const std::string&) { return std::string(" is empty (a copy that never began?)"); }});
    damages.push_back({"half", [](const std::string& m) { return m.substr(0, m.size() / 2); },
                       [](const std::string& m) { return CutShort(m.size() / 2, m.size()); }});
    // The smallest possible cut: all but the last byte is there, so only a comparison with the
    // exact size can tell.
    damages.push_back({"one_byte_short", [](const std::string& m) { return m.substr(0, m.size() - 1); },
                       [](const std::string& m) { return CutShort(m.size() - 1, m.size()); }});
    damages.push_back({"random_bytes",
                       [](const std::string& m) {
                           // A fixed seed gives the same bytes in each run, so a failure can be
                           // repeated.
                           std::mt19937 random(28);
                           std::string bytes(m.size(), '\0');
                           for (char& c : bytes) c = static_cast<char>(random());
                           bytes[0] = 'x';  // never the ELF magic by chance
                           return bytes;
                       },
                       [](const std::string&) { return std::string(" is not a module: not an ELF file"); }});
    damages.push_back(
        {"another_processor",
         [](const std::string& m) {
             std::string bytes = m;
             const std::uint16_t machine = EM_AARCH64 == EM_X86_64 ? EM_S390 : EM_AARCH64;
             // Two bytes of the header change and the size stays right, so the file passes as a
             // complete ELF file and only the processor can be objected to. The offset is that of
             // the 64-bit header, which is why the test leaves this case out where pointers are
             // not 8 bytes.
             std::memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
             return bytes;
         },
         [](const std::string&) { return std::string(" was built for another processor (aarch64, not x86-64)"); }});
    return damages;
}

// The window's module, damaged each way in turn, and the program asked for
// a window (DISPLAY need reach nothing: the module is loaded first).
TEST(DamagedModuleTest, EachDamagedWindowModuleIsOneLineAndStatus255) {
    const std::string module = Bytes(CUBE_BUILD_DIR "/cube-window.so");
    // The largest cut keeps 100000 bytes. A module no bigger than that would come through substr
    // whole, and the case would test an undamaged file.
    ASSERT_GT(module.size(), 100000u);
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        if (std::string(damage.name) == "another_processor" && sizeof(void*) != 8) continue;
        // A new folder for each case, so no module from an earlier case can be found beside the
        // program.
        const std::string dir = testing_support::MakeTempDir();
        fs::copy_file(CUBE_BINARY, dir + "/cube");
        Write(dir + "/cube-window.so", damage.make(module));
        testing_support::RunOptions options;
        options.env = {{"DISPLAY", ":9999"}, {"CUBE_DISPLAY", "window"}};
        options.unset = {"WAYLAND_DISPLAY"};
        const auto r = testing_support::RunProgram(dir + "/cube", options);
        EXPECT_EQ(r.status, 255) << "a signal is 128 and more";
        EXPECT_EQ(r.out, kLibraryOutput);
        // The whole of the error output is compared, so a second line or a loader message added to
        // it fails the test too.
        EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=window: cannot open a window: " + dir + "/cube-window.so" +
                             damage.says(module) + "\n");
    }
}

// Other files in its place: the video module, the program itself, a module
// that lacks the entry.
TEST(DamagedModuleTest, AnotherFileInItsPlaceIsOneLineAndStatus255) {
    // A file that is sound in itself but wrong in this place, so the complaint is about what it is
    // and not about its size or header.
    struct Case {
        const char* name;
        std::string source;
        std::string says;  // the end of the line
    };
    for (const Case& c :
         {Case{"the video module", CUBE_BUILD_DIR "/cube-video.so",
               " has no cube_open_window_screen_2 (another module, or another version?)"},
          Case{"the program", CUBE_BINARY, ": cannot dynamically load position-independent executable"}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_support::MakeTempDir();
        fs::copy_file(CUBE_BINARY, dir + "/cube");
        fs::copy_file(c.source, dir + "/cube-window.so");
        testing_support::RunOptions options;
        options.env = {{"DISPLAY", ":9999"}, {"CUBE_DISPLAY", "window"}};
        options.unset = {"WAYLAND_DISPLAY"};
        const auto r = testing_support::RunProgram(dir + "/cube", options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=window: cannot open a window: " + dir + "/cube-window.so" + c.says + "\n");
    }
}

// The video module is loaded the same way: cut short, it is a line too.
TEST(DamagedModuleTest, ADamagedVideoModuleIsOneLineAndStatus255) {
    const std::string module = Bytes(CUBE_BUILD_DIR "/cube-video.so");
    const std::string dir = testing_support::MakeTempDir();
    fs::copy_file(CUBE_BINARY, dir + "/cube");
    Write(dir + "/cube-video.so", module.substr(0, 1000));
    testing_support::RunOptions options;
    // With no display the window module is not asked for, and the recording alone makes the
    // program load the video module.
    options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_RECORD", dir + "/out.mp4"}, {"CUBE_KEY_AT", "3"}};
    const auto r = testing_support::RunProgram(dir + "/cube", options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kLibraryOutput);
    EXPECT_EQ(r.err, "cube: CUBE_RECORD=" + dir + "/out.mp4: cannot record a video: " + dir + "/cube-video.so" +
                         CutShort(1000, module.size()) + "\n");
    // The refusal has to come before the destination is created, or an empty video would be left
    // behind.
    EXPECT_FALSE(testing_support::FileExists(dir + "/out.mp4"));
}

// An empty answer means only that nothing wrong was found in the file. It does not mean the file
// exists: for a missing one the answer is empty too, and the loader's own error has to be
// reported.
TEST(ModuleFileTest, AWholeModuleHasNoProblemAndAMissingOneIsTheLoadersToName) {
    EXPECT_EQ(pc::ModuleFileProblem(CUBE_BUILD_DIR "/cube-window.so"), "");
    EXPECT_EQ(pc::ModuleFileProblem(CUBE_BUILD_DIR "/cube-video.so"), "");
    EXPECT_EQ(pc::ModuleFileProblem("/nonexistent/cube-window.so"), "");
}

}  // namespace
