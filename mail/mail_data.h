// The parsed form of a received message or MIME part: header fields raw and decoded, the body
// text decoded into the library's charset, and the parts of a multipart body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_buffer.h"
#include "mail/mail_error.h"

// The kinds of body text GetBodyText converts.
enum class MailTextKind : int32_t { kNone = -1, kJis = 0, kUtf8 = 1, kRaw = 2 };

class CMailData {
public:
    static constexpr size_t kMaxHead = 512;
    // A hostile body of tiny parts must not become a huge tree of copies.
    static constexpr size_t kMaxParts = 1000;

    CMailData() = default;
    virtual ~CMailData() = default;
    CMailData(const CMailData&) = delete;
    CMailData& operator=(const CMailData&) = delete;

    // Copies the text (length 0: up to the NUL), finds the body after the first CR LF CR LF and
    // keeps the charset mode. 1, or 0 with error 2 (no text) or 1. Parts found before are
    // dropped.
    int SetSource(const char* text, size_t length, int charsetMode);
    // The same without copying: the data takes over buffer (allocated with malloc, holding at
    // least offset + length + 1 bytes), whose text starts at offset.
    int AdoptSource(char* buffer, size_t offset, size_t length, int charsetMode);
    // Keeps a copy of at most kMaxHead bytes.
    void SetHead(const char* text, size_t length);

    // The raw value of the header field name (":" added when missing), appended to out: from
    // the blanks after the name to the first CR whose line is not continued, continuation lines
    // kept with their CR LF. The search starts at *position when given and is set to the
    // value's offset. 1 when found; 0 when not, or with error 2 for no text.
    int GetHeader(const char* name, CMailBuffer& out, size_t* position = nullptr);
    // A parameter of a field ("charset" of "Content-Type"); a quoted value runs to the next
    // double quote, an unquoted one to the end of the field, cut at its first ';' unless that is
    // its last byte. 1 when found.
    int GetHeaderParameter(const char* name, const char* parameter, CMailBuffer& out, size_t* position = nullptr);
    // The same with encoded words and JIS text decoded into the charset mode.
    int GetDecodedHeader(const char* name, CMailBuffer& out, size_t* position = nullptr);
    int GetDecodedHeaderParameter(const char* name, const char* parameter, CMailBuffer& out,
                                  size_t* position = nullptr);
    // The body decoded (base64, quoted-printable) and converted: JIS text into the charset mode,
    // UTF-8 text to Shift_JIS when convertUtf8 (lost characters set the flag), other text copied.
    // 1, or 0 with error 2 or 1.
    int GetBodyText(CMailBuffer& out, bool convertUtf8);
    // Splits a multipart body into parts once; the number of parts (0 for a body that is not
    // multipart). Stops at kMaxParts with error 3, keeping the parts found.
    size_t ParseMultipart();
    // 1 and the part when index is below the count.
    int GetPart(size_t index, CMailData** part) const;
    // The text after the header block (the whole text without one); null without text.
    const char* GetBody() const;
    // Appends the whole text.
    int AppendSourceTo(CMailBuffer& buffer);

    const char* GetText() const { return m_text ? m_text.get() + m_offset : nullptr; }
    size_t GetLength() const { return m_length; }
    size_t GetBodyOffset() const { return m_bodyOffset; }
    int GetCharsetMode() const { return m_charsetMode; }
    const std::string& GetHead() const { return m_head; }
    const std::string& GetBoundary() const { return m_boundary; }
    size_t GetPartCount() const { return m_parts.size(); }
    MailLibError GetError() const { return m_error; }
    MailTextKind GetConversionKind() const { return m_conversion; }
    bool LostCharacters() const { return m_lostCharacters; }
    int GetUtf8Option() const { return m_utf8Option; }

protected:
    int Fail(MailLibError error) {
        m_error = error;
        return 0;
    }
    // A stretch of the text (or of a value within it).
    struct Span {
        const char* text = nullptr;
        size_t length = 0;
    };
    void TakeText(char* buffer, size_t offset, size_t length, int charsetMode);
    // The raw value of a field, searched from *position (when given), which is set to the
    // value's offset; false when missing.
    bool FindHeader(const char* name, Span* value, size_t* position);
    // The value of a parameter within a field value; false when missing.
    static bool FindParameter(Span field, const char* parameter, Span* value);
    // Decodes a raw value of field name into out.
    int DecodeHeaderValue(const char* name, const char* value, size_t length, CMailBuffer& out);
    // Converts decoded bytes of the given charset name (null: JIS text) into out.
    int ConvertCharset(const char* charset, size_t charsetLength, const char* bytes, size_t length,
                       CMailBuffer& out);

    struct FreeText {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeText> m_text;
    size_t m_offset = 0;
    size_t m_length = 0;
    size_t m_bodyOffset = 0;
    int m_charsetMode = 3;
    std::string m_head;
    std::string m_boundary;
    std::vector<std::unique_ptr<CMailData>> m_parts;
    MailLibError m_error = MailLibError::kNone;
    MailTextKind m_conversion = MailTextKind::kNone;
    bool m_lostCharacters = false;
    int m_utf8Option = 2;
};
