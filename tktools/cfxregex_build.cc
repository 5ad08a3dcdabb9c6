// The regular-expression compiler: syntax tree -> automaton with empty moves -> deterministic
// automaton (each distinct label one input symbol) -> matching tables per case mode.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "tktools/char_class.h"
#include "tktools/cfxregex_internal.h"

using namespace regex_internal;

namespace {

// Flipping bit 0x20 swaps 'A' (0x41) and 'a' (0x61) but would turn other bytes into unrelated
// ones, so Effective tests IsAsciiLetter first.
uint8_t OtherCase(uint8_t c) { return uint8_t(c ^ 0x20); }

// Holds the working state of a single compilation: each phase reads what the one before left in
// the members, so one object serves for one Build call. The pattern pointer and the output program
// are borrowed and must outlive it.
class Builder {
public:
    Builder(const char* pattern, RegexProgram& out) : m_pattern(pattern), m_out(out) {}

    // The automaton is built once and serves both case modes; only the byte classes and tables
    // differ, so BuildTables runs per mode on the same states and transitions.
    void Build() {
        std::vector<RegexNode> nodes;
        std::vector<RegexLabel> labels;
        int32_t root = ParsePattern(m_pattern, nodes, labels);
        BuildNfa(nodes, labels, root);
        // The tree is finished with here: BuildNfa has copied the labels it needs into m_symbols,
        // and edges refer to them by number.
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

    // State numbers are dense indexes into m_flags, so the first two calls yield the fixed start
    // state 0 and accepting state 1.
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
        // A byte that occurs several times in the pattern shares one symbol, so BuildDfa merges
        // its edges into a single transition.
        if (label.kind == kLabelByte) {
            if (m_byteSymbol[label.byte] < 0) {
                m_byteSymbol[label.byte] = int32_t(m_symbols.size());
                m_symbols.push_back(label);
            }
            return m_byteSymbol[label.byte];
        }
        if (label.kind == kLabelSet) {
            // The key is the 32 bytes of bits plus the negated flag. Two sets with equal bits but
            // a different flag fold differently in Effective, so they must stay separate symbols.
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
        // Symbol numbers start at 0, so -1 marks a byte without one. This must come before the
        // first Symbol call, as the array has no initial value.
        std::fill(std::begin(m_byteSymbol), std::end(m_byteSymbol), -1);
        NewState(0);
        NewState(0);
        struct Work {
            int32_t node;  // -1: just add the edge entry -> exit as an empty move
            int32_t entry, exit;
        };
        std::vector<Work> stack{{root, 0, 1}};
        while (!stack.empty()) {
            // A copy, since the pushes below may overwrite or move the stack's storage.
            Work w = stack.back();
            stack.pop_back();
            if (w.node < 0) {
                AddEdge(w.entry, -1, w.exit);
                continue;
            }
            const RegexNode& n = nodes[w.node];
            // Drops the node kind and keeps the lazy and group bits. They are ORed into the entry
            // state because nested nodes and alternatives can share one entry.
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
                // The right branch is pushed first so that the left one is popped and built first.
                // Edge order depends on this, and through it the order of transitions.
                stack.push_back({n.b, w.entry, w.exit});
                stack.push_back({n.a, w.entry, w.exit});
                break;
            case kNodeConcatenation: {
                // For "ab" between 0 and 1 the middle state is 2, giving the edges 0 -a-> 2 and 2
                // -b-> 1.
                int32_t mid = NewState(flags);
                stack.push_back({n.b, mid, w.exit});
                stack.push_back({n.a, w.entry, mid});
                break;
            }
            case kNodeClosure: {
                // For a* between 0 and 1, d is 2 and c is 3: the edges are 0 -> 2, 2 -a-> 3, 3 ->
                // 2 and 2 -> 1, so zero passes go 0, 2, 1. Looping to d rather than to the entry
                // keeps a repeat from reaching other alternatives that start at the same entry.
                int32_t d = NewState(flags);
                int32_t c = NewState(flags);
                AddEdge(w.entry, -1, d);
                // These two empty moves wait on the stack instead of being added now, because
                // their edges must come after all those of the repeated part.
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
        // A counting sort: after the running sum, the edges of state s occupy m_edgeBegin[s] up
        // to, but not including, m_edgeBegin[s + 1].
        m_edgeBegin.assign(count + 1, 0);
        for (auto& e : m_edges) ++m_edgeBegin[e.from + 1];
        for (size_t i = 0; i < count; ++i) m_edgeBegin[i + 1] += m_edgeBegin[i];
        m_edgeList.resize(m_edges.size());
        std::vector<uint32_t> fill(m_edgeBegin.begin(), m_edgeBegin.end() - 1);
        for (size_t i = m_edges.size(); i-- > 0;) m_edgeList[fill[m_edges[i].from]++] = m_edges[i];
        m_edges = {};
    }

    // Subset construction can grow exponentially with the pattern, so one running total covers
    // closures, state expansion and the tables of both modes, and compilation stops once it passes
    // the limit.
    void Spend(uint64_t work) {
        m_work += work;
        if (m_work > kMaxBuildWork) TooLarge();
    }

    // The set of the given states and everything reachable from them by empty moves, sorted.
    void Closure(std::vector<int32_t>& set) {
        // A new stamp makes every older mark in m_seen stale without clearing the array. Marks
        // start at 0 and the first stamp is 1, so nothing looks visited at the outset.
        ++m_stamp;
        std::vector<int32_t>& stack = m_closureStack;
        stack.clear();
        // The input may name a state twice, when several edges lead to it; the mark lets it
        // through once.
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
        // Sorting gives equal sets one form, which HashSet and the comparison in FindOrAdd rely
        // on. For a* the walk from state 0 collects 0, 2, 1, stored as 0, 1, 2.
        std::sort(set.begin(), set.end());
        Spend(set.size());
    }

    static uint64_t HashSet(const std::vector<int32_t>& set) {
        uint64_t h = 1469598103934665603ull;
        for (int32_t s : set) h = (h ^ uint32_t(s)) * 1099511628211ull;
        return h;
    }

    // Returns the number of the deterministic state with exactly these members, adding it if new.
    // The set must come from Closure; equal hashes are only a hint, so the members are compared
    // too.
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
        // Maps a symbol to its group within the current state, -1 for none. Only the entries used
        // are reset after each state, which avoids refilling the whole array.
        std::vector<int32_t> groupOf(m_symbols.size(), -1);
        std::vector<int32_t> groupSymbols;
        std::vector<std::vector<int32_t>> groupTargets;
        std::vector<std::pair<int32_t, int32_t>> transitions;  // symbol, target state
        std::vector<uint32_t> trBegin{0};
        // m_dfa is also the work queue: FindOrAdd appends new states while the loop runs, and it
        // ends when none is left unexpanded. For a*, state 0 is {0, 1, 2}; byte a leads to {1, 2,
        // 3}, state 1, which leads back to itself.
        for (size_t current = 0; current < m_dfa.size(); ++current) {
            groupSymbols.clear();
            // Copied out, because FindOrAdd may move the contents of m_dfa.
            uint32_t offset = m_dfa[current].offset, count = m_dfa[current].count;
            bool accepting = false, lazy = false;
            for (uint32_t k = 0; k < count; ++k) {
                int32_t member = m_members[offset + k];
                if (member == 1) accepting = true;
                // One lazy member makes the whole deterministic state lazy.
                if (m_flags[member] & kNodeLazy) lazy = true;
                Spend(1 + m_edgeBegin[member + 1] - m_edgeBegin[member]);
                for (uint32_t i = m_edgeBegin[member]; i < m_edgeBegin[member + 1]; ++i) {
                    const Edge& e = m_edgeList[i];
                    if (e.symbol < 0) continue;
                    int32_t& g = groupOf[e.symbol];
                    if (g < 0) {
                        g = int32_t(groupSymbols.size());
                        groupSymbols.push_back(e.symbol);
                        // The target lists are kept from state to state; a reused one still holds
                        // old contents, hence the clear.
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
            // Targets were numbered from the newest group back; reversing this state's slice
            // restores the order in which the labels were met.
            std::reverse(transitions.begin() + before, transitions.end());
            trBegin.push_back(uint32_t(transitions.size()));
        }
        m_out.states = int32_t(m_dfa.size());
        m_trBegin = std::move(trBegin);
        m_trSymbol.reserve(transitions.size());
        // Splits the transitions into parallel arrays under one index: target and kind go to the
        // program, while the symbol is needed only by BuildTables.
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
            // In mode 0, [^a] is turned back into {a}, folded to {a, A} and complemented again, so
            // it refuses both.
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

    // Gives each state a row with one column per byte class plus one for the end of the text. It
    // needs the transitions that BuildDfa left behind.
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
            // A set already seen cannot split the classes further. In mode 0 the symbols for a and
            // A become equal here.
            if (!distinct.emplace(std::move(key), 0).second) continue;
            Spend(256);
            int16_t remap[512];
            std::fill(std::begin(remap), std::end(remap), -1);
            int next = 0;
            for (int c = 0; c < 256; ++c) {
                // Combines the old class with membership in this set, so a class splits only where
                // its bytes differ. After the byte b, classes are 0 and 1; adding [a-c] gives k =
                // 0 for most bytes, 1 for a and c, 3 for b, renumbered 0, 1, 2.
                int k = cls[c] * 2 + int(effective[i].bits[c >> 5] >> (c & 31) & 1);
                if (remap[k] < 0) remap[k] = int16_t(next++);
                cls[c] = uint8_t(remap[k]);
            }
            classes = next;
        }
        for (int c = 0; c < 256; ++c) mode.cls[c] = cls[c];
        // The NUL that ends the text gets the extra last column. That number can be 256, too big
        // for the uint8_t array, and the local cls keeps the ordinary class of byte 0.
        mode.cls[0] = uint16_t(classes);
        mode.classes = classes;
        int stride = classes + 1;
        if (size_t(m_out.states) * size_t(stride) > kMaxTableEntries) TooLarge();
        int representative[257];
        // Counting down leaves the lowest byte of each class; any would do, since all bytes of a
        // class are accepted by the same symbols.
        for (int c = 255; c >= 0; --c) representative[cls[c]] = c;

        // A cell of -1 means no move, 0 or more is the next state, and -2 or less points to a list
        // in the pool.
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
                        // Whether such a label holds depends on the position, not on the byte
                        // alone, so it is listed in every column, the end of the text included.
                        zeroWidth = true;
                    }
                    entries.push_back(t);
                }
                int32_t& v = mode.table[size_t(s) * stride + k];
                if (entries.empty()) continue;
                // The shortcut needs a single consuming transition. Overlapping symbols, such as a
                // and [a-z], are separate transitions and can both apply to one byte, which calls
                // for a list.
                if (entries.size() == 1 && !zeroWidth) {
                    v = m_out.trTarget[entries[0]];
                    continue;
                }
                std::string key(reinterpret_cast<const char*>(entries.data()), entries.size() * 4);
                auto it = lists.find(key);
                if (it == lists.end()) {
                    // A list is its length, the zero-width flag, then the transition indexes.
                    // Transitions 3 and 4 at offset 0 are stored as 2, 0, 3, 4 and the cell
                    // becomes -2; a list at offset 4 gives -6.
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
        // False means no match can begin with that byte. An accepting start state matches the
        // empty string, so then every byte qualifies.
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
    // Symbol number per byte value, -1 until the byte is met; BuildNfa fills it.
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
    // One more entry than there are states: the transitions of state s run from m_trBegin[s] to
    // m_trBegin[s + 1], indexing m_trSymbol and the program's trTarget and trKind.
    std::vector<uint32_t> m_trBegin;
    std::vector<int32_t> m_trSymbol;
    uint64_t m_work = 0;
};

}  // namespace

int HRegex::Compile(const char* pattern) {
    // The old program goes first, so a null pattern or any failure leaves the object without one
    // instead of with the previous pattern.
    m_program.reset();
    if (!pattern) return 0;
    try {
        auto program = std::make_unique<RegexProgram>();
        Builder(pattern, *program).Build();
        // Stored only after Build has finished, so a half-built program is never kept.
        m_program = std::move(program);
        return 1;
    } catch (const HRegexException&) {
        return 0;
    } catch (const std::bad_alloc&) {
        // Running out of memory is not reported as a bad pattern: it leaves as the library's own
        // exception, with m_program still null.
        throw HBadAllocException(kModule, 0);
    }
}
