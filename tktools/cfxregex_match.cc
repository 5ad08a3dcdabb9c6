// The regular-expression matcher: the walk over a text with the compiled tables, its memory of
// worked-out (state, position) pairs, and the search and replace calls built on it.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "tktools/char_class.h"
#include "tktools/cfxregex_internal.h"

using namespace regex_internal;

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

bool IsWordByte(uint8_t c) { return IsAsciiAlnum(c) || c == '_'; }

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

HRegex::HRegex() = default;
HRegex::~HRegex() = default;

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
