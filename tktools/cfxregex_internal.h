// What the three parts of the regular-expression engine share: parse (pattern -> syntax tree),
// build (tree -> automata -> matching tables) and match (the walk over a text). Only
// cfxregex_*.cc include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tktools/cfxregex.h"
#include "tktools/exceptions.h"

namespace regex_internal {

inline constexpr char kModule[] = "cfxregex";

// Source lines of the raising checks.
enum : int32_t {
    kLineTrailingBackslash = 127,
    kLineNotASet = 346,
    kLineRangeWithoutStart = 413,
    kLineRangeEnd = 417,
    kLineRangeBackwards = 452,
    kLineUnclosedSet = 467,
    kLineLabelAtEnd = 481,
    kLineUnclosedGroup = 726,
    kLineQuantifierWithoutAtom = 731,
    kLineMinimumTooLong = 753,
    kLineNegativeMinimum = 759,
    kLineRepetitionUnclosed = 774,
    kLineNegativeMaximum = 780,
    kLineMaximumBelowMinimum = 784,
    kLineMaximumTooLarge = 788,
    kLineTrailingText = 933,
    kLineBadNode = 1019,
};

// Size bounds. Repetitions multiply a pattern, and the subset construction can multiply it again,
// so a short pattern could otherwise ask for any amount of memory and time. A pattern beyond
// these bounds does not compile (reported like a repetition that is too large). The largest
// single repetitions the syntax allows, such as x{0,65535}, stay well inside them.
constexpr int kMaxNesting = 1000;                 // parentheses inside parentheses
constexpr size_t kMaxNodes = size_t(1) << 20;     // syntax tree nodes
constexpr size_t kMaxNfaStates = size_t(1) << 19;
constexpr size_t kMaxNfaEdges = size_t(1) << 21;
constexpr size_t kMaxDfaStates = size_t(1) << 17;
constexpr size_t kMaxDfaMembers = size_t(1) << 21;  // all member lists together
constexpr uint64_t kMaxBuildWork = uint64_t(1) << 23;
constexpr size_t kMaxTableEntries = size_t(1) << 22;

[[noreturn]] inline void SyntaxError(int32_t line, const void* at) {
    throw HRegexException(HToolsCode::kRegexSyntax, kModule, line, static_cast<const char*>(at));
}

// The byte sets of the class escapes and named classes.
struct ClassSet {
    uint32_t bits[8] = {};
};

struct RegexNode {
    uint32_t word;
    int32_t a;  // left child, only child, or label index of a leaf
    int32_t b;  // right child
};

inline uint32_t NodeKind(const RegexNode& n) { return n.word & 0xff; }

// The tree of a pattern into nodes and labels; the index of its root. A bad pattern raises
// HRegexException (HToolsCode::kRegexSyntax, with the line of the failed check and where it stood).
int32_t ParsePattern(const char* pattern, std::vector<RegexNode>& nodes, std::vector<RegexLabel>& labels);

}  // namespace regex_internal

// The compiled pattern: the deterministic automaton and, for each case mode, its byte classes and
// the table of fitting transitions per state and class.
struct RegexProgram {
    int32_t start = 0;
    int32_t states = 0;
    std::vector<uint8_t> accepting, lazy;
    std::vector<int32_t> trTarget;  // per transition: target state
    std::vector<uint8_t> trKind;    // per transition: label kind (1, 2 consume a byte)

    // Table entry per (state, class): >= 0 the one transition's target (it consumes the byte and
    // nothing else fits); -1 nothing fits; <= -2 an entry list at pool[-(v + 2)]: count, whether
    // any is zero-width, then the transitions in list order that consume this class or are
    // zero-width (tested at the position).
    struct Mode {
        uint16_t cls[256] = {};  // the NUL that ends a text maps to class `classes`, the end
        int32_t classes = 0;
        std::vector<int32_t> table;
        std::vector<uint32_t> pool;
        bool startable[256] = {};
    } modes[2];
};
