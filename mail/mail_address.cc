// The display name and the address of a From text.
#include "mail/mail_address.h"

#include <cstring>
#include <string>

#include "tktools/char_class.h"

namespace {

// Splits a From text in two passes. The first pass finds the first double-quoted stretch, which
// becomes the name and is cut out, so that brackets inside a quoted name cannot be taken for
// delimiters. The second pass looks in the remainder for angle brackets, then for parentheses, and
// trims what they enclose into the caller's strings.
constexpr size_t kMissing = std::string::npos;

// Index of the first single-byte occurrence of c, or kMissing.
size_t FindSingleByte(const std::string& text, char c) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsJisLeadByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (text[i] == c) return i;
    }
    return kMissing;
}

void AssignTrimmed(HString& out, const std::string& text, size_t from, size_t to) {
    out.Assign(text.data() + from, static_cast<int32_t>(to - from));
    out.Trim();
}

}  // namespace

void SplitMailAddress(const char* text, HString& name, HString& address) {
    name.Assign("", 0);
    address.Assign("", 0);
    if (text == nullptr) return;
    const std::string whole(text);
    size_t open = kMissing, close = kMissing;
    for (size_t i = 0; i < whole.size() && close == kMissing; ++i) {
        const char c = whole[i];
        // A Shift_JIS trail byte can be 0x5C, the code of a backslash. In the pair 95 5C before a
        // closing quote, reading 5C as an escape would skip that quote and lose the name.
        if (IsJisLeadByte(static_cast<unsigned char>(c)) || c == '\\') {
            ++i;  // the next byte is a trail byte, or taken literally
        } else if (c == '"') {
            (open == kMissing ? open : close) = i;
        }
    }
    const bool quoted = close != kMissing;
    std::string rest = whole;
    if (quoted) {
        AssignTrimmed(name, whole, open + 1, close);
        // For "a(b" C (d) the quotes are at 0 and 4, so the name is a(b and the rest is C (d). The
        // comment d is then ignored and the address becomes c.
        rest = whole.substr(0, open) + whole.substr(close + 1);
    }
    const size_t lt = FindSingleByte(rest, '<'), gt = FindSingleByte(rest, '>');
    const size_t lp = FindSingleByte(rest, '('), rp = FindSingleByte(rest, ')');
    if (lt != kMissing && gt != kMissing && lt < gt) {
        AssignTrimmed(address, rest, lt + 1, gt);
        if (!quoted) {
            AssignTrimmed(name, rest, 0, lt);
            if (name.IsEmpty()) AssignTrimmed(name, rest, gt + 1, rest.size());
        }
    } else if (lp != kMissing && rp != kMissing && lp < rp) {
        if (!quoted) AssignTrimmed(name, rest, lp + 1, rp);
        AssignTrimmed(address, rest, 0, lp);
        if (address.IsEmpty()) AssignTrimmed(address, rest, rp + 1, rest.size());
    } else {
        // Unpaired or reversed brackets also end here and stay in the address.
        AssignTrimmed(address, rest, 0, rest.size());
    }
    address.MakeLower();
}
