// Fuzz target: INI files of arbitrary bytes are read without fault, and what was read is saved
// and read back to the same sections, keys and values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "tktools/config_file.h"
#include "tktools/value.h"

namespace fuzz_ini_reader {

const std::string& Scratch() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_ini_reader.XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

// Sections in order with every key and value text, for comparing two loads.
std::vector<std::string> Flatten(HConfigFile& ini, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (!ini.HasSection(name.c_str())) {
            out.push_back("missing " + name);
            continue;
        }
        HConfigSection& s = ini.GetExistingSection(name.c_str());
        out.push_back("[" + name + "]");
        HString key;
        HValue value;
        for (auto pos = s.GetStartPosition(); pos;) {
            s.GetNextAssoc(pos, key, value);
            // Time texts keep their text but not always their type: the text of a date whose
            // numbers did not fit (the empty date) reads back as a string, as values do.
            std::string text = value.AsString();
            bool timeText = text.size() > 3 && text[2] == '.' &&
                            (!text.compare(0, 2, "ts") || !text.compare(0, 2, "da") || !text.compare(0, 2, "tm") ||
                             !text.compare(0, 2, "dt"));
            out.push_back(std::string(key.GetText(), key.GetLength()) + "=" + text + "#" +
                          (timeText ? std::string("time") : std::to_string(value.GetType())));
        }
    }
    return out;
}

}  // namespace fuzz_ini_reader

FUZZ_TARGET(ini_reader) {
    using namespace fuzz_ini_reader;
    std::string path = Scratch() + "/in.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    // Key=value lines alone, as the reader parses them.
    HString key, value;
    ParseConfigLine(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), key, value);

    HConfigFile ini;
    if (!ini.Load(path.c_str(), nullptr)) std::abort();
    // The names of the sections, from the header lines of the file.
    std::vector<std::string> names;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        HString h(line.c_str(), static_cast<int32_t>(line.size()));
        h.Trim();
        if (h.GetLength() > 2 && h.GetText()[0] == '[' && h.GetText()[h.GetLength() - 1] == ']')
            names.emplace_back(h.GetText() + 1, h.GetLength() - 2);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // Whatever was read survives a save and a second load unchanged, unless it holds a line
    // feed, which saving refuses.
    std::string saved = Scratch() + "/out.ini";
    try {
        if (!ini.Save(saved.c_str(), nullptr)) std::abort();
    } catch (const HInvalidArgumentException&) {
        return 0;
    }
    HConfigFile back;
    if (!back.Load(saved.c_str(), nullptr)) std::abort();
    if (back.GetSectionCount() != ini.GetSectionCount()) std::abort();
    if (Flatten(back, names) != Flatten(ini, names)) std::abort();
    return 0;
}
