// The code page 932 tables against python3's cp932 codec, every code, both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "tktools/encoding.h"

namespace {

// What the oracle decodes each code to: single bytes 0x00-0xFF, then every lead 0x81-0x9F,
// 0xE0-0xFC with every trail 0x40-0xFC; -1 where the codec refuses.
const char kOracleScript[] = R"PY(
leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
codes = list(range(0x100)) + [l << 8 | t for l in leads for t in range(0x40, 0xFD)]
for c in codes:
    raw = bytes([c]) if c < 0x100 else bytes([c >> 8, c & 0xFF])
    try:
        s = raw.decode('cp932')
        print(c, ord(s) if len(s) == 1 else -1)
    except UnicodeDecodeError:
        print(c, -1)
)PY";

const std::map<uint32_t, int64_t>& OracleDecode() {
    static const std::map<uint32_t, int64_t> table = [] {
        std::map<uint32_t, int64_t> t;
        // One file per process: test runs of other builds share the temporary folder.
        std::string path = ::testing::TempDir() + "cp932_oracle_" + std::to_string(getpid()) + ".py";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(kOracleScript, f);
            std::fclose(f);
        }
        FILE* p = popen(("python3 " + path).c_str(), "r");
        if (!p) return t;
        unsigned long code;
        long long cp;
        while (std::fscanf(p, "%lu %lld", &code, &cp) == 2) t[static_cast<uint32_t>(code)] = cp;
        pclose(p);
        std::remove(path.c_str());
        return t;
    }();
    return table;
}

// Codes the oracle knows that we keep unmapped: 0x80, 0xA0, 0xFD-0xFF and the user-defined
// rows, which the codec sends to the private use area.
int64_t Expected(uint32_t code, int64_t oracle) {
    if (oracle >= 0xE000 && oracle <= 0xF8FF) return 0;
    if (code == 0x80) return 0;
    return oracle < 0 ? 0 : oracle;
}

enum Kind { kJis0208 = 0, kNecRow13 = 1, kIbm = 2, kNecSelected = 3, kSingle = -1 };

Kind KindOf(uint32_t code) {
    if (code < 0x100) return kSingle;
    uint32_t lead = code >> 8;
    if (lead == 0x87) return kNecRow13;
    if (lead == 0xED || lead == 0xEE) return kNecSelected;
    if (lead >= 0xFA) return kIbm;
    return kJis0208;
}

TEST(Cp932Tables, EveryCodeDecodesAsTheOracleSays) {
    const auto& oracle = OracleDecode();
    ASSERT_EQ(oracle.size(), 256u + 60u * 189u) << "python3 with the cp932 codec is needed";
    int mismatches = 0;
    for (const auto& [code, cp] : oracle) {
        int64_t want = Expected(code, cp);
        if (static_cast<int64_t>(SjisCodeToUnicode(code)) != want && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "code 0x" << code << ": ours U+" << SjisCodeToUnicode(code)
                          << ", oracle U+" << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Cp932Tables, EncodingPicksThePreferredDuplicate) {
    const auto& oracle = OracleDecode();
    ASSERT_FALSE(oracle.empty());
    // For each character, its codes by the order JIS X 0208, NEC row 13, IBM extension.
    std::map<uint32_t, std::vector<uint32_t>> codesOf;
    for (const auto& [code, cp] : oracle) {
        int64_t want = Expected(code, cp);
        if (want > 0 && KindOf(code) != kNecSelected) codesOf[static_cast<uint32_t>(want)].push_back(code);
    }
    int mismatches = 0;
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        uint16_t want = 0;
        if (auto it = codesOf.find(cp); it != codesOf.end()) {
            want = static_cast<uint16_t>(it->second.front());
            for (uint32_t c : it->second)
                if (KindOf(c) < KindOf(want)) want = static_cast<uint16_t>(c);
        }
        if (UnicodeToSjisCode(cp) != want && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "U+" << cp << ": ours 0x" << UnicodeToSjisCode(cp) << ", want 0x" << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Cp932Tables, DocumentedPreferences) {
    struct Case { uint32_t cp; uint16_t sjis; } cases[] = {
        {0x00A5, 0},       // yen sign: no code without best fit
        {0x301C, 0},       // wave dash: the code page has the full-width tilde instead
        {0xFF5E, 0x8160},
        {0x2252, 0x81E0},  // JIS X 0208 over NEC row 13
        {0x2170, 0xFA40},  // IBM extension over NEC-selected
        {0x7E8A, 0xFA5C},
        {0x2160, 0x8754},  // NEC row 13 over IBM extension
        {0xFFE2, 0x81CA},  // three codes: JIS X 0208 wins
        {0x2235, 0x81E6},
        {0x0041, 0x41},
        {0xFF71, 0xB1},    // half-width katakana stays single-byte
        {0xE000, 0},       // user-defined area is not carried
        {0x1F600, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UnicodeToSjisCode(c.cp), c.sjis) << std::hex << "U+" << c.cp;
}

TEST(Cp932Tables, VendorNormalisationKeepsTheCharacter) {
    // Every rewritten code must decode to the same character, and no NEC-selected code survives.
    const auto& oracle = OracleDecode();
    ASSERT_FALSE(oracle.empty());
    int rewritten = 0;
    for (const auto& [code, cp] : oracle) {
        if (code < 0x100 || Expected(code, cp) == 0) continue;
        char text[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
        NormalizeSjisVendorChars(text);
        uint32_t normal = static_cast<uint8_t>(text[0]) << 8 | static_cast<uint8_t>(text[1]);
        if (normal == code) {
            EXPECT_NE(KindOf(code), kNecSelected) << std::hex << "0x" << code << " left alone";
            continue;
        }
        ++rewritten;
        EXPECT_EQ(SjisCodeToUnicode(normal), static_cast<uint32_t>(cp)) << std::hex << "0x" << code << " -> 0x" << normal;
        EXPECT_NE(KindOf(normal), kNecSelected);
    }
    EXPECT_GT(rewritten, 380);
}

}  // namespace

namespace {

TEST(Cp932Tables, NormalisedCodesAreTheOnesEncodingGives) {
    // Normalising a text and converting it through Unicode and back meet at the same codes.
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead == 0xA0) lead = 0xE0;
        for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
            uint32_t code = lead << 8 | trail;
            uint32_t cp = SjisCodeToUnicode(code);
            if (!cp) continue;
            char text[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            NormalizeSjisVendorChars(text);
            uint32_t normal = static_cast<uint8_t>(text[0]) << 8 | static_cast<uint8_t>(text[1]);
            EXPECT_EQ(UnicodeToSjisCode(cp), normal) << std::hex << "0x" << code;
        }
    }
}

}  // namespace
