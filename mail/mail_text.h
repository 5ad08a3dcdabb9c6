// The mail text encodings: Shift_JIS and EUC-JP to and from iso-2022-jp, base64 and
// quoted-printable, the case-blind search of header names, and the header-value encoder.
// Every conversion appends to a CMailBuffer and NUL-terminates it; none fails but for memory
// (0, error 1 in the buffer). Malformed input never fails a decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mail/mail_buffer.h"

// Charset modes of the mail library's own text.
constexpr int kMailModeEuc = 2;
constexpr int kMailModeSjis = 3;
// Header encodings: the charset that encoded words are written in.
constexpr int kMailHeaderAscii = 0;
constexpr int kMailHeaderJis = 1;
// The charset names written into mail, by header encoding; the last is used for encoded words
// when the header encoding is us-ascii.
constexpr int kMailCharsetNameCount = 5;
extern const char* const kMailCharsetNames[kMailCharsetNameCount];
// The charset mode a name selects: "sjis" or "pck" anywhere in it (without case) Shift_JIS, "euc"
// EUC-JP; 0 for any other name or none.
int MailCharsetMode(const char* name);

// Shift_JIS to iso-2022-jp. Half-width katakana become full-width, merged with a following
// sound mark where a voiced letter exists. A character without a JIS X 0208 code (user-defined
// and vendor rows, a lead byte at the end, a byte that starts no character) becomes the geta
// mark, so the output is always valid iso-2022-jp.
int MailSjisToJis(CMailBuffer& out, const char* text, size_t length);
// The same from EUC-JP (0x8E half-width katakana; 0x8F three-byte characters become geta).
int MailEucToJis(CMailBuffer& out, const char* text, size_t length);
// iso-2022-jp to Shift_JIS, resp. EUC-JP: ESC $ @, ESC $ B, ESC $ ( D and ESC & @ ESC $ B enter
// two-byte mode, ESC ( B, ESC ( H and ESC ( J leave it; any other escape byte is dropped. In
// two-byte mode pairs of 0x21-0x7E convert; other bytes are copied.
int MailJisToSjis(CMailBuffer& out, const char* text, size_t length);
int MailJisToEuc(CMailBuffer& out, const char* text, size_t length);
// For a header: with kMailHeaderJis the text (charset mode 2 or 3) to iso-2022-jp, other modes
// 0 with error 15; with any other header encoding the bytes as they are.
int ConvertForHeader(CMailBuffer& out, int headerEncoding, int charsetMode, const char* text, size_t length);

// Base64 with '=' padding and no line breaks; length 0 means up to the NUL.
int Base64Encode(CMailBuffer& out, const char* text, size_t length);
// The lenient decoding of Base64DecodeLenient (tktools/base64.h).
int Base64Decode(CMailBuffer& out, const char* text, size_t length);
// "=" CR LF is removed, "=" and two hex digits (either case) give one byte, every other byte is
// copied ("=" without two hex digits too). In an encoded word's Q encoding the underscore is a
// blank.
int QuotedPrintableDecode(CMailBuffer& out, const char* text, size_t length, bool underscoreIsBlank = false);

// First occurrence of pattern, ASCII letters without case, byte by byte (received mail is not
// Shift_JIS); null for a null text or no match. The bounded form searches length bytes, NUL
// bytes included, in time proportional to the text.
const char* FindNoCase(const char* text, const char* pattern);
const char* FindNoCase(const char* text, size_t length, const char* pattern, size_t patternLength);

// Appends one encoded word: "=?", the header encoding's charset name ("iso-8859-1" for
// us-ascii), "?B?", the base64 of the text's ConvertForHeader form, "?=". Not terminated. 1, or 0
// with error 15 (unsupported conversion) or 1.
int AppendEncodedWord(CMailBuffer& out, int headerEncoding, int charsetMode, const char* text, size_t length);

// Replaces out's content by the Shift_JIS (or EUC-JP) header value folded into chunks: ASCII
// chunks copied, and from the first chunk holding a byte of 0x80 or above on, every chunk one
// base64 encoded word in the header encoding's charset. Control bytes but TAB become blanks
// first, so the value stays one header field. An empty value gives no text. 1, or 0 with error
// 15 (unsupported conversion) or 1.
int EncodeHeaderValue(CMailBuffer& out, int headerEncoding, int charsetMode, const char* value, size_t length);
