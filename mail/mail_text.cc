// The mail text encodings.
#include "mail/mail_text.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tktools/base64.h"
#include "tktools/char_class.h"
#include "tktools/encoding.h"

// Turns mail text between the 8-bit Japanese encodings and iso-2022-jp, decodes and encodes
// transfer forms, searches without case and builds header values. The character converters walk
// their input by index and hand bytes to a block writer, which remembers a failed append until its
// Finish reports it, so Finish must end every conversion. Header values take the longest path:
// EncodeHeaderValue blanks control bytes and cuts the value into chunks, AppendEncodedWord
// converts a chunk through ConvertForHeader into a temporary buffer, and Base64Encode appends the
// result. No state outlives a call except in the caller's buffer.
const char* const kMailCharsetNames[kMailCharsetNameCount] = {"us-ascii", "iso-2022-jp", "euc-jp", "shift-jis",
                                                             "iso-8859-1"};

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr uint16_t kGeta = 0x222E;  // 〓, for a character without a JIS X 0208 code

// JIS X 0201 katakana 0xA1-0xDF as JIS X 0208 codes: 。「」、・ヲァィゥェォャュョッー, ア to ン, ゛゜.
constexpr uint16_t kHalfKanaToJis[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

// The full-width letter of a half-width katakana, merged with a sound mark (0xDE voiced, 0xDF
// semi-voiced, 0 none) when that letter exists; *merged tells whether the mark was taken.
uint16_t HalfKanaToJis(unsigned char kana, unsigned char mark, bool* merged) {
    // The caller must have checked that kana lies in 0xA1-0xDF; any other byte would index outside
    // the 63 entries.
    uint16_t code = kHalfKanaToJis[kana - 0xA1];
    *merged = false;
    if (mark == 0xDE) {
        // The voiced form of 0xB3 is not the next code: its plain code is 0x2526, and 0x2527 is
        // already the small letter that 0xAA maps to. It therefore needs its own result.
        if (kana == 0xB3) {  // ｳﾞ
            *merged = true;
            return 0x2574;
        }
        // In these two ranges the voiced letter directly follows the plain one, so 0xB6 with 0xDE
        // gives 0x252B + 1 = 0x252C. The semi-voiced letter exists only for 0xCA-0xCE and comes
        // one further: 0xCA gives 0x254F plain, 0x2550 voiced and 0x2551 semi-voiced.
        if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE)) {
            *merged = true;
            return static_cast<uint16_t>(code + 1);
        }
    } else if (mark == 0xDF && kana >= 0xCA && kana <= 0xCE) {
        *merged = true;
        return static_cast<uint16_t>(code + 2);
    }
    // With merged left false the caller steps over the katakana alone, and a mark that did not
    // combine is then converted as a character of its own.
    return code;
}

bool IsSjisTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The JIS X 0208 code of a Shift_JIS pair, geta when it falls outside rows and cells 0x21-0x7E.
uint16_t SjisPairToJis(unsigned char lead, unsigned char trail) {
    // One lead byte covers two JIS rows, and this computes the odd, lower one. Leads above 0x9F
    // subtract more because the lead range skips the single-byte katakana: 0x9F ends at row 0x5E
    // and 0xE0 goes on at 0x5F.
    int row = (lead - (lead <= 0x9F ? 0x70 : 0xB0)) * 2 - 1;
    int cell;
    // Trail bytes from 0x9F belong to the second row of the lead. For 0x88 0x9F the row is 0x18 *
    // 2 - 1 = 0x2F, raised to 0x30, and the cell is 0x9F - 0x7E = 0x21, giving 0x3021.
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x7E;
    } else {
        // 0x7F is never a trail byte, so the offset grows by one after the gap: 0x7E gives cell
        // 0x5F and 0x80 gives 0x60.
        cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    // Leads from 0xF0 up land here, since 0xF0 already yields row 0x7F.
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return kGeta;
    return static_cast<uint16_t>(row << 8 | cell);
}

// Collects output in a small block and appends it to the buffer in pieces.
class MailWriter {
public:
    explicit MailWriter(CMailBuffer& out) : m_out(out) {}
    void Put(unsigned char c) {
        // A full block is emptied before the store, so m_used never passes the block size.
        if (m_used == sizeof m_block) Flush();
        m_block[m_used++] = static_cast<char>(c);
    }
    void Put(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(static_cast<unsigned char>(bytes[i]));
    }
    void Flush() {
        // A failed append only clears m_ok. The converters keep running without checking each
        // byte, and the failure shows in Finish; m_used is reset even then, so that Put stays
        // within the block.
        if (m_used && !m_out.Append(m_block, m_used)) m_ok = false;
        m_used = 0;
    }
    // Appends what is left and terminates the buffer: 1, or 0 (error 1) for memory.
    int Finish() {
        // There is no flushing destructor: up to a full block of output is lost if a writer goes
        // away without this call.
        Flush();
        return m_ok ? m_out.AppendText(nullptr, 0) : 0;
    }

private:
    CMailBuffer& m_out;
    char m_block[4096];
    size_t m_used = 0;
    bool m_ok = true;
};

// Writes JIS codes with the escape sequences around each two-byte run.
class JisWriter {
public:
    explicit JisWriter(CMailBuffer& out) : m_w(out) {}
    void Ascii(unsigned char c) {
        // The escape is written only on a change of mode, so a run of two-byte characters costs
        // one sequence on each side, however long it is.
        if (m_twoByte) m_w.Put("\x1B(B", 3);
        m_twoByte = false;
        m_w.Put(c);
    }
    void Pair(uint16_t code) {
        if (!m_twoByte) m_w.Put("\x1B$B", 3);
        m_twoByte = true;
        m_w.Put(static_cast<unsigned char>(code >> 8));
        m_w.Put(static_cast<unsigned char>(code));
    }
    int Finish() {
        // Text that ends in a two-byte character must still return to ASCII, or whatever follows
        // it in the mail would be read as pairs.
        if (m_twoByte) m_w.Put("\x1B(B", 3);
        return m_w.Finish();
    }

private:
    MailWriter m_w;
    bool m_twoByte = false;
};

int JisToEight(CMailBuffer& out, const char* text, size_t length, bool euc) {
    MailWriter w(out);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    // Compares only when the whole sequence fits in the remaining input, so an escape cut off at
    // the end counts as no match.
    auto follows = [&](size_t at, const char* seq) {
        size_t n = std::strlen(seq);
        return at + n <= length && std::memcmp(t + at, seq, n) == 0;
    };
    bool twoByte = false;
    for (size_t i = 0; i < length;) {
        unsigned char c = t[i];
        if (c == kEscape) {
            if (follows(i + 1, "$@") || follows(i + 1, "$B")) {
                twoByte = true;
                i += 3;
            } else if (follows(i + 1, "$(D")) {
                twoByte = true;
                i += 4;
            } else if (follows(i + 1, "&@\x1B$B")) {
                // The six bytes are taken as one unit. Otherwise the first escape would be dropped
                // alone and its "&@" would appear in the text.
                twoByte = true;
                i += 6;
            } else if (follows(i + 1, "(B") || follows(i + 1, "(H") || follows(i + 1, "(J")) {
                twoByte = false;
                i += 3;
            } else {
                ++i;  // an escape that starts none of these is dropped
            }
            continue;
        }
        // Both bytes must be in range, so a line break or an unpaired last byte is copied without
        // leaving two-byte mode. With euc set, 0x30 0x21 becomes 0xB0 0xA1.
        if (twoByte && c >= 0x21 && c <= 0x7E && i + 1 < length && t[i + 1] >= 0x21 && t[i + 1] <= 0x7E) {
            if (euc) {
                w.Put(static_cast<unsigned char>(c | 0x80));
                w.Put(static_cast<unsigned char>(t[i + 1] | 0x80));
            } else {
                uint16_t sjis = JisToSjisChar(c, t[i + 1]);
                w.Put(static_cast<unsigned char>(sjis >> 8));
                w.Put(static_cast<unsigned char>(sjis));
            }
            i += 2;
            continue;
        }
        w.Put(c);
        ++i;
    }
    return w.Finish();
}

bool IsHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Valid only for bytes that IsHexDigit accepts; 'F' and 'f' both give 15.
int HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
unsigned char FoldCase(unsigned char c) { return IsUpperLetter(c) ? static_cast<unsigned char>(c | 0x20) : c; }

}  // namespace

int MailSjisToJis(CMailBuffer& out, const char* text, size_t length) {
    JisWriter w(out);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        unsigned char c = t[i];
        if (c <= 0x7F) {
            w.Ascii(c);
            ++i;
        } else if (c >= 0xA1 && c <= 0xDF) {
            bool merged;
            // The next byte is passed as a possible mark, or 0 at the end of the text; bytes other
            // than 0xDE and 0xDF have no effect. A merge consumes both bytes.
            w.Pair(HalfKanaToJis(c, i + 1 < length ? t[i + 1] : 0, &merged));
            i += merged ? 2 : 1;
        } else if (IsSjisLeadByte(c) && i + 1 < length && IsSjisTrailByte(t[i + 1])) {
            w.Pair(SjisPairToJis(c, t[i + 1]));
            i += 2;
        } else {
            // Only one byte is skipped, so an ASCII byte after a broken lead is still read as
            // itself.
            w.Pair(kGeta);
            ++i;
        }
    }
    return w.Finish();
}

int MailEucToJis(CMailBuffer& out, const char* text, size_t length) {
    JisWriter w(out);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    auto high = [&](size_t at) { return at < length && t[at] >= 0xA1 && t[at] <= 0xFE; };
    for (size_t i = 0; i < length;) {
        unsigned char c = t[i];
        if (c <= 0x7F) {
            w.Ascii(c);
            ++i;
        } else if (c == 0x8E && i + 1 < length && t[i + 1] >= 0xA1 && t[i + 1] <= 0xDF) {
            // In EUC-JP the mark carries its own 0x8E prefix, so letter and mark take four bytes.
            // The mark is looked at only when all four are present.
            unsigned char mark = i + 3 < length && t[i + 2] == 0x8E ? t[i + 3] : 0;
            bool merged;
            w.Pair(HalfKanaToJis(t[i + 1], mark, &merged));
            i += merged ? 4 : 2;
        } else if (c == 0x8F && high(i + 1) && high(i + 2)) {
            w.Pair(kGeta);
            i += 3;
        } else if (high(i) && high(i + 1)) {
            // EUC-JP is the JIS code with the top bit set on both bytes: 0xB0 0xA1 gives 0x3021.
            w.Pair(static_cast<uint16_t>((c & 0x7F) << 8 | (t[i + 1] & 0x7F)));
            i += 2;
        } else {
            w.Pair(kGeta);
            ++i;
        }
    }
    return w.Finish();
}

int MailJisToSjis(CMailBuffer& out, const char* text, size_t length) { return JisToEight(out, text, length, false); }

int MailJisToEuc(CMailBuffer& out, const char* text, size_t length) { return JisToEight(out, text, length, true); }

int ConvertForHeader(CMailBuffer& out, int headerEncoding, int charsetMode, const char* text, size_t length) {
    if (headerEncoding == kMailHeaderJis) {
        if (charsetMode == kMailModeSjis) return MailSjisToJis(out, text, length);
        if (charsetMode == kMailModeEuc) return MailEucToJis(out, text, length);
        out.SetError(MailLibError::kNotConnected);
        return 0;
    }
    MailWriter w(out);
    w.Put(text, length);
    return w.Finish();
}

int Base64Encode(CMailBuffer& out, const char* text, size_t length) {
    if (!text) text = "";
    if (length == 0) length = std::strlen(text);
    // Keeps the size computed below from wrapping around and reserving too little. That size is
    // four characters for every started group of three bytes: 5 bytes give 7 / 3 * 4 = 8.
    if (length > (SIZE_MAX - 4) / 4 * 3) {
        out.SetError(MailLibError::kNoMemory);
        return 0;
    }
    char* at = out.Extend((length + 2) / 3 * 4);
    if (!at) return 0;
    out.Commit(Base64EncodeTo(text, length, at));
    return out.Terminate();
}

int Base64Decode(CMailBuffer& out, const char* text, size_t length) {
    char* at = out.Extend(length / 4 * 3);
    if (!at) return 0;
    out.Commit(text ? Base64DecodeLenient(text, length, at) : 0);
    return out.Terminate();
}

int QuotedPrintableDecode(CMailBuffer& out, const char* text, size_t length, bool underscoreIsBlank) {
    MailWriter w(out);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        unsigned char c = t[i];
        // Tested before the hex form and only for a full CR LF; "=" before a bare LF is copied
        // like any other byte.
        if (c == '=' && i + 2 < length && t[i + 1] == '\r' && t[i + 2] == '\n') {
            i += 3;  // soft line break
        } else if (c == '=' && i + 2 < length && IsHexDigit(t[i + 1]) && IsHexDigit(t[i + 2])) {
            w.Put(static_cast<unsigned char>(HexValue(t[i + 1]) << 4 | HexValue(t[i + 2])));
            i += 3;
        } else {
            // Only a literal underscore becomes a blank. One written as "=5F" goes through the hex
            // branch and stays an underscore.
            w.Put(c == '_' && underscoreIsBlank ? ' ' : c);
            ++i;
        }
    }
    return w.Finish();
}

const char* FindNoCase(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    return FindNoCase(text, std::strlen(text), pattern, std::strlen(pattern));
}

const char* FindNoCase(const char* text, size_t length, const char* pattern, size_t patternLength) {
    if (!text || !pattern || patternLength > length) return nullptr;
    // An empty pattern matches at the start of the text. Returning here also keeps border[0] below
    // from being set for a pattern without bytes.
    if (patternLength == 0) return text;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    // Knuth-Morris-Pratt over folded bytes: a hostile boundary of many kilobytes against a body
    // of megabytes stays linear.
    size_t small[64];  // header and parameter names: no allocation per search
    std::unique_ptr<size_t[]> large(patternLength > 64 ? new (std::nothrow) size_t[patternLength] : nullptr);
    size_t* border = patternLength > 64 ? large.get() : small;
    // When the table cannot be allocated, the plain search gives the same answer, only slower, so
    // callers never see a memory failure.
    if (!border) {
        for (size_t i = 0; i + patternLength <= length; ++i) {
            size_t k = 0;
            while (k < patternLength && FoldCase(t[i + k]) == FoldCase(p[k])) ++k;
            if (k == patternLength) return text + i;
        }
        return nullptr;
    }
    // border[i] is the length of the longest proper prefix of the pattern that also ends at
    // position i; for "aab" it is 0, 1, 0.
    border[0] = 0;
    for (size_t i = 1, k = 0; i < patternLength; ++i) {
        while (k > 0 && FoldCase(p[i]) != FoldCase(p[k])) k = border[k - 1];
        if (FoldCase(p[i]) == FoldCase(p[k])) ++k;
        border[i] = k;
    }
    // The text index never moves back; a mismatch only shortens k. Searching "aab" in "aaab", k
    // falls from 2 to 1 at the third 'a', rises to 2 again, and the match completes at i = 3, so
    // the result is text + 1.
    for (size_t i = 0, k = 0; i < length; ++i) {
        while (k > 0 && FoldCase(t[i]) != FoldCase(p[k])) k = border[k - 1];
        if (FoldCase(t[i]) == FoldCase(p[k])) ++k;
        if (k == patternLength) return text + i + 1 - patternLength;
    }
    return nullptr;
}

int MailCharsetMode(const char* name) {
    // Shift_JIS is tested first, so a name that also contains "euc" still selects it.
    if (name && (FindNoCase(name, "sjis") || FindNoCase(name, "pck"))) return kMailModeSjis;
    if (name && FindNoCase(name, "euc")) return kMailModeEuc;
    return 0;
}

int AppendEncodedWord(CMailBuffer& out, int headerEncoding, int charsetMode, const char* text, size_t length) {
    const char* name = kMailCharsetNames[headerEncoding == kMailHeaderJis ? 1 : 4];
    CMailBuffer converted;
    // Converting into a separate buffer first means an unsupported mode leaves no half-written
    // word in out. The error must be carried over because it was set on the temporary buffer.
    if (!ConvertForHeader(converted, headerEncoding, charsetMode, text, length)) {
        out.SetError(converted.GetError() == MailLibError::kNoMemory ? MailLibError::kNoMemory
                                                                     : MailLibError::kNotConnected);
        return 0;
    }
    if (!out.Append("=?", 2) || !out.Append(name, std::strlen(name)) || !out.Append("?B?", 3)) return 0;
    // A length of 0 would make Base64Encode measure the text itself, so an empty conversion skips
    // the call.
    if (converted.GetLength() && !Base64Encode(out, converted.GetData(), converted.GetLength())) return 0;
    return out.Append("?=", 2);
}

int EncodeHeaderValue(CMailBuffer& out, int headerEncoding, int charsetMode, const char* value, size_t length) {
    out.Truncate(out.GetLength());
    // Success does not promise a data pointer here: a buffer that never held anything stays
    // without one.
    if (!value || length == 0) {
        if (out.GetData()) out.Terminate();
        return 1;
    }
    // Record values reach subjects: a line break in one must not start a header of its own.
    std::vector<char> clean(value, value + length);
    for (char& ch : clean) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) ch = ' ';
    }
    const auto* v = reinterpret_cast<const unsigned char*>(clean.data());
    bool sawHigh = false;
    for (size_t pos = 0; pos < length;) {
        size_t start = pos, end = length, i = pos;
        int weight = 0;
        bool prevAscii = true;
        while (i < length) {
            unsigned char c = v[i];
            bool high = c >= 0x80;
            // The weight estimates the size in iso-2022-jp: two bytes per character, plus six for
            // the escapes around a run that starts after ASCII or at the chunk's start. With 18
            // two-byte characters it is 8 + 17 * 2 = 42, which is 56 base64 characters and a
            // 74-character encoded word, within the 75 that encoded words allow.
            int w = !high ? 1 : prevAscii ? 8 : 2;
            if (weight + w > 42 && i > start) {
                // sawHigh does not yet include the current byte. An ASCII chunk that is already
                // full therefore ends before its first high byte and is still copied as plain
                // text.
                if (sawHigh || high) {
                    end = i;
                    break;
                }
                // Plain ASCII breaks only at a blank, which stays on the earlier line, and only if
                // more than 33 bytes follow. With a blank at index 42, a 76-byte value stays whole
                // and a 77-byte value is split.
                if (c == ' ' && length - (i + 1) > 33) {
                    end = i + 1;
                    break;
                }
            }
            weight += w;
            prevAscii = !high;
            sawHigh = sawHigh || high;
            // A lead byte takes its trail byte along, so a chunk boundary does not fall inside a
            // Shift_JIS pair.
            i += high && IsSjisLeadByte(c) && i + 1 < length ? 2 : 1;
        }
        // The blank after the line break marks a continuation line; without it the next chunk
        // would be read as a new header field.
        if (start > 0 && !out.Append("\r\n ", 3)) return 0;
        if (!sawHigh) {
            if (!out.Append(clean.data() + start, end - start)) return 0;
        } else {
            if (!AppendEncodedWord(out, headerEncoding, charsetMode, clean.data() + start, end - start)) return 0;
        }
        pos = end;
    }
    return out.Terminate();
}
