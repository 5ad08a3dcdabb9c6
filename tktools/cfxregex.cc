// The regular-expression engine: pattern -> syntax tree -> automaton with empty moves ->
// deterministic automaton (each distinct label one input symbol) -> matching tables; and the walk
// that matches texts with it.
#include "tktools/cfxregex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "tktools/exceptions.h"

namespace {

const char kModule[] = "cfxregex";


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

[[noreturn]] void SyntaxError(int32_t line, const void* at) {
    throw HRegexException(HToolsCode::kRegexSyntax, kModule, line, static_cast<const char*>(at));
}

bool IsWordByte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
uint8_t OtherCase(uint8_t c) { return uint8_t(c ^ 0x20); }

void AddRangeBits(uint32_t bits[8], int from, int to) {
    for (int c = from; c <= to; ++c) bits[c >> 5] |= 1u << (c & 31);
}

// The byte sets of the class escapes and named classes.
struct ClassSet {
    uint32_t bits[8] = {};
};

ClassSet MakeClass(const char* name) {
    ClassSet s;
    auto range = [&](int a, int b) { AddRangeBits(s.bits, a, b); };
    std::string n(name);
    if (n == "alnum") { range('a', 'z'); range('A', 'Z'); range('0', '9'); }
    else if (n == "alpha") { range('a', 'z'); range('A', 'Z'); }
    else if (n == "ascii") range(0, 127);
    else if (n == "blank") { range('\t', '\t'); range(' ', ' '); }
    else if (n == "cntrl") { range(0, 31); range(127, 127); }
    else if (n == "digit") range('0', '9');
    else if (n == "graph") range(33, 126);
    else if (n == "lower") range('a', 'z');
    else if (n == "print") range(32, 126);
    else if (n == "punct") { range(33, 47); range(58, 64); range(91, 96); range(123, 126); }
    else if (n == "space") { range(9, 13); range(' ', ' '); }
    else if (n == "upper") range('A', 'Z');
    else if (n == "xdigit") { range('0', '9'); range('A', 'F'); range('a', 'f'); }
    else if (n == "word") { range('a', 'z'); range('A', 'Z'); range('0', '9'); range('_', '_'); }
    else if (n == "s") { range('\t', '\r'); range(' ', ' '); }  // \s: tab, LF, VT, FF, CR, space
    return s;
}

const char* const kClassNames[] = {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
                                   "lower", "print", "punct", "space", "upper", "xdigit", "word"};

// "[:name:]" at p: its length and set, or 0 when p starts no such class.
size_t NamedClassAt(const uint8_t* p, ClassSet* out) {
    if (p[0] != '[' || p[1] != ':') return 0;
    for (const char* name : kClassNames) {
        size_t len = std::strlen(name);
        if (std::strncmp(reinterpret_cast<const char*>(p + 2), name, len) == 0 && p[2 + len] == ':' && p[3 + len] == ']') {
            *out = MakeClass(name);
            return len + 4;
        }
    }
    return 0;
}

struct RegexNode {
    uint32_t word;
    int32_t a;  // left child, only child, or label index of a leaf
    int32_t b;  // right child
};

uint32_t NodeKind(const RegexNode& n) { return n.word & 0xff; }

// ---------------------------------------------------------------------------------------------
// Parsing: recursive descent over the pattern into a tree. A repeated atom is referenced by every
// node that repeats it instead of being copied; the automaton construction expands it, so the
// automaton is the same as from separate copies.

class Parser {
public:
    Parser(const char* pattern, std::vector<RegexNode>& nodes, std::vector<RegexLabel>& labels)
        : m_p(reinterpret_cast<const uint8_t*>(pattern)), m_nodes(nodes), m_labels(labels) {}

    int32_t Parse() {
        int32_t root = Expression();
        if (*m_p) SyntaxError(kLineTrailingText, m_p);
        return root;
    }

private:
    int32_t NewNode(uint32_t kind, int32_t a = -1, int32_t b = -1) {
        if (m_nodes.size() >= kMaxNodes) SyntaxError(kLineMaximumTooLarge, m_p);
        m_nodes.push_back({kind, a, b});
        return int32_t(m_nodes.size() - 1);
    }

    int32_t Leaf(const RegexLabel& label) {
        m_labels.push_back(label);
        return NewNode(kNodeLeaf, int32_t(m_labels.size() - 1));
    }

    int32_t Expression() {
        int32_t left = Branch();
        while (*m_p == '|') {
            ++m_p;
            int32_t right = Branch();
            left = NewNode(kNodeAlternation, left, right);
        }
        return left;
    }

    int32_t Branch() {
        if (*m_p == 0 || *m_p == ')' || *m_p == '|') return NewNode(kNodeEmpty);
        int32_t left = Factor();
        while (*m_p && *m_p != '|' && *m_p != ')') {
            int32_t right = Factor();
            left = NewNode(kNodeConcatenation, left, right);
        }
        return left;
    }

    int32_t Factor() {
        int32_t x = Atom();
        switch (*m_p) {
        case '*': ++m_p; x = NewNode(kNodeClosure, x); break;
        case '+': ++m_p; x = NewNode(kNodeConcatenation, x, NewNode(kNodeClosure, x)); break;
        case '?': ++m_p; x = NewNode(kNodeAlternation, NewNode(kNodeEmpty), x); break;
        case '{': x = Repetition(x); break;
        default: return x;
        }
        if (*m_p == '?') {
            ++m_p;
            Mark(x, kNodeLazy, kNodeLazy);
        }
        return x;
    }

    int32_t Atom() {
        uint8_t c = *m_p;
        if (c == 0) SyntaxError(kLineLabelAtEnd, m_p);
        if (c == '(') {
            if (++m_depth > kMaxNesting) SyntaxError(kLineMaximumTooLarge, m_p);
            ++m_p;
            int32_t x = Expression();
            if (*m_p != ')') SyntaxError(kLineUnclosedGroup, m_p);
            ++m_p;
            --m_depth;
            uint32_t number = m_groups < 256 ? m_groups : 0;
            ++m_groups;
            Mark(x, kNodeGrouped, kNodeGrouped | number << 24);
            return x;
        }
        if (c == '*' || c == '+' || c == '?' || c == '{' || c == '}')
            SyntaxError(kLineQuantifierWithoutAtom, m_p);
        return Leaf(Label());
    }

    // Sets `flags` on every node of the subtree that does not carry `test` yet. A node that
    // carries it got it together with its whole subtree, so the walk stops there.
    void Mark(int32_t root, uint32_t test, uint32_t flags) {
        std::vector<int32_t> stack{root};
        while (!stack.empty()) {
            RegexNode& n = m_nodes[stack.back()];
            stack.pop_back();
            if (n.word & test) continue;
            n.word |= flags;
            uint32_t kind = NodeKind(n);
            if (kind == kNodeAlternation || kind == kNodeConcatenation) {
                stack.push_back(n.a);
                stack.push_back(n.b);
            } else if (kind == kNodeClosure) {
                stack.push_back(n.a);
            }
        }
    }

    RegexLabel Label() {
        RegexLabel label;
        switch (*m_p) {
        case '^': ++m_p; label.kind = kLabelLineStart; return label;
        case '$': ++m_p; label.kind = kLabelLineEnd; return label;
        case '.':
            ++m_p;
            label.kind = kLabelSet;
            AddRangeBits(label.bits, 0, 255);
            label.bits['\n' >> 5] &= ~(1u << ('\n' & 31));
            return label;
        case '[': return Set();
        case '\\': return Escape();
        default: label.AddByte(*m_p++); return label;
        }
    }

    // A zero-width label of kinds 5-8 carries the word set.
    static RegexLabel WordLabel(RegexLabelKind kind) {
        RegexLabel label;
        label.kind = kind;
        std::memcpy(label.bits, MakeClass("word").bits, sizeof label.bits);
        return label;
    }

    // The class escapes d, s, w and their complements; false for any other letter.
    static bool ClassEscape(uint8_t c, ClassSet* out) {
        const char* name = nullptr;
        switch (c | 0x20) {
        case 'd': name = "digit"; break;
        case 's': name = "s"; break;
        case 'w': name = "word"; break;
        default: return false;
        }
        if (c != 'd' && c != 'D' && c != 's' && c != 'S' && c != 'w' && c != 'W') return false;
        *out = MakeClass(name);
        if (c >= 'A' && c <= 'Z')
            for (auto& w : out->bits) w = ~w;
        return true;
    }

    // \xHH: exactly two characters are taken; the value is that of their leading hex digits.
    uint8_t HexEscape(const uint8_t* backslash) {
        // m_p is at 'x'
        if (m_p[1] == 0 || m_p[2] == 0) SyntaxError(kLineTrailingBackslash, backslash);
        int value = 0;
        for (int i = 1; i <= 2; ++i) {
            uint8_t h = m_p[i];
            int d = h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
            if (d < 0) break;
            value = value * 16 + d;
        }
        m_p += 3;
        return uint8_t(value);
    }

    // \o, \oo, \ooo: the low 8 bits of the octal value.
    uint8_t OctalEscape() {
        int value = 0;
        for (int i = 0; i < 3 && *m_p >= '0' && *m_p <= '7'; ++i) value = value * 8 + (*m_p++ - '0');
        return uint8_t(value);
    }

    // A byte escape (m_p on the letter after the backslash): the control letters, hex and octal.
    bool ByteEscape(const uint8_t* backslash, uint8_t* out) {
        switch (*m_p) {
        case 'a': *out = 7; break;
        case 'e': *out = 27; break;
        case 'f': *out = 12; break;
        case 'n': *out = 10; break;
        case 'r': *out = 13; break;
        case 't': *out = 9; break;
        case 'v': *out = 11; break;
        case 'x': *out = HexEscape(backslash); return true;
        default:
            if (*m_p >= '0' && *m_p <= '7') {
                *out = OctalEscape();
                return true;
            }
            return false;
        }
        ++m_p;
        return true;
    }

    RegexLabel Escape() {
        const uint8_t* backslash = m_p++;
        uint8_t c = *m_p;
        if (c == 0) SyntaxError(kLineTrailingBackslash, backslash);
        RegexLabel label;
        ClassSet cls;
        if (ClassEscape(c, &cls)) {
            ++m_p;
            label.kind = kLabelSet;
            std::memcpy(label.bits, cls.bits, sizeof label.bits);
            return label;
        }
        uint8_t byte;
        if (ByteEscape(backslash, &byte)) {
            label.AddByte(byte);
            return label;
        }
        ++m_p;
        switch (c) {
        case 'b': return WordLabel(kLabelWordBoundary);
        case 'B': return WordLabel(kLabelNotWordBoundary);
        case '<': case 'm': return WordLabel(kLabelWordStart);
        case '>': case 'M': return WordLabel(kLabelWordEnd);
        case 'A': label.kind = kLabelTextStart; return label;
        case 'Z': label.kind = kLabelTextEnd; return label;
        default: label.AddByte(c); return label;
        }
    }

    RegexLabel Set() {
        if (*m_p != '[') SyntaxError(kLineNotASet, m_p);
        RegexLabel label;
        ClassSet cls;
        if (size_t len = NamedClassAt(m_p, &cls)) {
            m_p += len;
            label.AddSet(cls.bits);
            return label;
        }
        ++m_p;
        bool negate = false;
        if (*m_p == '^') {
            negate = true;
            ++m_p;
        }
        for (bool first = true;; first = false) {
            uint8_t c = *m_p;
            if (c == 0) SyntaxError(kLineUnclosedSet, m_p);
            if (c == ']' && !first) {
                ++m_p;
                break;
            }
            if (size_t len = NamedClassAt(m_p, &cls)) {
                m_p += len;
                label.AddSet(cls.bits);
                continue;
            }
            if (c == '-' && !first && m_p[1] != ']') SyntaxError(kLineRangeWithoutStart, m_p);
            uint8_t byte = c;
            if (c == '\\') {
                const uint8_t* backslash = m_p++;
                uint8_t e = *m_p;
                if (e == 0) SyntaxError(kLineTrailingBackslash, backslash);
                if (ClassEscape(e, &cls)) {
                    ++m_p;
                    label.AddSet(cls.bits);
                    continue;
                }
                if (!ByteEscape(backslash, &byte)) {
                    byte = e;
                    ++m_p;
                }
            } else {
                ++m_p;
            }
            if (*m_p == '-' && m_p[1] != ']') {
                ++m_p;
                uint8_t end = *m_p;
                if (end == 0 || end == '[') SyntaxError(kLineRangeEnd, m_p);
                if (end == '\\') {
                    // Only hex and octal escapes are read here; any other escaped byte is itself.
                    const uint8_t* backslash = m_p++;
                    uint8_t e = *m_p;
                    if (e == 0) SyntaxError(kLineTrailingBackslash, backslash);
                    if (e == 'x') end = HexEscape(backslash);
                    else if (e >= '0' && e <= '7') end = OctalEscape();
                    else { end = e; ++m_p; }
                } else {
                    ++m_p;
                }
                if (end < byte) SyntaxError(kLineRangeBackwards, m_p - 1);
                label.AddRange(byte, end);
            } else {
                label.AddByte(byte);
            }
        }
        if (negate) label.Complement();
        return label;
    }

    // x{n}, x{n,}, x{n,m}, x{,m}, x{,}
    int32_t Repetition(int32_t x) {
        const uint8_t* brace = m_p++;
        int64_t min = 0, max = -1;
        const uint8_t* text = m_p;
        while (*m_p && *m_p != ',' && *m_p != '}') ++m_p;
        if (!Count(text, m_p, &min)) SyntaxError(kLineMinimumTooLong, text);
        if (min < 0) SyntaxError(kLineNegativeMinimum, text);
        bool comma = *m_p == ',';
        if (comma) {
            text = ++m_p;
            while (*m_p && *m_p != '}') ++m_p;
            if (*m_p != '}' || !Count(text, m_p, &max)) SyntaxError(kLineRepetitionUnclosed, text);
            if (text != m_p) {
                if (max < 0) SyntaxError(kLineNegativeMaximum, text);
                if (max < min) SyntaxError(kLineMaximumBelowMinimum, text);
                if (max >= 65536) SyntaxError(kLineMaximumTooLarge, text);
            } else {
                max = -1;
            }
        } else if (*m_p != '}') {
            SyntaxError(kLineRepetitionUnclosed, m_p);
        } else {
            max = min;
        }
        ++m_p;
        if (min > int64_t(kMaxNodes)) SyntaxError(kLineMaximumTooLarge, brace);

        if (comma && max < 0) {  // {n,}
            if (min == 0) return NewNode(kNodeClosure, x);
            return NewNode(kNodeConcatenation, Copies(x, min), NewNode(kNodeClosure, x));
        }
        if (min == 0) return Optional(x, max <= 1 ? 1 : max);  // {0}, {0,0}, {0,1} act as x?
        if (max == min) return Copies(x, min);
        return NewNode(kNodeConcatenation, Copies(x, min), Optional(x, max - min));
    }

    // A count of at most 10 characters: an optional minus and decimal digits; empty is 0.
    static bool Count(const uint8_t* from, const uint8_t* to, int64_t* out) {
        if (to - from > 10) return false;
        if (from == to) {
            *out = 0;
            return true;
        }
        bool negative = *from == '-';
        if (negative) ++from;
        if (from == to) return false;
        int64_t v = 0;
        for (; from < to; ++from) {
            if (*from < '0' || *from > '9') return false;
            v = v * 10 + (*from - '0');
        }
        *out = negative ? -v : v;
        return true;
    }

    int32_t Copies(int32_t x, int64_t n) {
        int32_t chain = x;
        for (int64_t i = 1; i < n; ++i) chain = NewNode(kNodeConcatenation, chain, x);
        return chain;
    }

    // alternation (empty, concatenation (x, alternation (empty, ... alternation (empty, x))))
    int32_t Optional(int32_t x, int64_t n) {
        int32_t chain = NewNode(kNodeAlternation, NewNode(kNodeEmpty), x);
        for (int64_t i = 1; i < n; ++i)
            chain = NewNode(kNodeAlternation, NewNode(kNodeEmpty), NewNode(kNodeConcatenation, x, chain));
        return chain;
    }

    const uint8_t* m_p;
    std::vector<RegexNode>& m_nodes;
    std::vector<RegexLabel>& m_labels;
    uint32_t m_groups = 0;
    int m_depth = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void RegexLabel::AddByte(uint8_t b) {
    if (kind == kLabelNone) {
        kind = kLabelByte;
        byte = b;
        return;
    }
    if (kind == kLabelByte) {
        kind = kLabelSet;
        Set(byte);
    }
    Set(b);
}

void RegexLabel::AddRange(uint8_t from, uint8_t to) {
    if (kind == kLabelByte) Set(byte);
    kind = kLabelSet;
    AddRangeBits(bits, from, to);
}

void RegexLabel::AddSet(const uint32_t other[8]) {
    if (kind == kLabelByte) Set(byte);
    kind = kLabelSet;
    for (int i = 0; i < 8; ++i) bits[i] |= other[i];
}

void RegexLabel::Complement() {
    if (kind == kLabelByte) Set(byte);
    kind = kLabelSet;
    negated = !negated;
    for (auto& w : bits) w = ~w;
}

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

namespace {

// ---------------------------------------------------------------------------------------------
// Automaton construction.

class Builder {
public:
    Builder(const char* pattern, RegexProgram& out) : m_pattern(pattern), m_out(out) {}

    void Build() {
        std::vector<RegexNode> nodes;
        std::vector<RegexLabel> labels;
        int32_t root = Parser(m_pattern, nodes, labels).Parse();
        BuildNfa(nodes, labels, root);
        nodes = {};
        labels = {};
        BuildDfa();
        for (int mode = 0; mode < 2; ++mode) BuildTables(mode, m_out.modes[mode]);
    }

private:
    struct Edge {
        int32_t from, symbol, to;  // symbol -1: empty move
    };

    [[noreturn]] void TooLarge() { SyntaxError(kLineMaximumTooLarge, m_pattern); }

    int32_t NewState(uint32_t flags) {
        if (m_flags.size() >= kMaxNfaStates) TooLarge();
        m_flags.push_back(flags);
        return int32_t(m_flags.size() - 1);
    }

    void AddEdge(int32_t from, int32_t symbol, int32_t to) {
        if (m_edges.size() >= kMaxNfaEdges) TooLarge();
        m_edges.push_back({from, symbol, to});
    }

    // One input symbol per distinct byte or byte set; every zero-width label is a symbol of its own.
    int32_t Symbol(const RegexLabel& label) {
        if (label.kind == kLabelByte) {
            if (m_byteSymbol[label.byte] < 0) {
                m_byteSymbol[label.byte] = int32_t(m_symbols.size());
                m_symbols.push_back(label);
            }
            return m_byteSymbol[label.byte];
        }
        if (label.kind == kLabelSet) {
            std::string key(reinterpret_cast<const char*>(label.bits), sizeof label.bits);
            key += char(label.negated);
            auto it = m_setSymbol.find(key);
            if (it != m_setSymbol.end()) return it->second;
            int32_t id = int32_t(m_symbols.size());
            m_setSymbol.emplace(std::move(key), id);
            m_symbols.push_back(label);
            return id;
        }
        m_symbols.push_back(label);
        return int32_t(m_symbols.size() - 1);
    }

    // Builds the tree between states 0 (start) and 1 (accepting), in the order a recursive
    // construction would, with an explicit stack (trees can be far deeper than the call stack).
    void BuildNfa(const std::vector<RegexNode>& nodes, const std::vector<RegexLabel>& labels, int32_t root) {
        std::fill(std::begin(m_byteSymbol), std::end(m_byteSymbol), -1);
        NewState(0);
        NewState(0);
        struct Work {
            int32_t node;  // -1: just add the edge entry -> exit as an empty move
            int32_t entry, exit;
        };
        std::vector<Work> stack{{root, 0, 1}};
        while (!stack.empty()) {
            Work w = stack.back();
            stack.pop_back();
            if (w.node < 0) {
                AddEdge(w.entry, -1, w.exit);
                continue;
            }
            const RegexNode& n = nodes[w.node];
            uint32_t flags = n.word & 0xffffff00;
            m_flags[w.entry] |= flags;
            switch (NodeKind(n)) {
            case kNodeEmpty:
                AddEdge(w.entry, -1, w.exit);
                break;
            case kNodeLeaf:
                AddEdge(w.entry, Symbol(labels[n.a]), w.exit);
                break;
            case kNodeAlternation:
                stack.push_back({n.b, w.entry, w.exit});
                stack.push_back({n.a, w.entry, w.exit});
                break;
            case kNodeConcatenation: {
                int32_t mid = NewState(flags);
                stack.push_back({n.b, mid, w.exit});
                stack.push_back({n.a, w.entry, mid});
                break;
            }
            case kNodeClosure: {
                int32_t d = NewState(flags);
                int32_t c = NewState(flags);
                AddEdge(w.entry, -1, d);
                stack.push_back({-1, d, w.exit});
                stack.push_back({-1, c, d});
                stack.push_back({n.a, d, c});
                break;
            }
            default:
                throw HRegexException(HToolsCode::kRegexInternal, kModule, kLineBadNode, m_pattern);
            }
        }
        // Edges per state in list order: a new edge goes to the front of its state's list.
        size_t count = m_flags.size();
        m_edgeBegin.assign(count + 1, 0);
        for (auto& e : m_edges) ++m_edgeBegin[e.from + 1];
        for (size_t i = 0; i < count; ++i) m_edgeBegin[i + 1] += m_edgeBegin[i];
        m_edgeList.resize(m_edges.size());
        std::vector<uint32_t> fill(m_edgeBegin.begin(), m_edgeBegin.end() - 1);
        for (size_t i = m_edges.size(); i-- > 0;) m_edgeList[fill[m_edges[i].from]++] = m_edges[i];
        m_edges = {};
    }

    void Spend(uint64_t work) {
        m_work += work;
        if (m_work > kMaxBuildWork) TooLarge();
    }

    // The set of the given states and everything reachable from them by empty moves, sorted.
    void Closure(std::vector<int32_t>& set) {
        ++m_stamp;
        std::vector<int32_t>& stack = m_closureStack;
        stack.clear();
        for (int32_t s : set)
            if (m_seen[s] != m_stamp) {
                m_seen[s] = m_stamp;
                stack.push_back(s);
            }
        set.clear();
        while (!stack.empty()) {
            int32_t s = stack.back();
            stack.pop_back();
            set.push_back(s);
            for (uint32_t i = m_edgeBegin[s]; i < m_edgeBegin[s + 1]; ++i) {
                const Edge& e = m_edgeList[i];
                if (e.symbol < 0 && m_seen[e.to] != m_stamp) {
                    m_seen[e.to] = m_stamp;
                    stack.push_back(e.to);
                }
            }
            Spend(1 + m_edgeBegin[s + 1] - m_edgeBegin[s]);
        }
        std::sort(set.begin(), set.end());
        Spend(set.size());
    }

    static uint64_t HashSet(const std::vector<int32_t>& set) {
        uint64_t h = 1469598103934665603ull;
        for (int32_t s : set) h = (h ^ uint32_t(s)) * 1099511628211ull;
        return h;
    }

    int32_t FindOrAdd(const std::vector<int32_t>& set) {
        uint64_t h = HashSet(set);
        auto range = m_stateByHash.equal_range(h);
        for (auto it = range.first; it != range.second; ++it) {
            const auto& st = m_dfa[it->second];
            if (st.count == set.size() &&
                std::equal(set.begin(), set.end(), m_members.begin() + st.offset))
                return it->second;
        }
        if (m_dfa.size() >= kMaxDfaStates || m_members.size() + set.size() > kMaxDfaMembers) TooLarge();
        int32_t id = int32_t(m_dfa.size());
        m_dfa.push_back({uint32_t(m_members.size()), uint32_t(set.size())});
        m_members.insert(m_members.end(), set.begin(), set.end());
        m_stateByHash.emplace(h, id);
        return id;
    }

    // Subset construction; every state's transitions are in the order in which their labels are
    // first met over the members in increasing number, each member's edges in list order.
    void BuildDfa() {
        m_seen.assign(m_flags.size(), 0);
        std::vector<int32_t> set{0};
        Closure(set);
        m_out.start = FindOrAdd(set);
        std::vector<int32_t> groupOf(m_symbols.size(), -1);
        std::vector<int32_t> groupSymbols;
        std::vector<std::vector<int32_t>> groupTargets;
        std::vector<std::pair<int32_t, int32_t>> transitions;  // symbol, target state
        std::vector<uint32_t> trBegin{0};
        for (size_t current = 0; current < m_dfa.size(); ++current) {
            groupSymbols.clear();
            uint32_t offset = m_dfa[current].offset, count = m_dfa[current].count;
            bool accepting = false, lazy = false;
            for (uint32_t k = 0; k < count; ++k) {
                int32_t member = m_members[offset + k];
                if (member == 1) accepting = true;
                if (m_flags[member] & kNodeLazy) lazy = true;
                Spend(1 + m_edgeBegin[member + 1] - m_edgeBegin[member]);
                for (uint32_t i = m_edgeBegin[member]; i < m_edgeBegin[member + 1]; ++i) {
                    const Edge& e = m_edgeList[i];
                    if (e.symbol < 0) continue;
                    int32_t& g = groupOf[e.symbol];
                    if (g < 0) {
                        g = int32_t(groupSymbols.size());
                        groupSymbols.push_back(e.symbol);
                        if (groupTargets.size() < groupSymbols.size()) groupTargets.emplace_back();
                        groupTargets[g].clear();
                    }
                    groupTargets[g].push_back(e.to);
                }
            }
            m_out.accepting.push_back(accepting);
            m_out.lazy.push_back(lazy);
            // The newest group is first in the group list, so its target state is made first.
            size_t before = transitions.size();
            for (size_t g = groupSymbols.size(); g-- > 0;) {
                set.swap(groupTargets[g]);
                Closure(set);
                transitions.push_back({groupSymbols[g], FindOrAdd(set)});
                groupOf[groupSymbols[g]] = -1;
            }
            std::reverse(transitions.begin() + before, transitions.end());
            trBegin.push_back(uint32_t(transitions.size()));
        }
        m_out.states = int32_t(m_dfa.size());
        m_trBegin = std::move(trBegin);
        m_trSymbol.reserve(transitions.size());
        for (auto& t : transitions) {
            m_trSymbol.push_back(t.first);
            m_out.trTarget.push_back(t.second);
            m_out.trKind.push_back(m_symbols[t.first].kind);
        }
        m_members = {};
        m_stateByHash = {};
        m_edgeList = {};
        m_edgeBegin = {};
        m_seen = {};
    }

    // The bytes a consuming symbol accepts: with mode 0 (case-insensitive) an ASCII letter also
    // accepts its other case; other bytes always compare exactly. A [^...] set folds its members
    // before the complement, so that [^a-z] refuses letters of either case instead of taking them
    // all.
    static ClassSet Effective(const RegexLabel& label, int mode) {
        ClassSet s;
        if (label.kind == kLabelByte) s.bits[label.byte >> 5] |= 1u << (label.byte & 31);
        else std::memcpy(s.bits, label.bits, sizeof s.bits);
        if (mode == 0) {
            if (label.negated)
                for (auto& w : s.bits) w = ~w;
            for (int c = 0; c < 128; ++c)
                if (IsAsciiLetter(uint8_t(c)) && (s.bits[c >> 5] >> (c & 31) & 1)) {
                    uint8_t o = OtherCase(uint8_t(c));
                    s.bits[o >> 5] |= 1u << (o & 31);
                }
            if (label.negated)
                for (auto& w : s.bits) w = ~w;
        }
        return s;
    }

    void BuildTables(int modeIndex, RegexProgram::Mode& mode) {
        // Byte classes: bytes that every symbol accepts or refuses alike.
        std::vector<ClassSet> effective(m_symbols.size());
        std::unordered_map<std::string, int> distinct;
        uint8_t cls[256] = {};
        int classes = 1;
        for (size_t i = 0; i < m_symbols.size(); ++i) {
            if (m_symbols[i].kind != kLabelByte && m_symbols[i].kind != kLabelSet) continue;
            effective[i] = Effective(m_symbols[i], modeIndex);
            std::string key(reinterpret_cast<const char*>(effective[i].bits), sizeof effective[i].bits);
            if (!distinct.emplace(std::move(key), 0).second) continue;
            Spend(256);
            int16_t remap[512];
            std::fill(std::begin(remap), std::end(remap), -1);
            int next = 0;
            for (int c = 0; c < 256; ++c) {
                int k = cls[c] * 2 + int(effective[i].bits[c >> 5] >> (c & 31) & 1);
                if (remap[k] < 0) remap[k] = int16_t(next++);
                cls[c] = uint8_t(remap[k]);
            }
            classes = next;
        }
        for (int c = 0; c < 256; ++c) mode.cls[c] = cls[c];
        mode.cls[0] = uint16_t(classes);
        mode.classes = classes;
        int stride = classes + 1;
        if (size_t(m_out.states) * size_t(stride) > kMaxTableEntries) TooLarge();
        int representative[257];
        for (int c = 255; c >= 0; --c) representative[cls[c]] = c;

        mode.table.assign(size_t(m_out.states) * stride, -1);
        mode.pool.clear();
        std::unordered_map<std::string, int32_t> lists;
        std::vector<uint32_t> entries;
        for (int32_t s = 0; s < m_out.states; ++s) {
            Spend(uint64_t(stride) * (1 + m_trBegin[s + 1] - m_trBegin[s]));
            for (int k = 0; k < stride; ++k) {
                entries.clear();
                bool zeroWidth = false;
                for (uint32_t t = m_trBegin[s]; t < m_trBegin[s + 1]; ++t) {
                    uint8_t kind = m_out.trKind[t];
                    if (kind == kLabelByte || kind == kLabelSet) {
                        if (k == classes) continue;  // nothing is consumed at the end of the text
                        int c = representative[k];
                        if (!(effective[m_trSymbol[t]].bits[c >> 5] >> (c & 31) & 1)) continue;
                    } else {
                        zeroWidth = true;
                    }
                    entries.push_back(t);
                }
                int32_t& v = mode.table[size_t(s) * stride + k];
                if (entries.empty()) continue;
                if (entries.size() == 1 && !zeroWidth) {
                    v = m_out.trTarget[entries[0]];
                    continue;
                }
                std::string key(reinterpret_cast<const char*>(entries.data()), entries.size() * 4);
                auto it = lists.find(key);
                if (it == lists.end()) {
                    int32_t at = int32_t(mode.pool.size());
                    mode.pool.push_back(uint32_t(entries.size()));
                    mode.pool.push_back(zeroWidth);
                    mode.pool.insert(mode.pool.end(), entries.begin(), entries.end());
                    it = lists.emplace(std::move(key), at).first;
                }
                v = -(it->second + 2);
            }
        }
        const int32_t* startRow = &mode.table[size_t(m_out.start) * stride];
        for (int c = 0; c < 256; ++c)
            mode.startable[c] = m_out.accepting[m_out.start] || startRow[cls[c]] != -1;
    }

    const char* m_pattern;
    RegexProgram& m_out;

    std::vector<uint32_t> m_flags;  // per automaton state
    std::vector<Edge> m_edges;      // in the order they were made
    std::vector<uint32_t> m_edgeBegin;
    std::vector<Edge> m_edgeList;   // per state, newest first
    std::vector<RegexLabel> m_symbols;
    int32_t m_byteSymbol[256];
    std::unordered_map<std::string, int32_t> m_setSymbol;

    // A deterministic state's set of automaton states, a slice of m_members; its accepting and
    // lazy flags and its transitions go straight into the program's tables.
    struct RegexState {
        uint32_t offset, count;
    };
    std::vector<RegexState> m_dfa;
    std::vector<int32_t> m_members;
    std::unordered_multimap<uint64_t, int32_t> m_stateByHash;
    std::vector<uint32_t> m_seen;
    uint32_t m_stamp = 0;
    std::vector<int32_t> m_closureStack;
    std::vector<uint32_t> m_trBegin;
    std::vector<int32_t> m_trSymbol;
    uint64_t m_work = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Matching.
//
// The walk from a start position follows the automaton; where several transitions fit, it
// explores them and keeps the farthest end (the nearest inside a lazy part). Its result depends
// only on the (state, position) pair it starts from, so results are remembered per pair for the
// whole Search, SearchFrom or ReplaceAll call: every exploration is worked out once, and a text of
// n bytes costs at most about states x (n + 1) pair visits however the pattern branches, instead
// of the exponential time of plain backtracking. Nested explorations live on an explicit stack, so
// no depth limit is needed and no exploration is ever cut short.
//
// What is remembered: the pair every exploration starts from, every pair where more than one
// transition or a zero-width one may fit, the pair after a branch, and on straight stretches one
// position in kStride, so a walk that joins a path already worked out re-walks at most kStride
// bytes of it. Results are kept one word per pair in pages of positions (released once the
// search has moved past them), or in a hash table for patterns of very many states and for walks
// whose pages would take too much memory. The text's end is its NUL, found by the walk itself:
// a search never measures the whole text, so callers that step through the matches with
// SearchFrom pay for what they read. A zero-width step back to a pair still being worked out (a
// quantified anchor such as (^)*) ends that path.

namespace {

constexpr int64_t kStride = 16;
constexpr int64_t kPagePositions = 64;     // positions per page of the dense form
constexpr int64_t kMaxDenseStates = 2048;  // beyond that, results go to a hash table
// A page holds a word for every state at each of its positions. Where a walk records only a few
// of them (a pattern of many states walked straight through a long text), pages cost states x 8
// bytes per byte of text for little. Past this many bytes of live pages, a search whose pages
// have fewer than one word in kSparsePages recorded moves what it has into the hash table, which
// grows only with what is recorded (a slot costs about eight words with its share of free ones).
// Walks that record most pairs keep the pages, the more compact form for them.
constexpr size_t kMaxDenseBytes = size_t(32) << 20;
constexpr size_t kSparsePages = 64;
constexpr size_t kSpareBytes = size_t(4) << 20;  // pages kept for reuse, between calls too
constexpr size_t kMemoMinSlots = size_t(1) << 10;
constexpr size_t kMemoKeepSlots = size_t(1) << 16;  // kept between calls

enum : uint8_t { kPending = 0, kPreferOwn = 1, kPreferBest = 2 };

// What a walk entering a pair returns, given the best end found before it (b, -1 for none):
// kPreferOwn: w when w >= 0, else b; kPreferBest: b when b >= 0, else w. A pair that leads
// nowhere is kPreferOwn with w = -1.
struct MemoSlot {
    uint64_t key;
    int64_t w;
    uint32_t generation;
    uint8_t kind;
};

int64_t Apply(uint8_t kind, int64_t w, int64_t best) {
    if (kind == kPreferOwn) return w >= 0 ? w : best;
    return best >= 0 ? best : w;
}

}  // namespace

struct RegexScratch {
    struct Frame {
        int32_t state;
        int32_t cand;         // candidate transition at a branch
        int32_t listAt;       // pool offset of the branch's entry list, -1 when not branching
        uint32_t pairBase;    // first pair this frame recorded
        uint32_t acceptMark;  // pairs below this were recorded before the last accepting state
        uint32_t next, cur;   // entry indexes in the branch list
        int64_t pos, best, explored;
        uint8_t waiting;      // 0, 1 for the candidate's exploration, 2 for a further one's
        bool candExplored;
        bool forceRecord;
        bool afterBranch;     // just followed the last candidate of a branch
    };

    std::vector<MemoSlot> slots;
    uint32_t generation = 0;
    size_t used = 0;
    int shift = 64;
    std::vector<Frame> frames;
    std::vector<uint64_t> pairs;
    // Dense form, for patterns of up to kMaxDenseStates states: per page of kPagePositions
    // positions one word per pair, 0 unknown, else (w + 1) << 2 | kind (kind 3 while being worked
    // out). Pages are numbered from the page of the first start position; pages the search has
    // passed are handed back to `spare`.
    std::vector<std::vector<uint64_t>> pages;
    std::vector<std::vector<uint64_t>> spare;
    int64_t basePage = 0;
    size_t freed = 0;      // pages below this index were handed back
    size_t livePages = 0;  // pages holding words now
    size_t liveRecorded = 0;            // words set in those pages
    std::vector<uint32_t> pageRecorded;  // words set, per page
    int64_t states = 1;
    bool dense = false;

    void Begin(int64_t stateCount, int64_t from) {
        states = stateCount;
        dense = stateCount <= kMaxDenseStates;
        basePage = from / kPagePositions;
        freed = 0;
        livePages = liveRecorded = 0;
        pageRecorded.clear();
        if (!dense) StartTable();
    }

    // An empty hash table for this call.
    void StartTable() {
        if (slots.empty() || ++generation == 0) {
            slots.assign(kMemoMinSlots, MemoSlot{0, 0, 0, 0});
            generation = 1;
            shift = 64 - 10;
        }
        used = 0;
    }

    void End() {
        if (slots.size() > kMemoKeepSlots) slots = {};
        if (frames.capacity() > kMemoKeepSlots) frames = {};
        if (pairs.capacity() > kMemoKeepSlots) pairs = {};
        for (auto& page : pages) HandBack(page);
        pages.clear();
        livePages = liveRecorded = 0;
        pageRecorded.clear();
    }

    size_t PageWords() const { return size_t(states) * kPagePositions; }

    void HandBack(std::vector<uint64_t>& page) {
        if (page.empty()) return;
        if ((spare.size() + 1) * page.size() * sizeof(uint64_t) <= kSpareBytes) spare.push_back(std::move(page));
        page = {};
    }

    // Moves every remembered pair from the pages into the hash table, for the rest of this call.
    void SpillToTable(int64_t live) {
        dense = false;
        StartTable();
        for (size_t i = freed; i < pages.size(); ++i) {
            const std::vector<uint64_t>& words = pages[i];
            for (size_t k = 0; k < words.size(); ++k) {
                uint64_t word = words[k];
                if (!word) continue;
                uint64_t pos = uint64_t(basePage + int64_t(i)) * kPagePositions + k / uint64_t(states);
                uint8_t kind = (word & 3) == 3 ? uint8_t(kPending) : uint8_t(word & 3);
                Put(pos * uint64_t(states) + k % uint64_t(states), kind, int64_t(word >> 2) - 1, live);
            }
        }
        for (auto& page : pages) HandBack(page);
        pages.clear();
        livePages = liveRecorded = 0;
        pageRecorded.clear();
    }

    size_t Index(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift); }

    MemoSlot* Find(uint64_t key) {
        size_t mask = slots.size() - 1;
        for (size_t i = Index(key);; i = (i + 1) & mask) {
            MemoSlot& s = slots[i];
            if (s.generation != generation) return nullptr;
            if (s.key == key) return &s;
        }
    }

    uint64_t* Word(uint64_t key, bool create, size_t* pageOut = nullptr) {
        uint64_t pos = key / uint64_t(states);
        size_t page = size_t(int64_t(pos / kPagePositions) - basePage);
        if (pageOut) *pageOut = page;
        if (page >= pages.size()) {
            if (!create) return nullptr;
            pages.resize(page + 1);
            pageRecorded.resize(page + 1);
        }
        auto& words = pages[page];
        if (words.empty()) {
            if (!create) return nullptr;
            size_t size = PageWords();
            if (!spare.empty() && spare.back().size() == size) {
                words = std::move(spare.back());
                spare.pop_back();
                std::fill(words.begin(), words.end(), 0);
            } else {
                spare.clear();
                words.assign(size, 0);
            }
            ++livePages;
            pageRecorded[page] = 0;
        }
        return &words[(pos % kPagePositions) * uint64_t(states) + key % uint64_t(states)];
    }

    // The remembered result of a pair: true with kind and w, false when nothing is known yet.
    bool Lookup(uint64_t key, uint8_t* kind, int64_t* w) {
        if (dense) {
            const uint64_t* word = Word(key, false);
            if (!word || !*word) return false;
            *kind = (*word & 3) == 3 ? uint8_t(kPending) : uint8_t(*word & 3);
            *w = int64_t(*word >> 2) - 1;
            return true;
        }
        const MemoSlot* s = Find(key);
        if (!s) return false;
        *kind = s->kind;
        *w = s->w;
        return true;
    }

    // Remembers a pair. `live` is the current start: nothing before it can be asked for again.
    void Record(uint64_t key, uint8_t kind, int64_t w, int64_t live) {
        if (dense) {
            for (; int64_t(freed) < live / kPagePositions - basePage && freed < pages.size(); ++freed) {
                if (!pages[freed].empty()) {
                    --livePages;
                    liveRecorded -= pageRecorded[freed];
                }
                HandBack(pages[freed]);
            }
            size_t pageWords = (livePages + 1) * PageWords();
            if (pageWords * sizeof(uint64_t) > kMaxDenseBytes && liveRecorded * kSparsePages < pageWords) {
                SpillToTable(live);
            } else {
                size_t page;
                uint64_t* word = Word(key, true, &page);
                if (!*word) {
                    ++pageRecorded[page];
                    ++liveRecorded;
                }
                *word = uint64_t(w + 1) << 2 | (kind == kPending ? 3 : kind);
                return;
            }
        }
        Put(key, kind, w, live);
    }

    // Inserts or overwrites. Over half full, the table first drops what can no longer be asked
    // for (pairs before the current start, `live`), then grows.
    void Put(uint64_t key, uint8_t kind, int64_t w, int64_t live) {
        if (MemoSlot* s = Find(key)) {
            s->kind = kind;
            s->w = w;
            return;
        }
        if ((used + 1) * 2 > slots.size()) Rebuild(live);
        size_t mask = slots.size() - 1;
        size_t i = Index(key);
        while (slots[i].generation == generation) i = (i + 1) & mask;
        slots[i] = MemoSlot{key, w, generation, kind};
        ++used;
    }

    void Rebuild(int64_t live) {
        std::vector<MemoSlot> old;
        old.swap(slots);
        auto keep = [&](const MemoSlot& s) {
            return s.generation == generation && int64_t(s.key / uint64_t(states)) >= live;
        };
        size_t kept = 0;
        for (auto& s : old) kept += keep(s);
        size_t size = old.size();
        while (kept * 4 > size) size *= 2;
        slots.assign(size, MemoSlot{0, 0, 0, 0});
        shift = 64;
        for (size_t s = size; s > 1; s >>= 1) --shift;
        uint32_t oldGeneration = generation;
        generation = 1;
        used = 0;
        size_t mask = size - 1;
        for (auto& s : old) {
            if (s.generation != oldGeneration || int64_t(s.key / uint64_t(states)) < live) continue;
            size_t i = Index(s.key);
            while (slots[i].generation == generation) i = (i + 1) & mask;
            slots[i] = s;
            slots[i].generation = generation;
            ++used;
        }
    }
};

namespace {

class Walker {
public:
    Walker(const RegexProgram& program, int caseSensitive, const uint8_t* text, RegexScratch& scratch)
        : m_prog(program), m_mode(program.modes[caseSensitive ? 1 : 0]), m_text(text),
          m_stride(m_mode.classes + 1), m_sc(scratch) {}

    // The first match starting at or after `from`.
    bool Find(int64_t from, int64_t* start, int64_t* end) {
        for (int64_t p = from;; ++p) {
            if (m_text[p] && !m_mode.startable[m_text[p]]) continue;
            m_live = p;
            int64_t r = Walk(p);
            if (r >= p) {
                *start = p;
                *end = r;
                return true;
            }
            if (!m_text[p]) return false;
        }
    }

private:
    using Frame = RegexScratch::Frame;

    struct Outcome {
        bool explore;
        int32_t state;  // exploration: the pair to walk from
        int64_t pos;
        int64_t result;  // finished: the result, and what it means for pairs after the last accept
        uint8_t kind;
        int64_t w;
    };

    static Outcome Finished(int64_t result, uint8_t kind, int64_t w) { return {false, 0, 0, result, kind, w}; }

    bool Consumes(uint32_t t) const { return m_prog.trKind[t] <= kLabelSet; }

    bool ZeroWidthFits(uint8_t kind, int64_t p) const {
        const uint8_t* t = m_text;
        bool atStart = p == 0, atEnd = t[p] == 0;
        bool before = !atStart && IsWordByte(t[p - 1]);
        bool here = !atEnd && IsWordByte(t[p]);
        switch (kind) {
        case kLabelLineStart: return atStart || (t[p - 1] == '\n' && !atEnd);
        case kLabelLineEnd: return atEnd || t[p] == '\n';
        case kLabelWordBoundary: return before != here;
        case kLabelNotWordBoundary: return before == here;
        case kLabelWordStart: return !before && here;
        case kLabelWordEnd: return before && !here;
        case kLabelTextStart: return atStart;
        case kLabelTextEnd: return atEnd;
        default: throw HRegexException(HToolsCode::kRegexNoPosition, kModule, 563, nullptr);
        }
    }

    // Entries of a list all consume the current class or are zero-width; only the latter need a test.
    bool Fits(uint32_t t, int64_t p) const { return Consumes(t) || ZeroWidthFits(m_prog.trKind[t], p); }

    Frame NewFrame(int32_t state, int64_t pos, bool force) {
        Frame f{};
        f.state = state;
        f.pos = pos;
        f.best = -1;
        f.explored = -1;
        f.listAt = -1;
        f.pairBase = f.acceptMark = uint32_t(m_sc.pairs.size());
        f.forceRecord = force;
        return f;
    }

    Outcome Explore(uint32_t t, int64_t pos) const {
        return {true, m_prog.trTarget[t], pos + (Consumes(t) ? 1 : 0), 0, 0, 0};
    }

    void Follow(Frame& f, uint32_t t) {
        f.state = m_prog.trTarget[t];
        if (Consumes(t)) ++f.pos;
    }

    int64_t Walk(int64_t startPos) {
        auto& frames = m_sc.frames;
        frames.clear();
        m_sc.pairs.clear();
        frames.push_back(NewFrame(m_prog.start, startPos, false));
        bool delivery = false;
        int64_t delivered = -1;
        for (;;) {
            Outcome o = delivery ? Resume(frames.back(), delivered) : Run(frames.back());
            delivery = false;
            if (o.explore) {
                // An exploration already worked out is answered without a frame of its own.
                uint64_t key = uint64_t(o.pos) * uint64_t(m_prog.states) + uint64_t(o.state);
                uint8_t kind;
                int64_t w;
                if (m_sc.Lookup(key, &kind, &w)) {
                    delivered = kind == kPending ? -1 : Apply(kind, w, -1);
                    delivery = true;
                    continue;
                }
                frames.push_back(NewFrame(o.state, o.pos, true));
                continue;
            }
            int64_t r = Finish(o);
            if (frames.empty()) return r;
            delivered = r;
            delivery = true;
        }
    }

    // Records the results of the pairs this frame went through and drops the frame.
    int64_t Finish(const Outcome& o) {
        Frame& f = m_sc.frames.back();
        for (size_t i = f.pairBase; i < m_sc.pairs.size(); ++i) {
            if (i < f.acceptMark) m_sc.Record(m_sc.pairs[i], kPreferOwn, o.result, m_live);
            else m_sc.Record(m_sc.pairs[i], o.kind, o.w, m_live);
        }
        m_sc.pairs.resize(f.pairBase);
        m_sc.frames.pop_back();
        return o.result;
    }

    Outcome Run(Frame& f) {
        for (;;) {
            int cls = m_mode.cls[m_text[f.pos]];  // the NUL maps to the end class
            int32_t v = m_mode.table[size_t(f.state) * m_stride + cls];
            const uint32_t* list = v < -1 ? &m_mode.pool[size_t(-(v + 2))] : nullptr;
            bool zeroWidth = list && list[1];
            if (f.forceRecord || list || f.afterBranch || f.pos % kStride == 0) {
                uint64_t key = uint64_t(f.pos) * uint64_t(m_prog.states) + uint64_t(f.state);
                uint8_t kind;
                int64_t w;
                if (m_sc.Lookup(key, &kind, &w)) {
                    if (kind == kPending) return Finished(f.best, kPreferOwn, -1);
                    return Finished(Apply(kind, w, f.best), kind, w);
                }
                f.forceRecord = f.afterBranch = false;
                // Pairs with a zero-width step are marked while being worked out, to end loops.
                if (zeroWidth) m_sc.Record(key, kPending, -1, m_live);
                m_sc.pairs.push_back(key);
            }
            if (m_prog.accepting[f.state]) {
                f.best = f.pos;
                f.acceptMark = uint32_t(m_sc.pairs.size());
                if (m_prog.lazy[f.state]) return Finished(f.pos, kPreferOwn, -1);
            }
            if (v == -1) return Finished(f.best, kPreferOwn, -1);
            if (v >= 0) {
                f.state = v;
                ++f.pos;
                continue;
            }
            uint32_t count = list[0];
            const uint32_t* entries = list + 2;
            uint32_t first = 0, fitting = 0;
            for (uint32_t j = 0; j < count && fitting < 2; ++j)
                if (Fits(entries[j], f.pos)) {
                    if (fitting++ == 0) first = j;
                }
            if (fitting == 0) return Finished(f.best, kPreferOwn, -1);
            if (fitting == 1) {
                Follow(f, entries[first]);
                continue;
            }
            f.listAt = -(v + 2);
            f.cand = int32_t(entries[first]);
            f.candExplored = false;
            f.explored = -1;
            f.next = first + 1;
            f.waiting = 0;
            Outcome o;
            if (Branch(f, &o)) return o;
        }
    }

    // Goes on through the fitting transitions of a branch: the candidate is explored once a further
    // transition fits; a failed candidate is replaced by the further one, still unexplored; after a
    // successful one every further transition is explored and the better end kept. True with the
    // next exploration or the walk's end in *o; false when the walk follows the last candidate.
    bool Branch(Frame& f, Outcome* o) {
        const uint32_t* list = &m_mode.pool[size_t(f.listAt)];
        uint32_t count = list[0];
        const uint32_t* entries = list + 2;
        for (uint32_t j = f.next; j < count; ++j) {
            if (!Fits(entries[j], f.pos)) continue;
            f.cur = j;
            if (f.candExplored) {
                f.waiting = 2;
                *o = Explore(entries[j], f.pos);
            } else {
                f.waiting = 1;
                *o = Explore(uint32_t(f.cand), f.pos);
            }
            return true;
        }
        f.listAt = -1;
        if (f.candExplored) {
            if (!m_prog.lazy[f.state]) *o = Finished(std::max(f.best, f.explored), kPreferOwn, f.explored);
            else *o = Finished(f.best >= 0 ? f.best : f.explored, kPreferBest, f.explored);
            return true;
        }
        Follow(f, uint32_t(f.cand));
        f.afterBranch = true;
        return false;
    }

    Outcome Resume(Frame& f, int64_t r) {
        const uint32_t* entries = &m_mode.pool[size_t(f.listAt) + 2];
        if (f.waiting == 1) {
            if (r < 0) {
                f.cand = int32_t(entries[f.cur]);
            } else {
                f.explored = r;
                f.candExplored = true;
                f.waiting = 2;
                return Explore(entries[f.cur], f.pos);
            }
        } else if (r >= 0) {
            f.explored = m_prog.lazy[f.state] ? std::min(f.explored, r) : std::max(f.explored, r);
        }
        f.waiting = 0;
        f.next = f.cur + 1;
        Outcome o;
        if (Branch(f, &o)) return o;
        return Run(f);
    }

    const RegexProgram& m_prog;
    const RegexProgram::Mode& m_mode;
    const uint8_t* m_text;
    size_t m_stride;
    RegexScratch& m_sc;
    int64_t m_live = 0;
};

// One matching call on one text: the remembered results stay valid for its whole length and no
// longer.
class Operation {
public:
    Operation(RegexScratch& sc, int64_t states, int64_t from) : m_sc(sc) { m_sc.Begin(states, from); }
    ~Operation() { m_sc.End(); }

private:
    RegexScratch& m_sc;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

HRegex::HRegex() = default;
HRegex::~HRegex() = default;

int HRegex::Compile(const char* pattern) {
    m_program.reset();
    if (!pattern) return 0;
    try {
        auto program = std::make_unique<RegexProgram>();
        Builder(pattern, *program).Build();
        m_program = std::move(program);
        return 1;
    } catch (const HRegexException&) {
        return 0;
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kModule, 0);
    }
}

bool HRegex::Find(const char* text, int64_t from, int caseSensitive, int64_t* start, int64_t* end) {
    Walker walker(*m_program, caseSensitive, reinterpret_cast<const uint8_t*>(text), *m_scratch);
    return walker.Find(from, start, end);
}

int HRegex::Search(const char* text, const char** start, const char** end, int caseSensitive) {
    return SearchFrom(text, text, start, end, caseSensitive);
}

int HRegex::SearchFrom(const char* text, const char* from, const char** start, const char** end,
                       int caseSensitive) {
    // `from` must lie inside the text, its terminating NUL included; the text is not measured
    // first, so that stepping through the matches of a long text stays linear.
    if (!m_program || !text || !*text || !from || from < text) return 0;
    try {
        if (!m_scratch) m_scratch = std::make_unique<RegexScratch>();
        Operation op(*m_scratch, m_program->states, from - text);
        int64_t s, e;
        if (!Find(text, from - text, caseSensitive, &s, &e)) return 0;
        if (start) *start = text + s;
        if (end) *end = text + e;
        return 1;
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kModule, 0);
    }
}

int32_t HRegex::ReplaceAll(const char* text, const char* replacement, HString& out, int caseSensitive) {
    HString result;
    int32_t count = 0;
    if (!text || !*text) {
        out = result;
        return 0;
    }
    if (!replacement) replacement = "";
    int64_t length = int64_t(std::strlen(text));
    int64_t r = 0;
    try {
        if (!m_scratch) m_scratch = std::make_unique<RegexScratch>();
        Operation op(*m_scratch, m_program ? m_program->states : 1, 0);
        int64_t s, e;
        while (m_program && Find(text, r, caseSensitive, &s, &e)) {
            result.Append(text + r, int32_t(s - r));
            result.Append(replacement);
            ++count;
            // An empty match keeps the byte it stands before and goes on after it, so that the same
            // empty match is never replaced twice.
            if (e == s) {
                if (s == length) {
                    r = length;
                    break;
                }
                result.AppendChar(text[s]);
                r = s + 1;
            } else {
                r = e;
            }
            if (r == length) break;
        }
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kModule, 0);
    }
    if (r < length) result.Append(text + r, int32_t(length - r));
    out = result;
    return count;
}

int HRegex::Matches(const char* text, const char* pattern, int caseSensitive) {
    if (!Compile(pattern)) return 0;
    return Search(text, nullptr, nullptr, caseSensitive);
}

int32_t HRegex::Replace(HString& text, const char* pattern, const char* replacement, int caseSensitive) {
    if (!Compile(pattern)) return -1;
    int32_t count = ReplaceAll(text.GetText(), replacement, m_result, caseSensitive);
    text = m_result;
    return count;
}
