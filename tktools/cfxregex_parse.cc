// The regular-expression parser: recursive descent over a pattern into a syntax tree whose
// leaves are transition labels, and the labels' byte sets.
#include <cstring>
#include <string>

#include "tktools/cfxregex_internal.h"

using namespace regex_internal;

namespace {

// Both ends are inclusive. The counter is an int, so a range that ends at 255 terminates, which a
// byte counter would not do. Byte 65 sets bit 1 of word 2, since 65 >> 5 is 2 and 65 & 31 is 1.
void AddRangeBits(uint32_t bits[8], int from, int to) {
    for (int c = from; c <= to; ++c) bits[c >> 5] |= 1u << (c & 31);
}

// The sets are fixed ASCII ranges and do not follow the locale. A name that matches no branch
// gives back the set as constructed.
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

// These are the names accepted between "[:" and ":]". The name "s" of MakeClass is left out on
// purpose of the lookup, so \s reaches it but "[:s:]" does not.
const char* const kClassNames[] = {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
                                   "lower", "print", "punct", "space", "upper", "xdigit", "word"};

// "[:name:]" at p: its length and set, or 0 when p starts no such class.
size_t NamedClassAt(const uint8_t* p, ClassSet* out) {
    // p[1] is read only when p[0] is '[', so the test does not run past the terminating NUL. The
    // same short-circuit order protects the reads behind the name further down.
    if (p[0] != '[' || p[1] != ':') return 0;
    for (const char* name : kClassNames) {
        size_t len = std::strlen(name);
        if (std::strncmp(reinterpret_cast<const char*>(p + 2), name, len) == 0 && p[2 + len] == ':' && p[3 + len] == ']') {
            *out = MakeClass(name);
            // The 4 counts the two characters before the name and the two after it: "[:digit:]"
            // gives 5 + 4 = 9.
            return len + 4;
        }
    }
    return 0;
}

// Parsing: recursive descent over the pattern into a tree. A repeated atom is referenced by every
// node that repeats it instead of being copied; the automaton construction expands it, so the
// automaton is the same as from separate copies.

class Parser {
public:
    Parser(const char* pattern, std::vector<RegexNode>& nodes, std::vector<RegexLabel>& labels)
        : m_p(reinterpret_cast<const uint8_t*>(pattern)), m_nodes(nodes), m_labels(labels) {}

    int32_t Parse() {
        int32_t root = Expression();
        // Expression returns only at the NUL or at a ')' that it did not consume, so what is left
        // here is a ')' without an opening one, as in "a)b".
        if (*m_p) SyntaxError(kLineTrailingText, m_p);
        return root;
    }

private:
    // Nodes refer to each other by index and not by address, because push_back may move the whole
    // vector. Children exist before their parent, so the index of a parent is higher than those of
    // its children.
    int32_t NewNode(uint32_t kind, int32_t a = -1, int32_t b = -1) {
        if (m_nodes.size() >= kMaxNodes) SyntaxError(kLineMaximumTooLarge, m_p);
        m_nodes.push_back({kind, a, b});
        return int32_t(m_nodes.size() - 1);
    }

    // The first operand of a leaf is an index into m_labels, not into m_nodes. A walk over the
    // tree must therefore check the kind before it follows the operand, as Mark does.
    int32_t Leaf(const RegexLabel& label) {
        m_labels.push_back(label);
        return NewNode(kNodeLeaf, int32_t(m_labels.size() - 1));
    }

    int32_t Expression() {
        int32_t left = Branch();
        while (*m_p == '|') {
            ++m_p;
            int32_t right = Branch();
            // Alternatives group to the left: "a|b|c" becomes ((a|b)|c).
            left = NewNode(kNodeAlternation, left, right);
        }
        return left;
    }

    int32_t Branch() {
        // An empty branch is legal and gets a node of its own, so "", "()", "a|" and "|a" all
        // parse.
        if (*m_p == 0 || *m_p == ')' || *m_p == '|') return NewNode(kNodeEmpty);
        int32_t left = Factor();
        while (*m_p && *m_p != '|' && *m_p != ')') {
            int32_t right = Factor();
            left = NewNode(kNodeConcatenation, left, right);
        }
        return left;
    }

    // One atom takes one quantifier and then an optional '?' that makes it lazy. In "a+?" the '?'
    // marks the repetition, while in "a**" the second '*' reaches Atom as the start of the next
    // factor and is an error.
    int32_t Factor() {
        int32_t x = Atom();
        switch (*m_p) {
        case '*': ++m_p; x = NewNode(kNodeClosure, x); break;
        // x+ is built as x followed by x*, with both places pointing at the same node x.
        case '+': ++m_p; x = NewNode(kNodeConcatenation, x, NewNode(kNodeClosure, x)); break;
        case '?': ++m_p; x = NewNode(kNodeAlternation, NewNode(kNodeEmpty), x); break;
        case '{': x = Repetition(x); break;
        default: return x;
        }
        if (*m_p == '?') {
            ++m_p;
            // The whole subtree is marked, the atom included, not just the repetition node on top.
            Mark(x, kNodeLazy, kNodeLazy);
        }
        return x;
    }

    int32_t Atom() {
        uint8_t c = *m_p;
        if (c == 0) SyntaxError(kLineLabelAtEnd, m_p);
        if (c == '(') {
            // Each open parenthesis costs a round of recursion through Expression, Branch, Factor
            // and Atom, so this limit bounds the stack use. The count drops again at the ')', so
            // groups side by side do not add up.
            if (++m_depth > kMaxNesting) SyntaxError(kLineMaximumTooLarge, m_p);
            ++m_p;
            int32_t x = Expression();
            if (*m_p != ')') SyntaxError(kLineUnclosedGroup, m_p);
            ++m_p;
            --m_depth;
            // Groups get their number when they close, inner before outer: in "((a)b)" the leaf a
            // gets 0, and b with its concatenation gets 1. The number has the eight bits from bit
            // 24 up, so groups after the 256th carry 0 while the count goes on.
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
        // An explicit stack keeps the call depth constant, however long a chain of concatenations
        // is. `flags` must contain `test`, or a node shared by several parents would be walked
        // again from each of them.
        std::vector<int32_t> stack{root};
        while (!stack.empty()) {
            // The reference stays valid because the walk adds no nodes.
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
            // The dot takes the full byte range except the newline. Byte 10 is bit 10 of word 0.
            label.bits['\n' >> 5] &= ~(1u << ('\n' & 31));
            return label;
        case '[': return Set();
        case '\\': return Escape();
        // Any other byte stands for itself, including a ']' outside a set and bytes from 0x80 up.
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
        // Setting bit 0x20 folds the letter to lower case, so \d and \D share a name. The case of
        // c decides further down whether the set is inverted.
        switch (c | 0x20) {
        case 'd': name = "digit"; break;
        case 's': name = "s"; break;
        case 'w': name = "word"; break;
        default: return false;
        }
        if (c != 'd' && c != 'D' && c != 's' && c != 'S' && c != 'w' && c != 'W') return false;
        *out = MakeClass(name);
        // The inversion covers all 256 bits, so \D, \S and \W also hold the newline and the bytes
        // from 0x80 up.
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
            // The first character that is no hex digit ends the value but is still consumed: \x4A
            // is 4 * 16 + 10 = 74, and \x4G is 4 with the G used up.
            if (d < 0) break;
            value = value * 16 + d;
        }
        // Passes the 'x' and both characters, so callers must not advance again.
        m_p += 3;
        return uint8_t(value);
    }

    // \o, \oo, \ooo: the low 8 bits of the octal value.
    uint8_t OctalEscape() {
        int value = 0;
        // Stops after three digits or at the first other character. \101 is 65, and \400 is 256,
        // whose low 8 bits are 0.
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
            // m_p still stands on the letter here and *out is unwritten, so the caller has to
            // handle the letter and step over it.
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
        // ByteEscape did not consume the letter, so it is passed here. What the switch does not
        // name stands for itself, which is how "\*" or "\." become plain characters.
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
        // A named class is accepted without outer brackets: "[:digit:]" means the same as
        // "[[:digit:]]". An unknown name falls through and is read as an ordinary set, so
        // "[:foo:]" holds ':', 'f' and 'o'.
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
        // `first` stays true after a '^', so a ']' in first place is a member in both "[]a]" and
        // "[^]a]". As a result a set has at least one member by the time it closes.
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
            // A '-' is literal in first place or right before the ']'. Elsewhere it arrives here
            // only after a finished range or a class, as in "[a-c-e]" or "[\w-z]", where there is
            // no start byte for it.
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
                    // Any other escaped byte is itself, so \b inside a set is the letter b and not
                    // the word boundary it is outside.
                    byte = e;
                    ++m_p;
                }
            } else {
                ++m_p;
            }
            if (*m_p == '-' && m_p[1] != ']') {
                ++m_p;
                uint8_t end = *m_p;
                // A bare '[' cannot end a range, but the escaped form can, because the test comes
                // before the backslash is resolved.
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
                // Equal ends are allowed, so "a-a" is a set with one member.
                if (end < byte) SyntaxError(kLineRangeBackwards, m_p - 1);
                label.AddRange(byte, end);
            } else {
                label.AddByte(byte);
            }
        }
        // The inversion waits until all members are in. The result includes the newline unless it
        // was listed, so "[^a]" matches it where '.' does not.
        if (negate) label.Complement();
        return label;
    }

    // x{n}, x{n,}, x{n,m}, x{,m}, x{,}
    int32_t Repetition(int32_t x) {
        const uint8_t* brace = m_p++;
        int64_t min = 0, max = -1;
        const uint8_t* text = m_p;
        while (*m_p && *m_p != ',' && *m_p != '}') ++m_p;
        // An empty minimum counts as 0, which is what makes {,m} and {,} work.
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
                // Count turned the empty maximum of {n,} into 0; -1 restores the meaning "no upper
                // bound" tested below.
                max = -1;
            }
        } else if (*m_p != '}') {
            SyntaxError(kLineRepetitionUnclosed, m_p);
        } else {
            max = min;
        }
        ++m_p;
        // Rejects a huge {n} or {n,} before Copies starts to build its nodes. A given maximum was
        // already held below 65536, and the minimum with it.
        if (min > int64_t(kMaxNodes)) SyntaxError(kLineMaximumTooLarge, brace);

        if (comma && max < 0) {  // {n,}
            if (min == 0) return NewNode(kNodeClosure, x);
            // {2,} becomes (x x) followed by x*, and {1,} has the shape of x+. C++ leaves open
            // which argument is evaluated first, so nothing may depend on the order of these nodes
            // in the vector.
            return NewNode(kNodeConcatenation, Copies(x, min), NewNode(kNodeClosure, x));
        }
        if (min == 0) return Optional(x, max <= 1 ? 1 : max);  // {0}, {0,0}, {0,1} act as x?
        if (max == min) return Copies(x, min);
        // {2,4} becomes (x x) followed by up to two optional copies.
        return NewNode(kNodeConcatenation, Copies(x, min), Optional(x, max - min));
    }

    // A count of at most 10 characters: an optional minus and decimal digits; empty is 0.
    static bool Count(const uint8_t* from, const uint8_t* to, int64_t* out) {
        // Ten characters give at most 9999999999, which fits int64_t but not int32_t, so the loop
        // needs no overflow check.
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

    // Adds n - 1 concatenations that all share x: n = 3 gives ((x x) x). For n = 1 the result is x
    // itself and no node is added.
    int32_t Copies(int32_t x, int64_t n) {
        int32_t chain = x;
        for (int64_t i = 1; i < n; ++i) chain = NewNode(kNodeConcatenation, chain, x);
        return chain;
    }

    // alternation (empty, concatenation (x, alternation (empty, ... alternation (empty, x))))
    int32_t Optional(int32_t x, int64_t n) {
        // The innermost option takes two nodes and each further one three, so n = 3 adds 8.
        // Nesting lets a later copy take part only when the earlier ones did.
        int32_t chain = NewNode(kNodeAlternation, NewNode(kNodeEmpty), x);
        for (int64_t i = 1; i < n; ++i)
            chain = NewNode(kNodeAlternation, NewNode(kNodeEmpty), NewNode(kNodeConcatenation, x, chain));
        return chain;
    }

    const uint8_t* m_p;
    std::vector<RegexNode>& m_nodes;
    std::vector<RegexLabel>& m_labels;
    // Counts closed groups and goes on past 256; Atom limits what is stored in a node.
    uint32_t m_groups = 0;
    int m_depth = 0;
};


}  // namespace

int32_t regex_internal::ParsePattern(const char* pattern, std::vector<RegexNode>& nodes,
                                     std::vector<RegexLabel>& labels) {
    return Parser(pattern, nodes, labels).Parse();
}

// The first byte is held as a single-byte label, and only a second one turns the label into a set.
// "[a]" therefore gives the same label as "a".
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
    // A byte held on its own is not yet among the bits, so it has to be entered before the kind
    // changes or it would be lost.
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
    // The single byte goes into the bits before they are flipped; otherwise "[^a]" would still
    // contain a.
    if (kind == kLabelByte) Set(byte);
    kind = kLabelSet;
    negated = !negated;
    for (auto& w : bits) w = ~w;
}
