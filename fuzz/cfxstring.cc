// Shift_JIS text routines on arbitrary bytes: no read past a text's NUL, and searches agree
// with a plain forward walk over character starts.
#include "fuzz/fuzz_target.h"
#include "tktools/cfxstring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_cfxstring {

// Bytes in a heap block of exactly their size plus the NUL.
std::unique_ptr<char[]> Exact(const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Offsets where a character begins. A lead byte takes the next byte with it, but one that ends the
// text counts as a character alone: "\x8e\x52A" gives 0 and 2, a lone "\x8e" gives 0.
std::vector<size_t> Starts(const std::string& t) {
    std::vector<size_t> v;
    for (size_t i = 0; i < t.size(); i += (IsSjisLeadByte(t[i]) && i + 1 < t.size()) ? 2 : 1) v.push_back(i);
    return v;
}

// Folds bytes, not characters, so MatchAt without case also takes "\x8e\x52" and "\x8e\x72" as
// equal, trail byte 'R' against 'r'.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool MatchAt(const std::string& t, size_t s, const std::string& p, bool ignoreCase) {
    if (s + p.size() > t.size()) return false;
    for (size_t k = 0; k < p.size(); ++k) {
        char a = t[s + k], b = p[k];
        if (ignoreCase ? Fold(a) != Fold(b) : a != b) return false;
    }
    return true;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace fuzz_cfxstring

FUZZ_TARGET(cfxstring) {
    using namespace fuzz_cfxstring;
    if (size == 0) return 0;
    // The first byte picks a pattern length of 1 to 6 (8 gives 3), the pattern follows, and the
    // rest is the text, possibly empty.
    size_t plen = data[0] % 6 + 1;
    if (size < 1 + plen) return 0;
    std::string pattern(reinterpret_cast<const char*>(data + 1), plen);
    std::string text(reinterpret_cast<const char*>(data + 1 + plen), size - 1 - plen);
    // The routines stop at a NUL while the model below goes by size(), so an inner NUL would make
    // the two disagree.
    for (char& c : pattern)
        if (c == '\0') c = 'x';
    for (char& c : text)
        if (c == '\0') c = 'y';
    auto t = Exact(text);
    auto p = Exact(pattern);

    for (bool ignoreCase : {false, true}) {
        const char* got = SjisFindText(t.get(), p.get(), -1, ignoreCase);
        const char* want = nullptr;
        for (size_t s : Starts(text))
            if (MatchAt(text, s, pattern, ignoreCase)) {
                want = t.get() + s;
                break;
            }
        // Pointers are compared, so the first match must be at the same place, or both must be
        // null.
        Check(got == want);
        // A result of 0 or more must be the offset of a match; which match it is stays open here.
        int32_t r = SjisReverseFindText(t.get(), -1, p.get(), -1, ignoreCase);
        Check(r < 0 || MatchAt(text, static_cast<size_t>(r), pattern, ignoreCase));
    }
    // Swapping the arguments must flip the sign; the size of the result is free.
    Check(Sign(StrCompareNoCase(t.get(), p.get())) == -Sign(StrCompareNoCase(p.get(), t.get())));
    (void)StrCompareNoCaseN(t.get(), p.get(), static_cast<int32_t>(plen));
    (void)StrFindChar(t.get(), pattern[0]);
    (void)StrFindCharNoCase(t.get(), pattern[0]);
    (void)SjisReverseFindChar(t.get(), pattern[0]);
    (void)SjisFindLastSeparator(t.get());
    (void)SjisFindFirstSeparator(t.get());

    HString s(t.get());
    HString copy(s);
    // Replace: matches are taken left to right, each search starting behind the last match.
    size_t count = 0;
    // The expected result, built beside the count: "aaa" with pattern "aa" gives "<>a" and 1.
    std::string replaced;
    for (size_t i = 0; i < text.size();) {
        if (MatchAt(text, i, pattern, false)) {
            ++count;
            replaced += "<>";
            i += pattern.size();
            continue;
        }
        size_t n = (IsSjisLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
        replaced.append(text, i, n);
        i += n;
    }
    HString r(s);
    Check(r.Replace(p.get(), "<>") == static_cast<int32_t>(count));
    Check(std::string(r.GetText(), static_cast<size_t>(r.GetLength())) == (count ? replaced : text));
    HString f;
    f.Format("%s|%d", s.GetText(), s.GetLength());
    // Text, '|' and the digits of its length: 12 bytes give 12 + 1 + 2 = 15.
    Check(f.GetLength() == static_cast<int32_t>(text.size() + 1 + std::to_string(text.size()).size()));
    s.MakeUpper();
    s.TrimRight(pattern[0]);
    s.TrimRight(p.get());
    s.Trim();
    (void)s.GetLastChar();
    (void)s.ReverseFind(pattern[0]);
    s.Remove(p.get());
    // The edits to s since the copy was made must not show in it.
    Check(copy.Compare(t.get()) == 0 || text.empty());
    return 0;
}
