// The template object "String" (HStringCommand) with its text functions, and the escaping and
// URL helpers that the viewers and page objects use on their own strings.
//
// Texts are Shift_JIS; where these functions keep double-byte characters whole they take only
// the JIS X 0208 lead bytes (IsJisLeadByte), as the truncation helpers do.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/cfxstring.h"

// "String": 33 text functions called by name from templates ($Command.String.StrHead $t 20).
// It keeps no state but its answer, which the caller copies before calling again. A name that
// is not one of the functions answers the empty value; no function raises an error of its own.
class HStringCommand : public HObject {
public:
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

    // The path form of a file name for a download URL: "/" and the name encoded by
    // EncodeFileNameForURL, or the empty text for the browser that cannot take it (Safari).
    static HString MakeFileNamePath(const char* fileName);

private:
    const HValue& StrLen(HArgs& args);
    const HValue& StrHead(HArgs& args);
    const HValue& StrTail(HArgs& args);
    const HValue& StrMid(HArgs& args);
    const HValue& StrFind(HArgs& args);
    const HValue& StrReplace(HArgs& args);
    const HValue& StrMidLong(HArgs& args);
    const HValue& StrCat(HArgs& args);
    const HValue& Encode(HArgs& args);
    const HValue& JSEncode(HArgs& args);
    const HValue& Capital(HArgs& args);
    const HValue& Normalize(HArgs& args);
    const HValue& DevideBySpace(HArgs& args);
    const HValue& LineFeed(HArgs& args);
    const HValue& Pack(HArgs& args);
    const HValue& EncodeURLEncode(HArgs& args);
    const HValue& Unpack(HArgs& args);
    const HValue& DecodeURLEncode(HArgs& args);
    const HValue& JSEscape(HArgs& args);
    const HValue& EscapeQuote(HArgs& args);
    const HValue& ConvertStrDate(HArgs& args);
    const HValue& LineMemo(HArgs& args);
    const HValue& StrTrim(HArgs& args);
    const HValue& CompareNoCase(HArgs& args);
    const HValue& ShortenSpace(HArgs& args);
    const HValue& FileNameEncode(HArgs& args);
    const HValue& StrSanitize(HArgs& args);
    const HValue& CensorURLFileName(HArgs& args);
    const HValue& StrEscSingleQuot(HArgs& args);
    const HValue& StrEscapeDoubleQuote(HArgs& args);
    const HValue& StrEscAmpersand(HArgs& args);
    const HValue& CP932ToUTF8(HArgs& args);
    const HValue& UTF8ToCP932(HArgs& args);

    // The answer as a string, or read back in the text form of values (a decimal text becomes
    // a long, "da."/"dt."... texts time values).
    const HValue& Text(const HBaseString& text);
    const HValue& Parsed(const HBaseString& text);

    HAnswer m_answer;
};

// The "String" object of the process, which "Command" hands out.
HStringCommand& GetStringCommand();

// For a JavaScript string literal, in place: backslash doubled, CR removed, LF as "\n", double
// quote and apostrophe behind a backslash, and "<" as "\x3c" so that no text can end the script
// element it stands in.
void EscapeForScript(HBaseString& text);
// Every blank and tab as "_", in place.
void SpacesToUnderscores(HBaseString& text);
// Every "&" as "&amp;", in place.
void EscapeAmpersands(HBaseString& text);
// "<", ">" and the double quote as entities, in place; nothing else changes.
void EscapeHtmlSpecials(HBaseString& text);
// A file name for a URL, in place. Behind the Apache web server a double-byte character whose
// second byte is a backslash becomes "_" first. encodeAll 0 (the path form): "%" as "%25", "#"
// as "%23", "?" and the double quote as "_". encodeAll 1: URL-encoded as by "Encode", with its
// last "%2E" turned back into ".".
void EncodeFileNameForURL(HBaseString& text, int32_t encodeAll);
