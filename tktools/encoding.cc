// Japanese encodings: detection, JIS/EUC-JP to Shift_JIS, vendor codes, UTF-8 by code page 932.
#include "tktools/encoding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "tktools/cfxstring.h"
#include "tktools/cp932_tables.h"
#include "tktools/exceptions.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// Joins the two lead ranges into gapless table rows: 0x81 to 0x9F give 0 to 30, and 0xE0 goes on
// with 31. The argument must be a lead byte.
inline int32_t LeadIndex(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }

// Bytes up to the bound: the NUL or length, whichever comes first.
size_t BoundedLength(const char* text, int32_t length) {
    // With a bound given, strnlen reads no further than length, so the text then needs no NUL.
    return length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
}

uint16_t NormalizeVendorCode(uint16_t c) {
    // Single codes that follow no common offset. Several inputs share a result, such as 0x879A and
    // 0xFA5B, which both give 0x81E6.
    switch (c) {
        case 0x8790: return 0x81E0;
        case 0x8791: return 0x81DF;
        case 0x8792: return 0x81E7;
        case 0x8795: return 0x81E3;
        case 0x8796: return 0x81DB;
        case 0x8797: return 0x81DA;
        case 0x879A: return 0x81E6;
        case 0x879B: return 0x81BF;
        case 0x879C: return 0x81BE;
        case 0xEEF9: return 0x81CA;
        case 0xFA54: return 0x81CA;
        case 0xFA58: return 0x878A;
        case 0xFA59: return 0x8782;
        case 0xFA5A: return 0x8784;
        case 0xFA5B: return 0x81E6;
        default: break;
    }
    // Adding delta moves a whole run: 0xED40 + 0x0D1C is 0xFA5C. The next run adds one more, so
    // 0xED63 becomes 0xFA80 and 0x7F, which is no second byte, is skipped.
    struct Shift { uint16_t first, last; int32_t delta; };
    // NEC-selected IBM extensions to the IBM extensions; IBM duplicates of NEC row 13.
    static constexpr Shift kShifts[] = {
        {0xED40, 0xED62, 0x0D1C}, {0xED63, 0xED7E, 0x0D1D}, {0xED80, 0xEDE0, 0x0D1C},
        {0xEDE1, 0xEDFC, 0x0D5F}, {0xEE40, 0xEE62, 0x0D1C}, {0xEE63, 0xEE7E, 0x0D1D},
        {0xEE80, 0xEEE0, 0x0D1C}, {0xEEE1, 0xEEEC, 0x0D5F}, {0xEEEF, 0xEEF8, 0x0B51},
        {0xEEFA, 0xEEFC, 0x0B5B}, {0xFA4A, 0xFA53, -0x72F6},
    };
    // The ranges do not overlap, so their order is free. No result falls into an input range or a
    // case above, so normalising twice changes nothing more.
    for (const Shift& s : kShifts)
        if (c >= s.first && c <= s.last) return static_cast<uint16_t>(c + s.delta);
    return c;
}

// Appends to an HString through its writable buffer, growing by doubling.
class StringWriter {
public:
    // The string's buffer stays open from here until Finish or Fail, and one of them must be
    // called before out is used.
    StringWriter(HString& out, size_t reserve) : out_(out) {
        out_.Release();
        // The start size is never zero, because doubling in Grow could not get away from zero.
        Take(reserve ? reserve : 8);
    }
    void Put(uint8_t c) {
        if (len_ == cap_) Grow(1);
        buf_[len_++] = c;
    }
    void Put(const void* bytes, size_t n) {
        // Room is secured before copying, so a block is written whole and len_ stays within cap_.
        if (len_ + n > cap_) Grow(n);
        std::memcpy(buf_ + len_, bytes, n);
        len_ += n;
    }
    void Finish() { out_.ReleaseBuffer(static_cast<int32_t>(len_)); }
    // Closes the buffer with length 0: a failed conversion leaves an empty string, not half a
    // result.
    void Fail() { out_.ReleaseBuffer(0); }

private:
    void Grow(size_t need) {
        // The string is told how many bytes are valid before a larger buffer is asked for. The old
        // pointer may not outlive that request, so Take sets buf_ and cap_ anew.
        out_.ReleaseBuffer(static_cast<int32_t>(len_));
        size_t want = cap_;
        while (want < len_ + need) want *= 2;
        Take(want);
    }
    // The buffer holds at least n bytes and its terminator; use all the string gave.
    void Take(size_t n) {
        buf_ = reinterpret_cast<uint8_t*>(out_.GetBuffer(static_cast<int32_t>(n)));
        // One byte of the capacity is kept back for the terminator.
        cap_ = static_cast<size_t>(out_.GetCapacity() - 1);
    }

    HString& out_;
    uint8_t* buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
};

void PutReference(StringWriter& w, uint32_t codePoint) {
    char ref[16];
    // U+3042 becomes "&#x3042;". Even eight hex digits make 12 characters and a NUL, which fit in
    // ref.
    int n = std::snprintf(ref, sizeof ref, "&#x%X;", codePoint);
    w.Put(ref, static_cast<size_t>(n));
}

// Input of the UTF-8 front ends: false for none; skips a leading byte-order mark.
bool TakeUtf8Input(const char*& bytes, int32_t length, size_t& len) {
    // Empty input is reported as none, and the front ends turn that into a result of 0.
    if (!bytes || !*bytes || length == 0) return false;
    len = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    // The length is tested first so that memcmp stays inside the input. Input that is only a
    // byte-order mark leaves len 0 and still counts as input.
    if (len > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        len -= 3;
    }
    return true;
}

// True when a decode that failed was cut by the bound rather than malformed.
bool CutByBound(const uint8_t* p, int32_t count, size_t left) {
    // Utf8Decode gives the full announced length when it meets the limit: 0xE3 0x81 with 2 bytes
    // left gives 3. A wrong following byte gives a count inside the input. Leads from 0xF8 up also
    // announce too much, so the range test excludes them.
    return static_cast<size_t>(count) > left && p[0] >= 0xC0 && p[0] <= 0xF7;
}

}  // namespace

int32_t DetectJapaneseEncoding(const char* text) {
    if (!text) return kEncodingAscii;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // Remembers high bytes that fit both Shift_JIS and EUC-JP. They settle nothing on the spot,
    // and the scan goes on for a decisive byte.
    bool highSeen = false;
    for (size_t i = 0; p[i]; ++i) {
        uint8_t c = p[i];
        if (c == kEsc) {
            // Each look-ahead stops at the NUL before reading further.
            uint8_t a = p[i + 1];
            // A recognised escape decides at once, whatever high bytes came before it.
            if (a == 'K') return kEncodingJis;
            if (a == '$' || a == '(') {
                uint8_t b = p[i + 2];
                if (a == '$' && (b == 0x40 || b == 'B')) return kEncodingJis;
                if (a == '(' && (b == 'B' || b == 'J')) return kEncodingJis;
            }
            continue;
        }
        if (c <= 0x80) continue;
        // 0x8E is a Shift_JIS lead byte and also the EUC-JP prefix for half-width katakana. Only a
        // second byte outside 0xA1 to 0xDF settles it as Shift_JIS.
        if (c == 0x8E) {
            uint8_t n = p[++i];
            if (!n) break;
            if ((n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xA0) || (n >= 0xE0 && n <= 0xFC))
                return kEncodingSjis;
            highSeen = true;
            continue;
        }
        // The other bytes from 0x81 to 0x9F are taken as Shift_JIS lead bytes.
        if (c <= 0x9F) return kEncodingSjis;
        if (c == 0xA0) continue;
        if (c <= 0xDF) {
            // 0xA1 to 0xDF may be half-width katakana in Shift_JIS or half of an EUC-JP character,
            // so just one byte is consumed.
            highSeen = true;
            continue;
        }
        if (c <= 0xFC) {
            uint8_t n = p[++i];
            if (!n) break;
            // EUC-JP second bytes start at 0xA1, so a lower one means Shift_JIS. 0x8E is left out
            // because it may open the next EUC-JP character.
            if ((n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xA0 && n != 0x8E)) return kEncodingSjis;
            if (n == 0xFD || n == 0xFE) return kEncodingEuc;
            highSeen = true;
            continue;
        }
        // Shift_JIS lead bytes end at 0xFC, so these two values point to EUC-JP.
        if (c == 0xFD || c == 0xFE) return kEncodingEuc;
    }
    // Text that stayed ambiguous is answered as Shift_JIS, which ConvertTextToSjis leaves
    // unconverted apart from vendor codes.
    return highSeen ? kEncodingSjis : kEncodingAscii;
}

uint16_t JisToSjisChar(int32_t first, int32_t second) {
    // Two JIS rows share one lead byte. Rows from 0x5F up use the larger offset to jump over the
    // half-width katakana: 0x5E gives 0x9F, 0x5F gives 0xE0.
    int32_t hi = ((first + 1) >> 1) + (first < 0x5F ? 0x70 : 0xB0);
    int32_t lo;
    // Odd rows fill the lower half of the second bytes, stepping over 0x7F: 0x5F gives 0x7E, 0x60
    // gives 0x80. Even rows start at 0x9F, so 0x24 0x22 becomes 0x82A0.
    if (first & 1)
        lo = second + (second < 0x60 ? 0x1F : 0x20);
    else
        lo = second + 0x7E;
    return static_cast<uint16_t>((hi & 0xFF) << 8 | (lo & 0xFF));
}

int32_t JisToSjis(char* text, int32_t length) {
    if (!text) return -1;
    auto* t = reinterpret_cast<uint8_t*>(text);
    const size_t end = BoundedLength(text, length);
    // Converting in place works because out never passes in: escapes vanish, pairs stay two bytes
    // and single bytes stay one.
    size_t in = 0, out = 0;
    bool kanji = false;
    while (in < end) {
        uint8_t c = t[in];
        if (c == kEsc) {
            uint8_t a = in + 1 < end ? t[in + 1] : 0;
            // Both kinds of escape are three bytes long, and the third is skipped unread. '$'
            // switches to double-byte mode and '(' back. An ESC before another byte, 'K' apart, is
            // dropped alone.
            if (a == '$' || a == '(') {
                if (in + 2 >= end) break;  // an escape cut by the end is dropped
                kanji = a == '$';
                in += 3;
            } else if (a == 'K') {
                kanji = true;
                in += 2;
            } else {
                in += 1;
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            // A line end returns to single-byte mode, so a missing closing escape spoils no more
            // than its own line.
            kanji = false;
            t[out++] = c;
            ++in;
            continue;
        }
        if (!kanji) {
            t[out++] = c;
            ++in;
            continue;
        }
        // Half a pair at the end is dropped.
        if (in + 1 >= end) break;
        uint16_t sjis = JisToSjisChar(c, t[in + 1]);
        t[out++] = static_cast<uint8_t>(sjis >> 8);
        t[out++] = static_cast<uint8_t>(sjis);
        in += 2;
    }
    // When nothing shrank, t[end] may lie outside the caller's length, so no terminator is
    // written; callers with a bound must set their own.
    if (out < end) t[out] = 0;
    return static_cast<int32_t>(out);
}

int32_t EucToSjis(char* text, int32_t length) {
    if (!text) return -1;
    auto* t = reinterpret_cast<uint8_t*>(text);
    const size_t end = BoundedLength(text, length);
    size_t in = 0, out = 0;
    while (in < end) {
        uint8_t c = t[in];
        if (c >= 0xA1 && c <= 0xFE) {
            if (in + 1 >= end) break;  // half a character at the end is dropped
            // Clearing the high bits turns EUC-JP into JIS: 0xA4 0xA2 becomes 0x24 0x22 and then
            // 0x82A0.
            uint16_t sjis = JisToSjisChar(c & 0x7F, t[in + 1] & 0x7F);
            t[out++] = static_cast<uint8_t>(sjis >> 8);
            t[out++] = static_cast<uint8_t>(sjis);
            in += 2;
        } else if (c == 0x8E) {
            if (in + 1 >= end) break;
            // The prefix is dropped, and the katakana byte is the same in Shift_JIS: 0x8E 0xB1
            // becomes 0xB1. As the text can only shrink, in-place work holds here too.
            t[out++] = t[in + 1];
            in += 2;
        } else {
            t[out++] = c;
            ++in;
        }
    }
    if (out < end) t[out] = 0;
    return static_cast<int32_t>(out);
}

void NormalizeSjisVendorChars(char* text) {
    if (!text) return;
    auto* t = reinterpret_cast<uint8_t*>(text);
    for (size_t i = 0; t[i];) {
        if (!IsSjisLeadByte(t[i])) {
            ++i;
            continue;
        }
        // A lead byte right before the NUL has no partner; going on would step past the
        // terminator.
        if (!t[i + 1]) break;
        uint16_t code = static_cast<uint16_t>(t[i] << 8 | t[i + 1]);
        uint16_t normal = NormalizeVendorCode(code);
        // A pair is replaced by a pair, so the text keeps its length.
        t[i] = static_cast<uint8_t>(normal >> 8);
        t[i + 1] = static_cast<uint8_t>(normal);
        i += 2;
    }
}

int32_t ConvertTextToSjis(char* text) {
    if (!text) return -1;
    int32_t kind = DetectJapaneseEncoding(text);
    int32_t result = static_cast<int32_t>(std::strlen(text));
    if (kind == kEncodingJis)
        result = JisToSjis(text);
    else if (kind == kEncodingEuc)
        result = EucToSjis(text);
    // Runs after the conversion because it expects Shift_JIS, and it leaves the length in result
    // valid.
    if (kind != kEncodingAscii) NormalizeSjisVendorChars(text);
    return result;
}

uint32_t SjisCodeToUnicode(uint32_t code) {
    if (code < 0x80) return code;
    // Half-width katakana map by a fixed distance: 0xB1 gives U+FF71. Other single bytes from 0x80
    // up give 0, which stands for no mapping.
    if (code < 0x100) return code >= 0xA1 && code <= 0xDF ? code - 0xA1 + 0xFF61 : 0;
    uint32_t lead = code >> 8, trail = code & 0xFF;
    // These checks keep both table indexes in range: the column runs from 0 to 0xBC.
    if (lead > 0xFF || !IsSjisLeadByte(static_cast<uint8_t>(lead)) || trail < 0x40 || trail > 0xFC) return 0;
    return kSjisDoubleToUnicode[LeadIndex(static_cast<uint8_t>(lead))][trail - 0x40];
}

uint16_t UnicodeToSjisCode(uint32_t codePoint) {
    if (codePoint > 0xFFFF) return 0;
    // Page numbers are stored one too high so that 0 can mean a page without mappings; hence the
    // page - 1 below.
    uint8_t page = kUnicodePageIndex[codePoint >> 8];
    return page ? kUnicodeToSjis[page - 1][codePoint & 0xFF] : 0;
}

int32_t Utf8Encode(uint32_t codePoint, char* out) {
    // out needs room for five bytes, four of the character and the NUL. U+3042 is written as 0xE3
    // 0x81 0x82.
    auto* o = reinterpret_cast<uint8_t*>(out);
    int32_t n;
    if (codePoint < 0x80) {
        o[0] = static_cast<uint8_t>(codePoint);
        n = 1;
    } else if (codePoint < 0x800) {
        o[0] = static_cast<uint8_t>(0xC0 | codePoint >> 6);
        o[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        n = 2;
    } else if (codePoint < 0x10000) {
        o[0] = static_cast<uint8_t>(0xE0 | codePoint >> 12);
        o[1] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        n = 3;
    } else if (codePoint <= 0x1FFFFF) {
        o[0] = static_cast<uint8_t>(0xF0 | codePoint >> 18);
        o[1] = static_cast<uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
        o[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        n = 4;
    } else {
        // The value needs more than the 21 bits four bytes can carry; nothing is written, not even
        // the NUL.
        return 0;
    }
    o[n] = 0;
    return n;
}

int32_t Utf8Decode(const char* bytes, int32_t& count, int32_t limit) {
    if (!bytes || limit == 0) {
        count = 0;
        return -1;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    uint8_t lead = p[0];
    // Counts the leading one bits, which give the sequence length; n < 8 ends the loop for 0xFF.
    int32_t n = 0;
    while (n < 8 && (lead & (0x80 >> n))) ++n;
    if (n == 0) {
        count = 1;
        return lead;
    }
    // One leading bit is a following byte without its lead, and more than four is no valid length.
    if (n == 1 || n > 4) {
        count = n;
        return -1;
    }
    // Keeps the payload bits of the lead. For 0xE3 0x81 0x82 cp goes 3, 0xC1, 0x3042.
    int32_t cp = lead & (0x7F >> n);
    for (int32_t i = 1; i < n; ++i) {
        // A negative limit means no bound. The check comes before the read, so no byte at or
        // beyond the limit is touched.
        if (limit >= 0 && i >= limit) {
            count = n;  // cut by the bound
            return -1;
        }
        uint8_t c = p[i];
        if ((c & 0xC0) != 0x80) {
            // count stops before the wrong byte. A NUL is also wrong here, so an unbounded decode
            // does not run past the terminator.
            count = i;
            return -1;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    count = n;
    static constexpr int32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses forms longer than needed, values above U+10FFFF and surrogates: 0xC0 0x80 decodes to
    // 0, below the 0x80 required of two bytes.
    if (cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

void HBaseString::ConvertToSjis() {
    if (IsEmpty()) return;
    int32_t kind = DetectJapaneseEncoding(GetText());
    // ASCII needs no change, so the buffer is not opened for it.
    if (kind == kEncodingAscii) return;
    int32_t length = GetLength();
    // The current length is enough, since neither conversion can make the text longer.
    char* text = GetBuffer(length);
    if (kind == kEncodingJis)
        length = JisToSjis(text, length);
    else if (kind == kEncodingEuc)
        length = EucToSjis(text, length);
    // The converters write no terminator when the length is unchanged, and
    // NormalizeSjisVendorChars reads up to the NUL.
    text[length] = 0;
    NormalizeSjisVendorChars(text);
    ReleaseBuffer(length);
}

int32_t ConvertUtf8ToSjis(const char* bytes, int32_t length, HString& out, int32_t option) {
    const size_t len = !bytes ? 0 : length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    // An unknown option falls back to the strictest handling.
    if (option < kUnmappedFails || option > kUnmappedKeepUtf8) option = kUnmappedFails;
    // The writer releases out before the input is read, so bytes must not point into out's own
    // text.
    StringWriter w(out, len + 2);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    int32_t result = 1;
    for (size_t at = 0; at < len && p[at];) {
        if (p[at] < 0x80) {  // ASCII maps to itself
            w.Put(p[at++]);
            continue;
        }
        const size_t left = len - at;
        int32_t count = 0;
        int32_t cp = Utf8Decode(bytes + at, count, static_cast<int32_t>(left));
        if (cp <= 0) {
            // A last character cut by the length is dropped and what came before is kept; a
            // malformed sequence discards the whole result.
            if (CutByBound(p + at, count, left)) break;
            w.Fail();
            return 0;
        }
        uint16_t code = UnicodeToSjisCode(static_cast<uint32_t>(cp));
        // Codes below 0x100 are single bytes, such as half-width katakana, and must not get a zero
        // lead byte.
        if (code >= 0x100) {
            w.Put(static_cast<uint8_t>(code >> 8));
            w.Put(static_cast<uint8_t>(code));
        } else if (code) {
            w.Put(static_cast<uint8_t>(code));
        } else {
            // The result turns 0 even when a substitute is written, so 0 with text in out means
            // that something was replaced.
            result = 0;
            switch (option) {
                case kUnmappedAsReference: PutReference(w, static_cast<uint32_t>(cp)); break;
                case kUnmappedAsGeta: w.Put("\x81\xAC", 2); break;  // 〓
                case kUnmappedKeepUtf8: w.Put(p + at, static_cast<size_t>(count)); break;
                default: w.Fail(); return 0;
            }
        }
        at += static_cast<size_t>(count);
    }
    w.Finish();
    return result;
}

int32_t Utf8ToSjis(const char* bytes, int32_t length, HString& out, int32_t option) {
    out.Release();
    size_t len = 0;
    // Missing or empty input returns 0 here, whereas ConvertUtf8ToSjis answers 1 with an empty
    // string.
    if (!TakeUtf8Input(bytes, length, len)) return 0;
    return ConvertUtf8ToSjis(bytes, static_cast<int32_t>(len), out, option);
}

int32_t SjisToUtf8(const char* text, int32_t length, HString& out) {
    const size_t len = !text ? 0 : length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
    // Three output bytes for each input byte is the most needed, reached by half-width katakana,
    // so the buffer does not have to grow.
    StringWriter w(out, len * 3 + 2);
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (size_t at = 0; at < len;) {
        uint8_t c = p[at];
        if (c < 0x80) {
            w.Put(c);
            ++at;
            continue;
        }
        uint32_t code = c;
        if (IsSjisLeadByte(c)) {
            // Unlike SjisToUtf8Replacing, this function gives up on half a character or an
            // unmapped code and empties out.
            if (at + 1 >= len) {
                w.Fail();
                return 0;
            }
            code = static_cast<uint32_t>(c) << 8 | p[at + 1];
            at += 2;
        } else {
            ++at;
        }
        uint32_t cp = SjisCodeToUnicode(code);
        char utf8[5];
        int32_t n = cp ? Utf8Encode(cp, utf8) : 0;
        if (n == 0) {
            w.Fail();
            return 0;
        }
        w.Put(utf8, static_cast<size_t>(n));
    }
    w.Finish();
    return 1;
}

int32_t Utf8ToNumericReferences(const char* bytes, int32_t length, HString& out) {
    out.Release();
    size_t len = 0;
    if (!TakeUtf8Input(bytes, length, len)) return 0;
    // ASCII is turned into references too: "A" becomes "&#x41;". Eight bytes per input byte cover
    // the longest case for each sequence length.
    StringWriter w(out, len * 8 + 2);
    for (size_t at = 0; at < len && bytes[at];) {
        int32_t count = 0;
        int32_t cp = Utf8Decode(bytes + at, count, static_cast<int32_t>(len - at));
        if (cp <= 0) {  // a sequence cut by the length is malformed here too
            w.Fail();
            return 0;
        }
        PutReference(w, static_cast<uint32_t>(cp));
        at += static_cast<size_t>(count);
    }
    w.Finish();
    return 1;
}

std::string SjisToUtf8Replacing(std::string_view text) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    try {
        // Each input byte yields at most three output bytes, the replacement character included,
        // so the appends below stay within this reserve.
        out.reserve(text.size() * 3);
    } catch (const std::bad_alloc&) {
        throw HToolsException(HToolsCode::kNoMemory);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    char utf8[5];
    for (size_t at = 0; at < text.size();) {
        uint8_t c = p[at];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        uint32_t cp = 0;
        // A lead byte at the end or before a NUL is taken alone and becomes U+FFFD; the NUL is
        // then copied as a character of its own.
        if (IsSjisLeadByte(c) && at + 1 < text.size() && p[at + 1] != 0) {
            cp = SjisCodeToUnicode(static_cast<uint32_t>(c) << 8 | p[at + 1]);
            // An unmapped pair is consumed whole and gives one replacement character, not two.
            at += 2;
        } else {
            cp = SjisCodeToUnicode(c);
            ++at;
        }
        int32_t n = cp != 0 ? Utf8Encode(cp, utf8) : 0;
        if (n > 0) out.append(utf8, static_cast<size_t>(n));
        else out += kReplacement;
    }
    return out;
}
