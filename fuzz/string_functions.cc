// Calls every function of the template object "String" and the text-with-links writers with
// arbitrary texts and numbers. Input: three 32-bit numbers, then two texts separated by the
// first NUL byte. The writers get their text in a buffer of exactly its length, so that the
// sanitizer reports any read past it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "script/string_command.h"
#include "server/server.h"
#include "tktools/args.h"

namespace fuzz_string_functions {

const char* const kFunctions[] = {
    "StrLen",         "StrHead",        "StrTail",       "StrMid",           "StrFind",
    "StrReplace",     "StrMidLong",     "StrCat",        "Encode",           "JSEncode",
    "Capital",        "Normalize",      "DevideBySpace", "LineFeed",         "Pack",
    "EncodeURLEncode", "Unpack",        "DecodeURLEncode", "JSEscape",       "EscapeQuote",
    "ConvertStrDate", "LineMemo",       "StrTrim",       "CompareNoCase",    "ShortenSpace",
    "FileNameEncode", "StrSanitize",    "CensorURLFileName", "StrEscSingleQuot", "StrEscapeDoubleQuote",
    "StrEscAmpersand", "CP932ToUTF8",   "UTF8ToCP932",
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 33, "every function");

int32_t ReadInt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

HValue Text(const std::string& s) {
    HValue v;
    v.SetString(s.c_str(), static_cast<int32_t>(s.size()));
    return v;
}

HValue Number(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

// The text in a heap block of exactly its size, without a terminating NUL.
std::string_view Exact(const std::string& s, std::unique_ptr<char[]>& block) {
    block.reset(new char[s.size()]);
    std::memcpy(block.get(), s.data(), s.size());
    return std::string_view(block.get(), s.size());
}

}  // namespace fuzz_string_functions

FUZZ_TARGET(string_functions) {
    using namespace fuzz_string_functions;
    if (size < 12) return 0;
    const int32_t n1 = ReadInt(data), n2 = ReadInt(data + 4), n3 = ReadInt(data + 8);
    std::string rest(reinterpret_cast<const char*>(data + 12), size - 12);
    size_t cut = rest.find('\0');
    std::string first = rest.substr(0, cut);
    std::string second = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    if (second.find('\0') != std::string::npos) second.resize(second.find('\0'));

    // A fresh request for each input; the functions and writers reach it through the interpreter.
    HServer server;
    server.SetProgramFileName("db");
    HResponse& page = server.GetRequest().GetResponse();
    page.BeginOutputBuffering(true, 0);
    page.SetPageLimit(16 << 20);
    GetScript().m_server = &server;

    HStringCommand& command = GetStringCommand();
    const HValue argumentSets[][4] = {
        {Text(first), HValue(), HValue(), HValue()},
        {Text(first), Number(n1), HValue(), HValue()},
        {Text(first), Number(n1), Number(n2), HValue()},
        {Text(first), Number(n1), Number(n2), Number(n3)},
        {Text(first), Text(second), HValue(), HValue()},
        {Text(first), Text(second), Number(n1), HValue()},
        {Text(first), Text(second), Text(second + first), HValue()},
    };
    for (const char* function : kFunctions) {
        for (const auto& set : argumentSets) {
            HArgs args;
            for (const HValue& v : set)
                if (v.GetType() != kValueUndef) args.Add(v);
            HValue result = command.Call(function, args);
            (void)result.AsString();
        }
    }
    HString path = HStringCommand::MakeFileNamePath(first.c_str());
    HString all(first.c_str());
    EncodeFileNameForURL(all, n1 & 1);

    std::unique_ptr<char[]> block;
    std::string_view text = Exact(first, block);
    SetSpaceAsNbsp((n2 & 1) == 0);
    PrintTextWithLinks(text, n1 & 1);
    PrintLineWithLinks(text, n2 & 1);
    PrintTextSegment(text, n3 & 0xFF);
    int32_t position = 0, prefix = 0;
    FindLink(text.data(), static_cast<int32_t>(text.size()), position, prefix);
    PrintCsvValue(text);
    SetSpaceAsNbsp(true);
    GetScript().m_server = nullptr;
    return 0;
}
