// Copy-on-write string buffers from the pool and the Shift_JIS-aware text routines.
#include "tktools/cfxstring.h"

#include "tktools/char_class.h"

#include "tktools/cfxalloc.h"
#include "tktools/exceptions.h"
#include "tktools/kept_strings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kStringModule[] = "cfxstring";
// Recognised by its address and not by its content: a string whose text is this array has no
// buffer and no header in front of it.
const char kEmptyText[1] = {'\0'};

// Keeps header plus text well inside what the pool and int32 lengths can describe.
constexpr int64_t kMaxCapacity = 0x7FFFFF00;

// Changes ASCII letters only, so lead bytes pass unchanged. The second byte of a double-byte
// character can lie in the letter range, so callers that must preserve it have to step by
// characters.
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
inline unsigned char UpperOf(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
inline int SignOf(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
inline const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// Moves i past the character at i of a NUL-terminated text; false when a lead byte stands
// just before the NUL, which ends every forward scan.
inline bool StepChar(const unsigned char* t, size_t& i) {
    // Stepping by whole characters keeps a second byte from being taken for ASCII: in 0x83 0x41
    // the 0x41 is not an 'A'.
    if (!IsSjisLeadByte(t[i])) {
        ++i;
        return true;
    }
    if (!t[i + 1]) return false;
    i += 2;
    return true;
}

// Bytes of the character at i of a text of len bytes (a lead byte at the end stands alone).
inline int32_t CharLen(const char* t, int32_t i, int32_t len) {
    // Bounded by the length and not by a NUL, so it also works on text with NULs inside.
    return (IsSjisLeadByte(t[i]) && i + 1 < len) ? 2 : 1;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays. The sum is done in 64 bits, so a size
// near the int32_t limit is rejected and does not wrap.
int32_t Round8(int64_t n, int line) {
    int64_t cap = (n + 7) & ~int64_t{7};
    if (cap > kMaxCapacity) throw HBadAllocException(kStringModule, line);
    return static_cast<int32_t>(cap);
}

// Capacity for n bytes when growing from an old capacity: doubled until it suffices.
int32_t GrownCapacity(int32_t oldCapacity, int64_t n, int line) {
    // From 16, a need of 40 gives 32 and then 64. A capacity that already suffices is returned as
    // it is.
    int64_t cap = oldCapacity < 1 ? 8 : oldCapacity;
    while (cap < n) cap *= 2;
    // When doubling overshoots the limit, the exact rounded size is tried, so growth fails only if
    // the text itself does not fit.
    if (cap > kMaxCapacity) return Round8(n, line);
    return static_cast<int32_t>(cap);
}

HStringData* NewData(int32_t capacity, int line) {
    void* block;
    try {
        // Header and text share one block, with the text right behind the header. That is why a
        // text pointer is enough to get back to its header, and why freeing the header frees both.
        block = PoolAlloc(sizeof(HStringData) + static_cast<size_t>(capacity));
    } catch (const HBadAllocException&) {
        // Rethrown so that the error carries this module and the line number handed in by the
        // caller.
        throw HBadAllocException(kStringModule, line);
    }
    auto* d = static_cast<HStringData*>(block);
    d->capacity = capacity;
    d->length = 0;
    d->refs = 1;
    d->Text()[0] = '\0';
    return d;
}

// The count of a buffer kept for the process (kept_strings.h): never written, never freed. Any
// count other than 1 makes a writer copy first, so the buffer stays as it was kept.
constexpr int32_t kKeptRefs = INT32_MAX;

void DropData(HStringData* d) {
    // A kept buffer must return before the decrement, since a changed count would no longer be
    // recognised as the kept mark.
    if (d->refs == kKeptRefs) return;
    if (--d->refs <= 0) PoolFree(d);
}

// Buffers kept for the process, so that a leak check finds them held when their last owner in
// a child is gone.
std::vector<HStringData*>& KeptBuffers() {
    // The vector itself is allocated and not deleted, so no destructor runs for it at exit and the
    // pointers stay reachable.
    static auto* kept = new std::vector<HStringData*>;
    return *kept;
}

// A private copy of bytes that may lie inside a buffer about to be rewritten.
class TempCopy {
public:
    TempCopy(const char* text, int32_t length) {
        m_block = static_cast<char*>(PoolAlloc(static_cast<size_t>(length) + 1));
        std::memcpy(m_block, text, static_cast<size_t>(length));
        m_block[length] = '\0';
    }
    ~TempCopy() { PoolFree(m_block); }
    // Copying is ruled out because two objects would free the same block.
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    const char* Get() const { return m_block; }

private:
    char* m_block;
};

}  // namespace

const char* HBaseString::EmptyText() { return kEmptyText; }

void KeepStringForProcess(const HBaseString& text) {
    // An empty string has no header, so stepping back from its text would read memory in front of
    // kEmptyText.
    if (text.GetText() == kEmptyText) return;
    auto* d = reinterpret_cast<HStringData*>(const_cast<char*>(text.GetText())) - 1;
    // Leaves a buffer that is already kept, so it enters the list once.
    if (d->refs == kKeptRefs) return;
    // The real count is overwritten, so strings that share the buffer now drop it without effect,
    // and a later shared assignment does not count itself.
    d->refs = kKeptRefs;
    KeptBuffers().push_back(d);
}

bool IsStringKeptForProcess(const HBaseString& text) {
    return text.GetText() != kEmptyText && (reinterpret_cast<const HStringData*>(text.GetText()) - 1)->refs == kKeptRefs;
}

// ---- buffer management ----

HStringData* HBaseString::NewBuffer(int32_t size, bool grow, bool keep) {
    if (size < 1) size = 1;
    HStringData* old = m_text ? Data() : nullptr;
    // `size` includes the terminating NUL. The buffer can be reused only if it is large enough and
    // has one owner; a shared or kept one is replaced even when the text would fit.
    if (old && old->capacity >= size && old->refs == 1) return old;
    // A shared buffer that is large enough keeps its capacity when `grow` is set. Without it the
    // new buffer is cut to the size asked for, and the text may be shortened to match.
    int32_t cap = (grow && old) ? GrownCapacity(old->capacity, size, 1101) : Round8(size, 1101);
    HStringData* d = NewData(cap, 1101);
    int32_t len = 0;
    if (old) {
        len = old->length < cap - 1 ? old->length : cap - 1;
        // Without `keep` the old length is carried over but the bytes are not, so the caller must
        // write the text and set the length itself.
        if (keep) std::memcpy(d->Text(), m_text, static_cast<size_t>(len));
        // Dropped only after the copy, because this may free the bytes just read. If the
        // allocation throws, the string is still untouched.
        DropData(old);
    }
    d->length = len;
    d->Text()[len] = '\0';
    m_text = d->Text();
    return d;
}

// Builds a buffer beside the current one and leaves m_text alone, so a source text inside the old
// buffer stays readable. The caller must install the result, after releasing the old buffer.
HStringData* HBaseString::AllocBuffer(int32_t size, bool copy) {
    if (!m_text) return nullptr;
    HStringData* d = NewData(Round8(size < 1 ? 1 : size, 1145), 1145);
    if (copy) {
        int32_t len = Data()->length < d->capacity - 1 ? Data()->length : d->capacity - 1;
        std::memcpy(d->Text(), m_text, static_cast<size_t>(len));
        d->length = len;
        d->Text()[len] = '\0';
    }
    return d;
}

void HBaseString::Release() {
    if (!m_text) return;
    DropData(Data());
    m_text = nullptr;
}

// Leaves m_text pointing at a buffer that may be gone, so the string must not be used afterwards;
// Release is the variant that clears the pointer.
void HBaseString::ReleaseGoing() const {
    if (m_text) DropData(Data());
}

void HBaseString::SetLength(int32_t n) {
    if (!m_text) {
        if (n != 0) throw HInvalidArgumentException(kStringModule, 1182);
        return;
    }
    HStringData* d = Data();
    // n must stay below the capacity, because the terminating NUL needs the byte at n.
    if (n < 0 || n >= d->capacity) throw HInvalidArgumentException(kStringModule, 1188);
    // Even shortening writes a NUL into the text, which other owners would see, so a shared buffer
    // is copied first. Raising the length fills nothing in: the bytes up to n must have been
    // written by the caller beforehand.
    if (d->refs > 1) {
        HStringData* fresh = NewData(d->capacity, 1101);
        int32_t keep = d->length < n ? d->length : n;
        std::memcpy(fresh->Text(), m_text, static_cast<size_t>(keep));
        DropData(d);
        d = fresh;
        m_text = d->Text();
    }
    d->length = n;
    m_text[n] = '\0';
}

// Makes room for n characters plus the NUL but does not change the length. After writing into the
// buffer the caller has to call ReleaseBuffer, which brings length and terminator in line again.
char* HBaseString::GetBuffer(int32_t n) {
    int64_t size = static_cast<int64_t>(n) + 1;
    if (size > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    return EnsureBuffer(static_cast<int32_t>(size), true, true)->Text();
}

void HBaseString::ReleaseBuffer(int32_t n) {
    if (n == -1) {
        if (!m_text) return;
        // -1 means that the length is found from the text. The search stops at capacity - 1, so a
        // writer that left out the NUL cannot send it past the block.
        n = static_cast<int32_t>(strnlen(m_text, static_cast<size_t>(Data()->capacity - 1)));
    }
    SetLength(n);
}

// ---- assignment ----

void HBaseString::Assign(const HBaseString& other) {
    // Covers assignment to itself, two strings on the same buffer, and two strings without one.
    if (m_text == other.m_text) return;
    if (!m_text) {
        if (other.m_text && other.Data()->length > 0) {
            // Sharing happens only when this string has no buffer yet. A string that has one goes
            // on to the copying overload, which can reuse its space.
            m_text = other.m_text;
            if (Data()->refs != kKeptRefs) ++Data()->refs;
        }
        return;
    }
    Assign(other.GetText(), other.GetLength());
}

void HBaseString::Assign(const char* text, int32_t length) {
    // A text that begins with NUL counts as empty whatever length is given. The buffer is kept for
    // later use, only its length becomes 0.
    if (!text || !*text || length == 0) {
        if (m_text) SetLength(0);
        return;
    }
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (text == m_text && length == Data()->length) return;
    if (static_cast<int64_t>(length) + 1 > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    // The source is part of this buffer, as when a string is assigned its own tail. Writing in
    // place would overlap, and a replacement could free the source, so the copy goes to a new
    // buffer first.
    if (Owns(text)) {
        HStringData* d = AllocBuffer(length + 1, false);
        std::memcpy(d->Text(), text, static_cast<size_t>(length));
        d->length = length;
        d->Text()[length] = '\0';
        Release();
        m_text = d->Text();
        return;
    }
    HStringData* d = EnsureBuffer(length + 1, true, false);
    std::memcpy(m_text, text, static_cast<size_t>(length));
    d->length = length;
    m_text[length] = '\0';
}

void HBaseString::Assign(char c) { Assign(&c, 1); }

// ---- editing ----

int32_t HBaseString::Append(const char* text, int32_t length) {
    int32_t old = GetLength();
    if (!text || !*text || length == 0) return old;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    // Summed in 64 bits, because two int32_t lengths can overflow together. The extra 1 is for the
    // NUL.
    int64_t need = static_cast<int64_t>(old) + length + 1;
    if (need > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    HStringData* d;
    // Appending a string to itself comes through here: growing could free the buffer that `text`
    // points into before it is copied.
    if (Owns(text)) {
        // The source stays valid in the old buffer until the copy is done.
        d = AllocBuffer(static_cast<int32_t>(need), true);
        std::memcpy(d->Text() + old, text, static_cast<size_t>(length));
        Release();
        m_text = d->Text();
    } else {
        d = EnsureBuffer(static_cast<int32_t>(need), true, true);
        std::memcpy(m_text + old, text, static_cast<size_t>(length));
    }
    d->length = old + length;
    m_text[d->length] = '\0';
    return d->length;
}

int32_t HBaseString::AppendChar(char c) {
    int32_t old = GetLength();
    // One byte for the character and one for the NUL. m_text has to be read after this call, since
    // the buffer may have been replaced.
    HStringData* d = EnsureBuffer(old + 2, true, true);
    m_text[old] = c;
    d->length = old + 1;
    m_text[old + 1] = '\0';
    return d->length;
}

int32_t HBaseString::Insert(int32_t index, const char* text, int32_t length) {
    int32_t old = GetLength();
    // An index equal to the length is allowed and appends. Anything outside 0 to the length leaves
    // the string unchanged and returns the current length.
    if (!text || index < 0 || index > old) return old;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (length == 0) return old;
    // With no text the index can only be 0, and Assign also handles a string that has no buffer.
    if (old == 0) {
        Assign(text, length);
        return GetLength();
    }
    if (Owns(text)) {
        // Moving the tail would overwrite the text being inserted.
        TempCopy copy(text, length);
        // The copy lies outside this buffer, so the second call does not come back to this branch.
        return Insert(index, copy.Get(), length);
    }
    int64_t need = static_cast<int64_t>(old) + length + 1;
    if (need > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    HStringData* d = EnsureBuffer(static_cast<int32_t>(need), true, true);
    // Opens the gap from the back: inserting "cd" at 2 into "abef" moves "ef" from 2 to 4. The
    // ranges may overlap, hence memmove; the NUL is not moved but written anew below.
    std::memmove(m_text + index + length, m_text + index, static_cast<size_t>(old - index));
    std::memcpy(m_text + index, text, static_cast<size_t>(length));
    d->length = old + length;
    m_text[d->length] = '\0';
    return d->length;
}

int32_t HBaseString::Insert(int32_t index, char c) {
    int32_t old = GetLength();
    if (index < 0 || index > old) return old;
    if (old == 0) {
        Assign(c);
        return GetLength();
    }
    HStringData* d = EnsureBuffer(old + 2, true, true);
    // The tail moves up by one byte, overlapping itself, so memcpy would not do.
    std::memmove(m_text + index + 1, m_text + index, static_cast<size_t>(old - index));
    m_text[index] = c;
    d->length = old + 1;
    m_text[d->length] = '\0';
    return d->length;
}

int32_t HBaseString::Delete(int32_t index, int32_t count) {
    int32_t len = GetLength();
    if (len == 0 || index < 0 || count <= 0 || index >= len) return len;
    // Added in 64 bits, so a caller can pass a very large count to mean "up to the end". With no
    // tail left to move, shortening is enough.
    if (static_cast<int64_t>(index) + count >= len) {
        SetLength(index);
        return index;
    }
    // The text already fits, so the point of this call is a buffer of its own before the bytes are
    // moved.
    HStringData* d = EnsureBuffer(len + 1, true, true);
    // The + 1 takes the NUL along. Deleting 2 bytes at 1 from "abcdef" moves four bytes, "def" and
    // the NUL, and leaves "adef".
    std::memmove(m_text + index, m_text + index + count, static_cast<size_t>(len - index - count + 1));
    d->length = len - count;
    return d->length;
}

int32_t HBaseString::Truncate(int32_t n) {
    int32_t len = GetLength();
    if (n == 0) {
        if (m_text) SetLength(0);
        return 0;
    }
    // Cannot lengthen the text: a negative n, or one at or past the end, changes nothing.
    if (n < 0 || n >= len) return len;
    SetLength(n);
    return n;
}

void HBaseString::SetAt(int32_t index, char c) {
    if (!m_text || index < 0) return;
    int32_t len = Data()->length;
    if (index < len) {
        HStringData* d = EnsureBuffer(len + 1, true, true);
        m_text[index] = c;
        // Writing a NUL inside the text cuts it there, so the length has to follow.
        if (c == '\0') d->length = index;
        return;
    }
    if (static_cast<int64_t>(index) + 2 > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    HStringData* d = EnsureBuffer(index + 2, true, true);
    // A position past the end is reached by padding with spaces: 'x' at 4 in "ab" gives "ab  x"
    // with length 5.
    std::memset(m_text + len, ' ', static_cast<size_t>(index - len));
    m_text[index] = c;
    d->length = index + 1;
    m_text[index + 1] = '\0';
}

char HBaseString::GetAt(int32_t index) const {
    // The bound is the capacity and not the length, so an index equal to the length reads the
    // terminating NUL.
    if (!m_text || index < 0 || index >= Data()->capacity) return '\0';
    return m_text[index];
}

// ---- searching ----

int32_t HBaseString::Find(const char* text, int32_t start) const {
    if (!text || !*text || !m_text || start < 0 || start >= Data()->length) return -1;
    if (text == m_text) return 0;
    // `start` should be the first byte of a character, because the search splits the text into
    // characters from there on. The result counts from the beginning of the string, not from
    // `start`.
    const char* p = SjisFindText(m_text + start, text, -1, false);
    return p ? static_cast<int32_t>(p - m_text) : -1;
}

int32_t HBaseString::FindNoCase(const char* text, int32_t start) const {
    if (!text || !*text || !m_text || start < 0 || start >= Data()->length) return -1;
    if (text == m_text) return 0;
    const char* p = SjisFindText(m_text + start, text, -1, true);
    return p ? static_cast<int32_t>(p - m_text) : -1;
}

int32_t HBaseString::Find(char c, int32_t start) const {
    if (!m_text || start < 0 || start >= Data()->length) return -1;
    const char* p = StrFindChar(m_text + start, c);
    return p ? static_cast<int32_t>(p - m_text) : -1;
}

int32_t HBaseString::FindNoCase(char c, int32_t start) const {
    if (!m_text || start < 0 || start >= Data()->length) return -1;
    const char* p = StrFindCharNoCase(m_text + start, c);
    return p ? static_cast<int32_t>(p - m_text) : -1;
}

int32_t HBaseString::ReverseFind(const char* text, int32_t start) const {
    if (!text || !*text || !m_text) return -1;
    // `start` is where the backward search begins, and -1 stands for the end of the text.
    return SjisReverseFindText(m_text, start, text, -1, false, Data()->length);
}

int32_t HBaseString::ReverseFindNoCase(const char* text, int32_t start) const {
    if (!text || !*text || !m_text) return -1;
    return SjisReverseFindText(m_text, start, text, -1, true, Data()->length);
}

namespace {

// Index of the last character before limit whose first byte is c, or -1.
int32_t LastCharBefore(const char* t, int32_t len, int32_t limit, char c, bool ignoreCase) {
    // A negative limit means the whole text, which is how the default end position of the callers
    // arrives here.
    if (limit < 0 || limit > len) limit = len;
    unsigned char want = ignoreCase ? Fold(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
    int32_t found = -1;
    // Runs forward even though the last hit is wanted, because characters are split reliably only
    // from the start of the text. In 0x83 0x5C the second byte is thus not taken for a backslash.
    for (int32_t i = 0; i < limit; i += CharLen(t, i, len)) {
        unsigned char b = static_cast<unsigned char>(t[i]);
        if ((ignoreCase ? Fold(b) : b) == want) found = i;
    }
    return found;
}

}  // namespace

int32_t HBaseString::ReverseFind(char c, int32_t start) const {
    if (!m_text || c == '\0') return -1;
    return LastCharBefore(m_text, Data()->length, start, c, false);
}

int32_t HBaseString::ReverseFindNoCase(char c, int32_t start) const {
    if (!m_text || c == '\0') return -1;
    return LastCharBefore(m_text, Data()->length, start, c, true);
}

int32_t HBaseString::FindOneOf(const char* set, int32_t start) const {
    if (!set || !*set || !m_text || start < 0) return -1;
    size_t setLen = std::strlen(set);
    // Bounded by the length, so the search goes on past a NUL inside the text.
    for (int32_t i = start; i < Data()->length; ++i)
        if (m_text[i] != '\0' && std::memchr(set, m_text[i], setLen)) return i;
    return -1;
}

// ---- comparing ----

int32_t HBaseString::Compare(const char* text, int32_t n) const {
    // A null text compares like an empty one, and an empty string sorts before any other.
    if (!text || !*text) return IsEmpty() ? 0 : 1;
    if (IsEmpty()) return -1;
    if (text == m_text) return 0;
    if (n > 0) return SignOf(std::strncmp(m_text, text, static_cast<size_t>(n)));
    return SignOf(std::strcmp(m_text, text));  // strcmp orders by unsigned bytes
}

int32_t HBaseString::CompareNoCase(const char* text, int32_t n) const {
    if (!text || !*text) return IsEmpty() ? 0 : 1;
    if (IsEmpty()) return -1;
    if (text == m_text) return 0;
    // Unlike Compare, this can return a byte difference instead of -1 or 1, so callers should look
    // at the sign only.
    return n > 0 ? StrCompareNoCaseN(m_text, text, n) : StrCompareNoCase(m_text, text);
}

// ---- replacing ----

int32_t HBaseString::ReplaceAll(const char* oldText, int32_t oldLength, const char* newText, int32_t newLength) {
    // Patterns inside our own buffer would move under us.
    if (Owns(oldText)) {
        // The inner call gets a pattern outside this buffer and so passes this test; it may still
        // copy newText in the same way.
        TempCopy copy(oldText, oldLength);
        return ReplaceAll(copy.Get(), oldLength, newText, newLength);
    }
    if (Owns(newText)) {
        TempCopy copy(newText, newLength);
        return ReplaceAll(oldText, oldLength, copy.Get(), newLength);
    }
    // All positions are collected before anything is written, so the final size is known and one
    // allocation is enough. Matches do not overlap: "aa" is found once in "aaa".
    std::vector<int32_t> found;
    for (const char* p = m_text; (p = SjisFindText(p, oldText, oldLength, false)) != nullptr; p += oldLength)
        found.push_back(static_cast<int32_t>(p - m_text));
    // Returning here leaves a shared buffer shared.
    if (found.empty()) return 0;

    HStringData* d = Data();
    int32_t len = d->length;
    // Replacing "-" by "::" in "a-b-c" gives 5 + 2 * (2 - 1) = 7.
    int64_t total = len + static_cast<int64_t>(found.size()) * (newLength - oldLength);
    if (total + 1 > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    char* dst;
    HStringData* fresh = nullptr;
    // In place needs a single owner as well as a replacement that is not longer; a longer one
    // would overwrite text not yet read.
    if (newLength <= oldLength && d->refs == 1) {
        dst = m_text;  // shrinking in place: writes never overtake reads
    } else {
        fresh = NewData(GrownCapacity(d->capacity, total + 1, 1101), 1101);
        dst = fresh->Text();
    }
    int32_t w = 0, r = 0;
    // w is the write position and r the read position. For "a-b-c" with "::" the matches are 1 and
    // 3: w goes 1, 3 and r becomes 2, then w goes 4, 6 and r becomes 4, and the tail "c" brings w
    // to 7.
    for (int32_t pos : found) {
        // memmove, because in the in-place case source and target are the same buffer.
        std::memmove(dst + w, m_text + r, static_cast<size_t>(pos - r));
        w += pos - r;
        std::memcpy(dst + w, newText, static_cast<size_t>(newLength));
        w += newLength;
        r = pos + oldLength;
    }
    std::memmove(dst + w, m_text + r, static_cast<size_t>(len - r));
    w += len - r;
    dst[w] = '\0';
    if (fresh) {
        // The old buffer is the source of the copying above, so it may go only now.
        Release();
        m_text = dst;
        d = fresh;
    }
    d->length = w;
    return static_cast<int32_t>(found.size());
}

int32_t HBaseString::Replace(const char* oldText, int32_t oldLength, const char* newText, int32_t newLength) {
    if (!m_text || !oldText || !newText) return 0;
    int32_t len = Data()->length;
    if (len == 0) return 0;
    if (oldLength < 0) oldLength = static_cast<int32_t>(std::strlen(oldText));
    if (newLength < 0) newLength = static_cast<int32_t>(std::strlen(newText));
    // An empty pattern would match without moving forward, so it is refused; one longer than the
    // text cannot occur.
    if (oldLength == 0 || oldLength > len) return 0;
    if (newLength == 0) return Remove(oldText, oldLength);
    return ReplaceAll(oldText, oldLength, newText, newLength);
}

int32_t HBaseString::Replace(const char* oldText, const char* newText) {
    if (!oldText || !newText) return 0;
    return Replace(oldText, -1, newText, -1);
}

int32_t HBaseString::Remove(const char* text, int32_t length) {
    if (!m_text || !text) return 0;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (length == 0 || length > Data()->length) return 0;
    return ReplaceAll(text, length, "", 0);
}

int32_t HBaseString::ReplaceChar(char oldChar, char newChar) {
    if (oldChar == newChar || IsEmpty()) return 0;
    int32_t len = Data()->length;
    int32_t count = 0;
    for (int32_t i = 0; i < len; i += CharLen(m_text, i, len)) {
        if (m_text[i] != oldChar) continue;
        // The private copy is made at the first hit, so a string without the character stays
        // shared. The length does not change, so the positions stay valid in the new buffer.
        if (count++ == 0) EnsureBuffer(len + 1, true, true);
        m_text[i] = newChar;
    }
    return count;
}

int32_t HBaseString::RemoveChar(char c) {
    if (IsEmpty() || c == '\0') return 0;
    // Looks before it asks for a private buffer, so a string without the character is neither
    // copied nor written.
    if (LastCharBefore(m_text, Data()->length, -1, c, false) < 0) return 0;
    int32_t len = Data()->length;
    HStringData* d = EnsureBuffer(len + 1, true, true);
    int32_t w = 0;
    for (int32_t i = 0; i < len;) {
        int32_t n = CharLen(m_text, i, len);
        // Only one-byte characters are dropped. A double-byte character whose first or second byte
        // equals c is kept whole.
        if (!(n == 1 && m_text[i] == c)) {
            std::memmove(m_text + w, m_text + i, static_cast<size_t>(n));
            w += n;
        }
        i += n;
    }
    int32_t removed = len - w;
    d->length = w;
    m_text[w] = '\0';
    return removed;
}

// ---- case and trimming ----

void HBaseString::MapLetters(bool upper) {
    if (IsEmpty()) return;
    int32_t len = Data()->length;
    EnsureBuffer(len + 1, true, true);
    // The step is worked out after the byte was changed. This works because the mapping touches
    // ASCII letters only and leaves lead bytes as they are; second bytes are skipped and keep
    // their value.
    for (int32_t i = 0; i < len; i += CharLen(m_text, i, len)) {
        auto c = static_cast<unsigned char>(m_text[i]);
        m_text[i] = static_cast<char>(upper ? UpperOf(c) : Fold(c));
    }
}

void HBaseString::MakeUpper() { MapLetters(true); }

void HBaseString::MakeLower() { MapLetters(false); }

void HBaseString::TrimLeft() {
    int32_t len = GetLength();
    int32_t i = 0;
    while (i < len && IsSpaceChar(static_cast<unsigned char>(m_text[i]))) ++i;
    if (i > 0) Delete(0, i);
}

void HBaseString::TrimRight() {
    int32_t len = GetLength();
    int32_t end = len;
    while (end > 0 && IsSpaceChar(static_cast<unsigned char>(m_text[end - 1]))) --end;
    if (end < len) SetLength(end);
}

void HBaseString::Trim() {
    // Cutting the right end first leaves fewer bytes for TrimLeft to move.
    TrimRight();
    TrimLeft();
}

void HBaseString::TrimLeft(char c) {
    // A lead byte is never a character of its own, so it is never trimmed.
    if (c == '\0' || IsSjisLeadByte(c)) return;
    int32_t len = GetLength();
    int32_t i = 0;
    while (i < len && m_text[i] == c) ++i;
    if (i > 0) Delete(0, i);
}

void HBaseString::TrimRight(char c) {
    int32_t len = GetLength();
    int32_t end = 0;
    // Scans forward, since a byte at the end may be the second half of a character. With c a
    // backslash and the text 'a' 0x83 0x5C 0x5C, `end` becomes 1, then 3, and the last byte alone
    // is cut.
    for (int32_t i = 0; i < len;) {
        int32_t n = CharLen(m_text, i, len);
        if (!(n == 1 && m_text[i] == c)) end = i + n;
        i += n;
    }
    if (end < len) SetLength(end);
}

// Removes whole copies of the text, as many as stand in a row: "ab" taken from "ababc" leaves "c".
void HBaseString::TrimLeft(const char* text) {
    if (!text || !*text) return;
    int32_t tl = static_cast<int32_t>(std::strlen(text));
    int32_t len = GetLength();
    int32_t i = 0;
    while (len - i >= tl && std::memcmp(m_text + i, text, static_cast<size_t>(tl)) == 0) i += tl;
    if (i > 0) Delete(0, i);
}

void HBaseString::TrimRight(const char* text) {
    if (!text || !*text) return;
    int32_t tl = static_cast<int32_t>(std::strlen(text));
    int32_t len = GetLength();
    // Character starts, so that a pattern is never cut out of the middle of a character.
    std::vector<bool> start(static_cast<size_t>(len) + 1, false);
    for (int32_t i = 0; i < len; i += CharLen(m_text, i, len)) start[static_cast<size_t>(i)] = true;
    start[static_cast<size_t>(len)] = true;
    // Moves back one whole copy at a time: for "ab" at the end of "xabab" it goes 5, 3, 1.
    int32_t end = len;
    while (end >= tl && start[static_cast<size_t>(end - tl)] &&
           std::memcmp(m_text + end - tl, text, static_cast<size_t>(tl)) == 0)
        end -= tl;
    if (end < len) SetLength(end);
}

char HBaseString::GetLastChar() const {
    if (IsEmpty()) return '\0';
    HSjisHistory history;
    // For a double-byte character this is its lead byte, not the last byte of the text.
    return *SjisPrevChar(m_text + Data()->length, m_text, history);
}

// ---- formatting ----

void HBaseString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // va_end has to run on every way out, and FormatV can throw when memory runs out.
    try {
        FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void HBaseString::FormatV(const char* format, va_list args) {
    if (!format || !*format) {
        if (m_text) SetLength(0);
        return;
    }
    // Measure exactly first, so the buffer always holds what the formatting writes.
    va_list measure;
    // vsnprintf uses up the list it is given, and the arguments are needed again for the real
    // formatting, so the measuring works on a copy.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        if (m_text) SetLength(0);
        return;
    }
    if (static_cast<int64_t>(n) + 1 > kMaxCapacity) throw HBadAllocException(kStringModule, 1101);
    // Without a buffer of its own no argument can point into this string, so the text is formatted
    // straight into the new buffer.
    if (!m_text) {
        HStringData* d = EnsureBuffer(n + 1, true, false);
        std::vsnprintf(m_text, static_cast<size_t>(n) + 1, format, args);
        // A "%c" with the value 0 puts a NUL into the output; the length ends at the first one.
        d->length = static_cast<int32_t>(strnlen(m_text, static_cast<size_t>(n)));
        m_text[d->length] = '\0';
        if (d->length == 0) Release();
        return;
    }
    // An argument may be our own text: format aside, then copy in.
    auto* block = static_cast<char*>(PoolAlloc(static_cast<size_t>(n) + 1));
    std::vsnprintf(block, static_cast<size_t>(n) + 1, format, args);
    // The block has no owner object, so it must be freed by hand when Assign throws as well.
    try {
        Assign(block, static_cast<int32_t>(strnlen(block, static_cast<size_t>(n))));
    } catch (...) {
        PoolFree(block);
        throw;
    }
    PoolFree(block);
}

// ---- HString ----

HString HString::Mid(int32_t index) const {
    if (index < 0) index = 0;
    int32_t len = GetLength();
    if (index == 0) return *this;
    // An index equal to the length passes this test and gives an empty string through the
    // constructor below.
    if (index > len) return HString();
    return HString(m_text + index, len - index);
}

HString HString::Mid(int32_t index, int32_t count) const {
    if (index < 0) index = 0;
    int32_t len = GetLength();
    if (count < 0 || index > len) return HString();
    // Compares with what is left instead of adding index and count, which could overflow. With
    // length 5 and index 2 a huge count becomes 3.
    if (count > len - index) count = len - index;
    if (index == 0 && count == len) return *this;
    return HString(m_text + index, count);
}

// n counts bytes, so the caller has to choose a value that does not split a double-byte character.
// A negative n gives an empty string, one at or past the length the whole.
HString HString::Left(int32_t n) const {
    if (n < 0) return HString();
    if (n < GetLength()) return HString(m_text, n);
    return *this;
}

HString HString::Right(int32_t n) const {
    if (n < 0) return HString();
    int32_t len = GetLength();
    if (n < len) return HString(m_text + len - n, n);
    return *this;
}

HString HString::LeftUntilAny(const char* set) const {
    // With nothing to stop at the whole text is the answer; SpanIncluding answers the same input
    // with an empty string.
    if (!set || !*set) return *this;
    size_t setLen = std::strlen(set);
    int32_t len = GetLength();
    int32_t i = 0;
    while (i < len && !(m_text[i] != '\0' && std::memchr(set, m_text[i], setLen))) ++i;
    return Left(i);
}

HString HString::SpanIncluding(const char* set) const {
    if (!set || !*set) return HString();
    size_t setLen = std::strlen(set);
    int32_t len = GetLength();
    int32_t i = 0;
    while (i < len && m_text[i] != '\0' && std::memchr(set, m_text[i], setLen)) ++i;
    return Left(i);
}

// ---- Shift_JIS routines on plain texts ----

const char* SjisFindText(const char* text, const char* pattern, int32_t patternLength, bool ignoreCase) {
    if (!text || !pattern || patternLength == 0) return nullptr;
    if (pattern == text) return text;
    if (patternLength < 0) patternLength = static_cast<int32_t>(std::strlen(pattern));
    if (patternLength == 0) return nullptr;
    const unsigned char* t = U(text);
    const unsigned char* p = U(pattern);
    // Candidates begin only where a character begins: searching 0x41 in 0x83 0x41 0x41 gives
    // offset 2, not 1.
    for (size_t i = 0; t[i];) {
        int32_t k = 0;
        for (; k < patternLength; ++k) {
            unsigned char a = t[i + static_cast<size_t>(k)];
            // The text ends inside this candidate, so it ends inside every later one too.
            if (!a) return nullptr;
            unsigned char b = p[k];
            if (ignoreCase) {
                a = Fold(a);
                b = Fold(b);
            }
            if (a != b) break;
        }
        if (k == patternLength) return text + i;
        if (!StepChar(t, i)) return nullptr;
    }
    return nullptr;
}

namespace {

// Shared body of the no-case comparisons, over at most limit bytes (negative: no limit).
int32_t CompareNoCaseUpTo(const char* a, const char* b, int64_t limit) {
    if (a == b) return 0;
    // A null text ranks as an empty one: the result is 0 if the other is empty too, and otherwise
    // has the sign that puts null first.
    if (!a) return -static_cast<int32_t>(Fold(U(b)[0]));
    if (!b) return Fold(U(a)[0]);
    // Names looked up in property maps mostly come spelt as they were stored: equal bytes
    // answer at once.
    if (limit < 0 && std::strcmp(a, b) == 0) return 0;
    const unsigned char* x = U(a);
    const unsigned char* y = U(b);
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        unsigned char ca = Fold(x[i]);
        unsigned char cb = Fold(y[i]);
        if (ca != cb) return static_cast<int32_t>(ca) - cb;
        if (!ca) return 0;
        // Folding leaves lead bytes alone, so both texts have the same one here. 0x83 0x41 and
        // 0x83 0x61 are different characters, not two cases of one letter, and give -32.
        if (IsSjisLeadByte(x[i])) {
            // The second byte compares exactly; stop at a NUL or at the limit.
            if (limit >= 0 && i + 1 >= limit) return 0;
            ++i;
            if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - y[i];
            if (!x[i]) return 0;
        }
    }
    return 0;
}

}  // namespace

int32_t StrCompareNoCase(const char* a, const char* b) { return CompareNoCaseUpTo(a, b, -1); }

int32_t StrCompareNoCaseN(const char* a, const char* b, int32_t n) {
    // Must be caught here, because the shared body takes a negative limit as no limit.
    if (n <= 0) return 0;
    return CompareNoCaseUpTo(a, b, n);
}

namespace {

const char* FindCharFrom(const char* text, char c, bool ignoreCase) {
    if (!text) return nullptr;
    unsigned char want = static_cast<unsigned char>(c);
    if (ignoreCase) want = Fold(want);
    const unsigned char* t = U(text);
    // Tests the first byte of each character. The loop ends at the NUL before testing it, so
    // searching for '\0' gives null.
    for (size_t i = 0; t[i];) {
        if ((ignoreCase ? Fold(t[i]) : t[i]) == want) return text + i;
        if (!StepChar(t, i)) return nullptr;
    }
    return nullptr;
}

}  // namespace

const char* StrFindChar(const char* text, char c) { return FindCharFrom(text, c, false); }
const char* StrFindCharNoCase(const char* text, char c) { return FindCharFrom(text, c, true); }

// Gives the start of the character that ends before `position`, or null at the start of the text.
// To walk backwards, pass the last result and the same history each time; a new text or another
// position needs a fresh history, because a stored entry is returned without looking at
// `position`.
const char* SjisPrevChar(const char* position, const char* start, HSjisHistory& history) {
    if (history.count > 0) {
        --history.count;
        // Entries were stored in forward order, so the newest is the next one when going back.
        return history.entries[(history.first + history.count) % 32];
    }
    if (!position || !start || position <= start) return nullptr;
    const unsigned char* s = U(start);
    ptrdiff_t p = position - start - 1;
    if (p == 0) return start;
    unsigned char c = s[p];
    // Such a byte cannot be the second of a pair, so it is a character of its own and no search is
    // needed.
    if (c < 0x40 || c > 0xFC || c == 0x7F) return start + p;
    // Back over bytes that could still be second bytes; the byte after the run's end is
    // known to start a character.
    ptrdiff_t q = p - 1;
    for (; q >= 0; --q) {
        unsigned char b = s[q];
        bool trailRange = b >= 0x40 && b <= 0xFC && b != 0x7F;
        // A byte that is not a lead byte ends a character either way, so the one after it starts a
        // new one. Lead bytes lie inside the tested range, so a byte outside it settles the matter
        // too.
        if (!trailRange || (((p - q) & 1) && !IsSjisLeadByte(b))) break;
    }
    ptrdiff_t at = q + 1;
    // Goes forward again from the known start to the character that covers p, storing the starts
    // it passes. For 0x83 0x83 0x83 0x41 with position 4, offset 0 is stored and 2 returned; the
    // next call returns 0 from the history.
    for (;;) {
        ptrdiff_t n = (IsSjisLeadByte(s[at]) && at < p) ? 2 : 1;
        if (at + n - 1 >= p) return start + at;
        int32_t slot = (history.first + history.count) % 32;
        history.entries[slot] = start + at;
        // When the ring is full the oldest entry, the one farthest from the position, is
        // overwritten. Once the stored ones are used up, the next call searches again from the
        // position it is given.
        if (history.count < 32)
            ++history.count;
        else
            history.first = (history.first + 1) % 32;
        at += n;
    }
}

int32_t SjisReverseFindText(const char* text, int32_t start, const char* pattern, int32_t patternLength,
                            bool ignoreCase, int32_t textLength) {
    if (!text || !*text || !pattern || !*pattern || patternLength == 0) return -1;
    if (pattern == text) return 0;
    if (patternLength < 0) patternLength = static_cast<int32_t>(std::strlen(pattern));
    int32_t len = textLength < 0 ? static_cast<int32_t>(std::strlen(text)) : textLength;
    // A match must begin before `start` but, when longer than one byte, may run past it; its end
    // is checked against the length of the text only.
    if (start == -1) start = len;
    if (start < 0 || start > len) return -1;
    HSjisHistory history;
    const char* pos = text + start;
    for (const char* s; (s = SjisPrevChar(pos, text, history)) != nullptr; pos = s) {
        // Too close to the end to hold the pattern; earlier characters may still do.
        if (len - (s - text) < patternLength) continue;
        bool match;
        if (patternLength == 1) {
            unsigned char a = U(s)[0], b = U(pattern)[0];
            if (ignoreCase) {
                a = Fold(a);
                b = Fold(b);
            }
            // pos is the end of the character at s, so the distance of 1 keeps a one-byte pattern
            // from matching the lead byte of a pair.
            match = pos - s == 1 && a == b;
        } else if (ignoreCase) {
            match = StrCompareNoCaseN(s, pattern, patternLength) == 0;
        } else {
            match = std::strncmp(s, pattern, static_cast<size_t>(patternLength)) == 0;
        }
        if (match) return static_cast<int32_t>(s - text);
    }
    return -1;
}

const char* SjisReverseFindChar(const char* text, char c, int32_t length) {
    if (!text || c == '\0') return nullptr;
    // A given length is only an upper bound, as a NUL before it ends the text.
    int32_t len = length < 0 ? static_cast<int32_t>(std::strlen(text)) : static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
    int32_t i = LastCharBefore(text, len, len, c, false);
    return i < 0 ? nullptr : text + i;
}

const char* SjisFindLastSeparator(const char* text, const char* before) {
    if (!text) return nullptr;
    const char* found = nullptr;
    const unsigned char* t = U(text);
    // `before` is exclusive and has to point into the same text. Going by characters matters for
    // paths, because a backslash value can be the second byte of a pair, as in 0x83 0x5C.
    for (size_t i = 0; t[i] && (!before || text + i < before);) {
        if (IsPathSeparator(t[i])) found = text + i;
        i += (IsSjisLeadByte(t[i]) && t[i + 1]) ? 2 : 1;
    }
    return found;
}

const char* SjisFindFirstSeparator(const char* text) {
    if (!text) return nullptr;
    const unsigned char* t = U(text);
    for (size_t i = 0; t[i];) {
        if (IsPathSeparator(t[i])) return text + i;
        // A lead byte right before the NUL counts as one byte, so the step lands on the NUL and
        // not beyond it.
        i += (IsSjisLeadByte(t[i]) && t[i + 1]) ? 2 : 1;
    }
    return nullptr;
}
