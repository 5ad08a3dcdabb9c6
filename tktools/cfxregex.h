// The system's own regular expressions on Shift_JIS byte texts: the HTML helpers find and rewrite
// tags, comments, entities and control characters with them, and searches run them on user text.
#pragma once

#include <cstdint>
#include <memory>

#include "tktools/cfxstring.h"

// Label kinds of a transition.
enum RegexLabelKind : uint8_t {
    kLabelNone = 0,
    kLabelByte = 1,
    kLabelSet = 2,
    kLabelLineStart = 3,
    kLabelLineEnd = 4,
    kLabelWordBoundary = 5,
    kLabelNotWordBoundary = 6,
    kLabelWordStart = 7,
    kLabelWordEnd = 8,
    kLabelTextStart = 9,
    kLabelTextEnd = 10,
};

// A transition label: one byte, or a set of 256 bits (kinds 5-8 carry the word set).
struct RegexLabel {
    uint8_t kind = kLabelNone;
    uint8_t byte = 0;
    bool negated = false;  // a [^...] set: letters fold before the complement is taken
    uint32_t bits[8] = {};

    bool Has(uint8_t b) const { return bits[b >> 5] >> (b & 31) & 1; }
    void Set(uint8_t b) { bits[b >> 5] |= 1u << (b & 31); }
    // Adds one byte; a second byte or any range turns a one-byte label into a set.
    void AddByte(uint8_t b);
    void AddRange(uint8_t from, uint8_t to);
    void AddSet(const uint32_t other[8]);
    void Complement();
};

// Syntax tree node word: low byte the kind, 0x100 lazy, 0x200 grouped with the group number in
// the top byte.
enum RegexNodeKind : uint32_t {
    kNodeEmpty = 0,
    kNodeLeaf = 1,
    kNodeAlternation = 2,
    kNodeConcatenation = 4,
    kNodeClosure = 8,
};
constexpr uint32_t kNodeLazy = 0x100;
constexpr uint32_t kNodeGrouped = 0x200;

struct RegexProgram;
struct RegexScratch;

class HRegex {
public:
    HRegex();
    ~HRegex();
    HRegex(const HRegex&) = delete;
    HRegex& operator=(const HRegex&) = delete;

    // 1, or 0 when the pattern is not valid (the object then holds no usable pattern).
    int Compile(const char* pattern);
    // 1 with the first byte of the match and the byte after it (either may be null), or 0.
    int Search(const char* text, const char** start, const char** end, int caseSensitive);
    // The same, trying start positions from `from` on (a position inside text, its NUL included);
    // line and text anchors still refer to text.
    int SearchFrom(const char* text, const char* from, const char** start, const char** end,
                   int caseSensitive);
    // out = text with every match replaced; returns the number of replacements.
    int32_t ReplaceAll(const char* text, const char* replacement, HString& out, int caseSensitive);
    // Compile, then Search without positions; 0 also when the pattern does not compile.
    int Matches(const char* text, const char* pattern, int caseSensitive);
    // Compile, then ReplaceAll into text; the count, or -1 (text untouched) for a bad pattern.
    int32_t Replace(HString& text, const char* pattern, const char* replacement, int caseSensitive);

private:
    bool Find(const char* text, int64_t from, int caseSensitive, int64_t* start, int64_t* end);

    std::unique_ptr<RegexProgram> m_program;  // null until a pattern compiled
    std::unique_ptr<RegexScratch> m_scratch;  // matching work space, reused between calls
    HString m_result;                         // Replace's output before it is assigned
};
