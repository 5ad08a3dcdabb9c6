// The parsed form of a received message or MIME part.
#include "mail/mail_data.h"

#include <cstring>

#include "mail/mail_text.h"
#include "tktools/cfxstring.h"
#include "tktools/char_class.h"
#include "tktools/encoding.h"

namespace {

// Stands for "not found", since 0 is a valid offset here. Code that gets one of these offsets has
// to test for kNone before it does arithmetic with it.
constexpr size_t kNone = static_cast<size_t>(-1);

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// name with the suffix appended unless it ends with it already.
std::string WithSuffix(const char* name, char suffix) {
    // Either spelling gives the same key: "Subject" and "Subject:" both become "Subject:". The
    // trailing sign keeps a search for "To" from matching a longer name such as "Topic".
    std::string key(name ? name : "");
    if (key.empty() || key.back() != suffix) key += suffix;
    return key;
}

// The length is passed because callers hand in stretches from the middle of the message, which
// have no NUL at their own end.
bool Contains(const char* text, size_t length, const char* pattern) {
    return FindNoCase(text, length, pattern, std::strlen(pattern)) != nullptr;
}

bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    // The search gets only the first n bytes, so the prefix can match at one place alone and a
    // long value is not scanned. The length test comes first because a shorter text does not have
    // n bytes to read.
    size_t n = std::strlen(prefix);
    return n <= length && FindNoCase(text, n, prefix, n) == text;
}

// Finds the parts of an encoded word "=?charset?e?text?=" that starts at `at`, within its line.
// The searches remember their last answers, so scanning a long hostile line stays linear.
class EncodedWordScanner {
public:
    // Only the pointer is kept, so the value must outlive the scanner. DecodeHeaderValue uses one
    // scanner for one value and moves forward through it, which is what makes the remembered
    // answers useful.
    EncodedWordScanner(const char* value, size_t length) : m_v(value), m_n(length) {}

    // All members are offsets or lengths within the value. For "=?utf-8?B?QQ==?=" at 0 they are
    // charset 2 with length 5, encoding 8, text 10 with length 4, and end 16, the first byte after
    // the word.
    struct Word {
        size_t charset, charsetLength, encoding, text, textLength, end;
    };

    // Returns false, leaving *word untouched, when the word is not complete before the line end.
    // The caller has already checked that "=?" stands at `at`.
    bool Parse(size_t at, Word* word) {
        size_t lineEnd = LineEnd(at);
        size_t q1 = at + 2;
        while (q1 < lineEnd && m_v[q1] != '?') ++q1;
        // The encoding must be exactly one byte between two question marks. The bound is tested
        // first so that q1 + 2 is still inside the line.
        if (q1 + 2 >= lineEnd || m_v[q1 + 2] != '?') return false;
        // The search starts behind the question mark that ends the encoding. Starting on it would
        // take the "?=" of a text beginning with "=", as in "=?x?Q?=41?=", for the end of the
        // word.
        size_t close = CloseFrom(q1 + 3);
        // CloseFrom looks through the whole value, so an end found on a later line is rejected
        // here.
        if (close == kNone || close + 1 >= lineEnd) return false;
        *word = Word{at + 2, q1 - (at + 2), q1 + 1, q1 + 3, close - (q1 + 3), close + 2};
        return true;
    }

private:
    size_t LineEnd(size_t at) {
        // The remembered line end holds for each position from m_lineFrom up to m_lineEnd; only a
        // position outside that range causes a new scan.
        if (m_lineEnd == kNone || at > m_lineEnd || at < m_lineFrom) {
            m_lineFrom = at;
            m_lineEnd = at;
            while (m_lineEnd < m_n && !IsLineBreak(m_v[m_lineEnd])) ++m_lineEnd;
        }
        return m_lineEnd;
    }
    // First "?=" at or after from (kNone when there is none).
    size_t CloseFrom(size_t from) {
        // The last answer still holds when the new start lies between the old start and the hit,
        // as nothing was found in between. If the old search found nothing, any later start finds
        // nothing either.
        if (m_closeFrom != kNone && from >= m_closeFrom && (m_close == kNone || from <= m_close)) return m_close;
        m_closeFrom = from;
        m_close = kNone;
        for (size_t i = from; i + 1 < m_n; ++i) {
            if (m_v[i] == '?' && m_v[i + 1] == '=') {
                m_close = i;
                break;
            }
        }
        return m_close;
    }

    const char* m_v;
    size_t m_n;
    size_t m_lineFrom = 0, m_lineEnd = kNone;
    size_t m_closeFrom = kNone, m_close = kNone;
};

}  // namespace

// Shared last step of SetSource and AdoptSource. It takes ownership of buffer and frees the text
// held before, so buffer must not be the one already held. Pointers from GetText, GetBody and
// GetPart are invalid afterwards.
void CMailData::TakeText(char* buffer, size_t offset, size_t length, int charsetMode) {
    m_text.reset(buffer);
    m_offset = offset;
    m_length = length;
    // Needs the extra byte behind the text that AdoptSource asks for; SetSource allocates it as
    // length + 1.
    buffer[offset + length] = '\0';
    m_charsetMode = charsetMode;
    m_parts.clear();
    m_boundary.clear();
    m_error = MailLibError::kNone;
    // The offset counts from the start of the text, not of the buffer. In "A: b\r\n\r\nhi" the
    // blank line is found at 4 and the body starts at 8. Without a blank line the offset is 0, and
    // FindHeader then treats the whole text as header.
    const char* blank = static_cast<const char*>(memmem(buffer + offset, length, "\r\n\r\n", 4));
    m_bodyOffset = blank ? static_cast<size_t>(blank - (buffer + offset)) + 4 : 0;
}

int CMailData::SetSource(const char* text, size_t length, int charsetMode) {
    if (!text) return Fail(MailLibError::kNothing);
    if (length == 0) length = std::strlen(text);
    // With this length, length + 1 would wrap to 0 and the copy would overrun the allocation.
    if (length == SIZE_MAX) return Fail(MailLibError::kNoMemory);
    // The copy is made before TakeText frees the old text, so text may point into the text held
    // now. When the allocation fails, the old text and its parts stay.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return Fail(MailLibError::kNoMemory);
    std::memcpy(copy, text, length);
    TakeText(copy, 0, length, charsetMode);
    return 1;
}

int CMailData::AdoptSource(char* buffer, size_t offset, size_t length, int charsetMode) {
    // On this failure nothing is taken over. On success the destructor or the next source frees
    // the buffer with free, whatever the offset is.
    if (!buffer) return Fail(MailLibError::kNothing);
    TakeText(buffer, offset, length, charsetMode);
    return 1;
}

void CMailData::SetHead(const char* text, size_t length) {
    if (!text) {
        m_head.clear();
        return;
    }
    m_head.assign(text, length < kMaxHead ? length : kMaxHead);
}

// The value points into m_text and is not NUL-terminated; it stays valid until the text is
// replaced. Passing the same position again finds the next field of that name, because the search
// resumes at the previous value. On failure *position is unchanged.
bool CMailData::FindHeader(const char* name, Span* value, size_t* position) {
    const std::string key = WithSuffix(name, ':');
    const char* text = GetText();
    const size_t headerEnd = m_bodyOffset ? m_bodyOffset : m_length;
    size_t from = position ? *position : 0;
    size_t at = kNone;
    // A match must start inside the header block: the body is never searched.
    const size_t searchEnd = headerEnd + key.size() - 1 < m_length ? headerEnd + key.size() - 1 : m_length;
    while (from < headerEnd) {
        const char* match = FindNoCase(text + from, searchEnd - from, key.data(), key.size());
        if (!match || static_cast<size_t>(match - text) >= headerEnd) return false;
        size_t found = static_cast<size_t>(match - text);
        // The name counts only at the start of a line, so "Subject:" inside another field's value
        // is passed over and the search goes on one byte further.
        if (found == 0 || text[found - 1] == '\n') {
            at = found;
            break;
        }
        from = found + 1;
    }
    if (at == kNone) return false;
    size_t start = at + key.size();
    while (start < m_length && IsBlankOrTab(text[start])) ++start;
    size_t end = start;
    // A CR ends the value unless LF and a blank or tab follow. In "To: a,\r\n b\r\nCc: c" the
    // value starts at 4, the CR at 6 is continued, and the CR at 10 ends it, giving the six bytes
    // "a,\r\n b".
    for (; end < m_length; ++end) {
        if (text[end] != '\r') continue;
        bool continued = end + 2 < m_length && text[end + 1] == '\n' && IsBlankOrTab(text[end + 2]);
        if (!continued) break;
    }
    *value = Span{text + start, end - start};
    if (position) *position = start;
    return true;
}

int CMailData::GetHeader(const char* name, CMailBuffer& out, size_t* position) {
    if (!m_text) return Fail(MailLibError::kNothing);
    Span value;
    // A field that is not there gives 0 without setting an error code, unlike a failure.
    if (!FindHeader(name, &value, position)) return 0;
    return out.AppendText(value.text, value.length) ? 1 : Fail(out.GetError());
}

bool CMailData::FindParameter(Span field, const char* parameter, Span* value) {
    const std::string key = WithSuffix(parameter, '=');
    const char* v = field.text;
    const size_t n = field.length;
    size_t at = kNone;
    // A Shift_JIS lead byte is skipped together with its second byte, which can equal an ASCII
    // letter and would otherwise be taken for the start of the name. A lead byte at the very end
    // advances by one only.
    for (size_t i = 0; i + key.size() <= n; i += IsSjisLeadByte(v[i]) && i + 1 < n ? 2 : 1) {
        if (std::memcmp(v + i, key.data(), key.size()) == 0) {
            at = i;
            break;
        }
    }
    if (at == kNone) return false;
    size_t p = at + key.size();
    while (p < n && IsLineBreak(v[p])) ++p;
    while (p < n && IsBlankOrTab(v[p])) ++p;
    size_t end;
    if (p < n && v[p] == '"') {
        ++p;
        // Without a closing quote the value runs to the end of the field.
        const void* quote = std::memchr(v + p, '"', n - p);
        end = quote ? static_cast<size_t>(static_cast<const char*>(quote) - v) : n;
    } else {
        end = n;
        // In "text/plain; charset=utf-8; x=1" the name is found at 12, the value starts at 20 and
        // the semicolon at 25 ends it, leaving "utf-8".
        const void* semi = std::memchr(v + p, ';', n - p);
        size_t cut = semi ? static_cast<size_t>(static_cast<const char*>(semi) - v) : kNone;
        if (cut != kNone && cut != n - 1) end = cut;
    }
    *value = Span{v + p, end - p};
    return true;
}

int CMailData::GetHeaderParameter(const char* name, const char* parameter, CMailBuffer& out, size_t* position) {
    if (!m_text) return Fail(MailLibError::kNothing);
    Span field, value;
    if (!FindHeader(name, &field, position) || !FindParameter(field, parameter, &value)) return 0;
    return out.AppendText(value.text, value.length) ? 1 : Fail(out.GetError());
}

int CMailData::ConvertCharset(const char* charset, size_t charsetLength, const char* bytes, size_t length,
                              CMailBuffer& out) {
    int done;
    // The name is searched for within the charset, so "iso-2022-jp-2" counts as JIS too. A null
    // charset is tested first and charsetLength is then not looked at.
    if (!charset || Contains(charset, charsetLength, "iso-2022-jp")) {
        done = m_charsetMode == kMailModeEuc ? MailJisToEuc(out, bytes, length) : MailJisToSjis(out, bytes, length);
    } else if (Contains(charset, charsetLength, "utf-8")) {
        HString sjis;
        // The flag is only ever set here, so one lossy conversion marks the whole object. The
        // output is Shift_JIS whatever m_charsetMode says.
        if (!ConvertUtf8ToSjis(bytes, static_cast<int32_t>(length), sjis, m_utf8Option)) m_lostCharacters = true;
        done = out.AppendText(sjis.GetText(), static_cast<size_t>(sjis.GetLength()));
    } else {
        done = out.AppendText(bytes, length);
    }
    return done ? 1 : Fail(out.GetError());
}

// Makes one pass over the raw value and writes three kinds of output: plain runs copied as they
// are, encoded words decoded and converted, and JIS text converted to the end. Line breaks are
// dropped on the way. What out already holds is kept, and on failure the output written so far
// remains in it.
int CMailData::DecodeHeaderValue(const char* name, const char* v, size_t n, CMailBuffer& out) {
    std::string field(name ? name : "");
    if (!field.empty() && field.back() == ':') field.pop_back();
    const bool cutIncomplete = StrCompareNoCaseLen(field.c_str(), "Content-Disposition", -1) == 0 ||
                               StrCompareNoCaseLen(field.c_str(), "Content-Type", -1) == 0;
    EncodedWordScanner scanner(v, n);
    EncodedWordScanner::Word word;
    CMailBuffer decoded;
    // Length of out just before the last incomplete encoded word, or kNone when no such word is
    // pending.
    size_t cutAt = kNone;
    bool lineBreak = false;
    size_t plain = 0;  // start of the plain run not yet written
    // Writes the bytes from plain up to `to`. The caller must then move plain forward, or the same
    // bytes would be written again.
    auto flush = [&](size_t to) { return to <= plain || out.Append(v + plain, to - plain); };
    size_t i = 0;
    while (i < n) {
        char c = v[i];
        // CR and LF each come through here, so a CR LF pair only sets the flag twice.
        if (IsLineBreak(c)) {
            if (!flush(i)) return Fail(out.GetError());
            lineBreak = true;
            plain = ++i;
            continue;
        }
        if (lineBreak) {
            lineBreak = false;
            size_t j = i;
            while (j < n && IsBlankOrTab(v[j])) ++j;
            plain = i = j;
            // A continuation line holding nothing but blanks adds nothing to the output.
            if (j >= n || IsLineBreak(v[j])) continue;
            // Folding between encoded words disappears; before plain text it is one blank.
            bool startsWord = v[j] == '=' && j + 1 < n && v[j + 1] == '?' && scanner.Parse(j, &word);
            if (!startsWord && !out.Append(" ", 1)) return Fail(out.GetError());
            continue;
        }
        if (static_cast<unsigned char>(c) == 0x1B) {
            // The rest of the value is JIS text.
            if (!flush(i)) return Fail(out.GetError());
            // The escape byte switches the character set for the bytes after it, so the rest goes
            // to the converter in one call. Setting plain to n keeps the last flush from writing
            // it again.
            if (!(m_charsetMode == kMailModeEuc ? MailJisToEuc(out, v + i, n - i) : MailJisToSjis(out, v + i, n - i)))
                return Fail(out.GetError());
            plain = i = n;
            break;
        }
        if (c == '=' && i + 1 < n && v[i + 1] == '?') {
            // Flushing first makes the length of out the exact place where this word begins, which
            // cutAt relies on.
            if (!flush(i)) return Fail(out.GetError());
            plain = i;
            if (scanner.Parse(i, &word)) {
                // Truncate takes the number of bytes to remove, so this empties the buffer for
                // reuse by the next word.
                decoded.Truncate(decoded.GetLength());
                const char* text = v + word.text;
                // Any encoding letter other than B or b is decoded as quoted-printable.
                bool base64 = v[word.encoding] == 'B' || v[word.encoding] == 'b';
                int ok = base64 ? Base64Decode(decoded, text, word.textLength)
                                : QuotedPrintableDecode(decoded, text, word.textLength, true);
                if (!ok || !ConvertCharset(v + word.charset, word.charsetLength, decoded.GetText(),
                                           decoded.GetLength(), out))
                    return Fail(MailLibError::kNoMemory);
                // A complete word after an incomplete one cancels the cut, so that only an
                // unfinished tail is removed.
                cutAt = kNone;
                plain = i = word.end;
            } else {
                cutAt = out.GetLength();  // an incomplete word is copied as it is
                // Passes only the "=?", so the bytes behind it are examined as usual and a
                // complete word further on is still decoded.
                i += 2;
            }
            continue;
        }
        ++i;
    }
    if (!flush(i)) return Fail(out.GetError());
    // Brings out back to cutAt bytes, removing the incomplete word and all that followed it. Other
    // fields keep that text as it was received.
    if (cutIncomplete && cutAt != kNone) out.Truncate(out.GetLength() - cutAt);
    if (!out.AppendText(nullptr, 0)) return Fail(out.GetError());
    return 1;
}

int CMailData::GetDecodedHeader(const char* name, CMailBuffer& out, size_t* position) {
    if (!m_text) return Fail(MailLibError::kNothing);
    Span value;
    if (!FindHeader(name, &value, position)) return 0;
    return DecodeHeaderValue(name, value.text, value.length, out);
}

int CMailData::GetDecodedHeaderParameter(const char* name, const char* parameter, CMailBuffer& out,
                                         size_t* position) {
    if (!m_text) return Fail(MailLibError::kNothing);
    Span field, value;
    if (!FindHeader(name, &field, position) || !FindParameter(field, parameter, &value)) return 0;
    // The field's name is passed, not the parameter's, because the cut of an incomplete word
    // depends on the field: a file name in "Content-Disposition" gets it.
    return DecodeHeaderValue(name, value.text, value.length, out);
}

int CMailData::GetBodyText(CMailBuffer& out, bool convertUtf8) {
    if (!m_text) return Fail(MailLibError::kNothing);
    // JIS is the default for a body without "Content-Type" and for a "text/" type without a
    // charset. "image/png" or "text/richtext" without a charset becomes kRaw, as does a charset
    // that is neither JIS nor UTF-8.
    MailTextKind kind = MailTextKind::kJis;
    Span type, charset, encoding;
    if (FindHeader("Content-Type", &type, nullptr)) {
        if (FindParameter(type, "charset", &charset)) {
            if (Contains(charset.text, charset.length, "iso-2022-jp"))
                kind = MailTextKind::kJis;
            else if (Contains(charset.text, charset.length, "UTF-8"))
                kind = MailTextKind::kUtf8;
            else
                kind = MailTextKind::kRaw;
        } else if (!StartsWithNoCase(type.text, type.length, "text/") ||
                   StartsWithNoCase(type.text, type.length, "text/richtext")) {
            kind = MailTextKind::kRaw;
        }
    }
    enum { kPlain, kBase64, kQuoted } transfer = kPlain;
    if (FindHeader("Content-Transfer-Encoding", &encoding, nullptr)) {
        const char* e = encoding.text;
        size_t n = encoding.length;
        if (Contains(e, n, "7bit"))
            transfer = kPlain;
        else if (Contains(e, n, "base64"))
            transfer = kBase64;
        else if (Contains(e, n, "quoted-printable"))
            transfer = kQuoted;
    }
    const char* body = GetText() + m_bodyOffset;
    size_t length = m_length - m_bodyOffset;
    // The line end before the closing boundary or the end belongs to no text (the stored text
    // stays as it is, so a second call gives the same).
    if (transfer != kBase64) {
        if (length >= 2 && body[length - 2] == '\r' && body[length - 1] == '\n')
            length -= 2;
        else if (length >= 1 && body[length - 1] == '\n')
            length -= 1;
    }
    // Set before the return for an empty body, so the kind is known even then. A later call does
    // not change it.
    if (m_conversion == MailTextKind::kNone) m_conversion = kind;
    if (length == 0) return 1;
    // Declared outside the block below because body points into it until the conversion is done.
    CMailBuffer decoded;
    if (transfer == kBase64 || transfer == kQuoted) {
        int ok = transfer == kBase64 ? Base64Decode(decoded, body, length) : QuotedPrintableDecode(decoded, body, length);
        if (!ok) return Fail(MailLibError::kNoMemory);
        body = decoded.GetText();
        length = decoded.GetLength();
    }
    // The null charset selects the JIS branch of ConvertCharset. UTF-8 text falls through to the
    // plain copy when convertUtf8 is false.
    if (kind == MailTextKind::kJis) return ConvertCharset(nullptr, 0, body, length, out);
    if (kind == MailTextKind::kUtf8 && convertUtf8) return ConvertCharset("utf-8", 5, body, length, out);
    return ConvertCharset("", 0, body, length, out);
}

size_t CMailData::ParseMultipart() {
    if (!m_text) return static_cast<size_t>(Fail(MailLibError::kNothing));
    // Parts found earlier are returned again without a new scan; TakeText clears them when the
    // text changes.
    if (!m_parts.empty()) return m_parts.size();
    Span type;
    if (!FindHeader("Content-Type", &type, nullptr)) return 0;
    const char* t = type.text;
    const size_t n = type.length;
    if (!Contains(t, n, "multipart/")) return 0;
    const char* key = FindNoCase(t, n, "boundary", 8);
    if (!key) return 0;
    size_t p = static_cast<size_t>(key - t) + 8;
    while (p < n && IsBlankOrTab(t[p])) ++p;
    if (p >= n || t[p] != '=') return 0;
    ++p;
    while (p < n && IsBlankOrTab(t[p])) ++p;
    size_t end = p;
    if (p < n && t[p] == '"') {
        end = ++p;
        while (end < n && t[end] != '"') ++end;
    } else {
        while (end < n && t[end] != ' ' && t[end] != '\r') ++end;
    }
    // Boundary lines in the body carry two dashes before the value named in the field, so the
    // search text includes them.
    m_boundary = "--";
    m_boundary.append(t + p, end - p);

    const char* body = GetText() + m_bodyOffset;
    const size_t length = m_length - m_bodyOffset;
    // partStart stays kNone until the first boundary line, so text before that line does not
    // become a part.
    size_t from = 0, partStart = kNone;
    while (from < length) {
        const char* hit = FindNoCase(body + from, length - from, m_boundary.data(), m_boundary.size());
        if (!hit) break;
        size_t at = static_cast<size_t>(hit - body);
        size_t after = at + m_boundary.size();
        // With boundary "b" and body "--b\r\nX\r\n--b--", the hit at 0 is a next one and the part
        // starts at 5. The hit at 8 is the closing one, which gives the part "X\r\n" of 3 bytes.
        bool next = after + 1 < length && body[after] == '\r' && body[after + 1] == '\n';
        bool closing = after + 1 < length && body[after] == '-' && body[after + 1] == '-';
        if (!next && !closing) {
            from = at + 1;  // the boundary text inside a longer word
            continue;
        }
        if (partStart != kNone) {
            // Tested only when a further part is about to be stored, so exactly kMaxParts parts
            // raise no error. The count is still returned after an error, and GetError tells the
            // difference.
            if (m_parts.size() >= kMaxParts) {
                Fail(MailLibError::kBadArgument);
                break;
            }
            std::unique_ptr<CMailData> part(new (std::nothrow) CMailData);
            if (!part) {
                Fail(MailLibError::kNoMemory);
                break;
            }
            // The length includes the line end before the boundary; GetBodyText of the part leaves
            // it out when the text is not base64.
            size_t partLength = at - partStart;
            char* copy = static_cast<char*>(std::malloc(partLength + 1));
            if (!copy) {
                Fail(MailLibError::kNoMemory);
                break;
            }
            std::memcpy(copy, body + partStart, partLength);
            // The part owns its copy and has its own header block. A multipart nested in it is
            // split only when ParseMultipart is called on that part.
            part->AdoptSource(copy, 0, partLength, m_charsetMode);
            m_parts.push_back(std::move(part));
        }
        if (closing) break;
        partStart = from = after + 2;
    }
    return m_parts.size();
}

// The part still belongs to this object, so the caller must not delete it, and the pointer ends
// with the next new source. ParseMultipart has to run first, or the count is 0.
int CMailData::GetPart(size_t index, CMailData** part) const {
    if (index >= m_parts.size() || !part) return 0;
    *part = m_parts[index].get();
    return 1;
}

const char* CMailData::GetBody() const { return m_text ? GetText() + m_bodyOffset : nullptr; }

int CMailData::AppendSourceTo(CMailBuffer& buffer) {
    if (!m_text) return Fail(MailLibError::kNothing);
    if (!buffer.AppendText(GetText(), m_length)) return Fail(buffer.GetError());
    return 1;
}
