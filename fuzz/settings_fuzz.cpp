// The settings parser with any text: lines of NAME=VALUE. It either names
// what is wrong or gives settings that hold together, and a keystroke
// time, in every mode, that is that of the retrace asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/machine/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> env;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    const pc::ParsedSettings parsed = pc::ParseSettings([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    if (!parsed.error.empty()) {
        if (parsed.error.rfind("cube: CUBE_", 0) != 0) std::abort();
        return 0;
    }
    const pc::Settings& s = parsed.settings;
    if (s.key_at && *s.key_at < 1) std::abort();
    for (int rows : {200, 350, 480}) {
        const pc::Beam beam(pc::TimingForRows(rows));
        const pc::KeyTime key = pc::ScriptedKeyTime(s, beam);
        // A time or an error when a keystroke is asked for, never both.
        if (key.ns && !key.error.empty()) std::abort();
        if (s.key_at.has_value() != (key.ns.has_value() || !key.error.empty())) std::abort();
        if (key.ns && (*key.ns <= 0 || beam.RetracesBegunBy(*key.ns) != *s.key_at ||
                       beam.RetracesBegunBy(*key.ns - 1) != *s.key_at - 1)) {
            std::abort();
        }
    }
    if ((s.record == pc::RecordKind::None) != s.record_path.empty() && env.count("CUBE_RECORD") == 0) std::abort();
    return 0;
}
