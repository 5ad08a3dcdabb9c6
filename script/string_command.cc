// The template object "String" and the text helpers of viewers and page objects.
#include "script/string_command.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"
#include "server/cgi_args.h"
#include "server/cgi_env.h"
#include "tktools/args.h"
#include "tktools/base64.h"
#include "tktools/char_class.h"
#include "tktools/encoding.h"
#include "tktools/text_truncate.h"
#include "tktools/url_coding.h"

namespace {

// Index labels of "Capital", Shift_JIS. 1-10: the first kana of each row of the syllabary
// (a ka sa ta na ha ma ya ra wa); 11-58 the single kana in order, 49 and 50 without one.
const char* const kCapitalLabels[] = {
    nullptr,
    "\x82\xa0", "\x82\xa9", "\x82\xb3", "\x82\xbd", "\x82\xc8",  // あ か さ た な
    "\x82\xcd", "\x82\xdc", "\x82\xe2", "\x82\xe7", "\x82\xed",  // は ま や ら わ
    "\x82\xa0", "\x82\xa2", "\x82\xa4", "\x82\xa6", "\x82\xa8",  // あ い う え お
    "\x82\xa9", "\x82\xab", "\x82\xad", "\x82\xaf", "\x82\xb1",  // か き く け こ
    "\x82\xb3", "\x82\xb5", "\x82\xb7", "\x82\xb9", "\x82\xbb",  // さ し す せ そ
    "\x82\xbd", "\x82\xbf", "\x82\xc2", "\x82\xc4", "\x82\xc6",  // た ち つ て と
    "\x82\xc8", "\x82\xc9", "\x82\xca", "\x82\xcb", "\x82\xcc",  // な に ぬ ね の
    "\x82\xcd", "\x82\xd0", "\x82\xd3", "\x82\xd6", "\x82\xd9",  // は ひ ふ へ ほ
    "\x82\xdc", "\x82\xdd", "\x82\xde", "\x82\xdf", "\x82\xe0",  // ま み む め も
    "\x82\xe2", "\x82\xe4", "\x82\xe6", nullptr, nullptr,        // や ゆ よ
    "\x82\xe7", "\x82\xe8", "\x82\xe9", "\x82\xea", "\x82\xeb",  // ら り る れ ろ
    "\x82\xed", "\x82\xf0", "\x82\xf1", nullptr, nullptr,        // わ を ん
    "ABC",
    "\x8b\x4c\x8d\x86",  // 記号 (symbols)
};
const char kCapitalAll[] = "\x82\xb7\x82\xd7\x82\xc4";  // すべて (all)
// Capital tests its argument against the literal 62, so an added or lost label has to stop the
// build here before that bound and the table can drift apart.
static_assert(sizeof kCapitalLabels / sizeof kCapitalLabels[0] == 63, "labels 0 to 62");

// Gives the methods an HString of their own, which they then edit in place with Replace, Trim and
// the escaping helpers instead of working on the argument.
HString Arg(HArgs& args, int32_t i) { return HString(args.GetAt(i).AsString()); }
int32_t IntArg(HArgs& args, int32_t i) { return args.GetAt(i).AsInt(); }

// The size is handed over explicitly, so the length comes from the std::string and is not measured
// again up to a null byte, which decoded Base64 may contain.
void FromStd(HBaseString& s, const std::string& text) { s.Assign(text.data(), static_cast<int32_t>(text.size())); }

// The byte where a character starts at or after start (a start on a second byte moves on).
int32_t CharacterStartFrom(const char* text, int32_t length, int32_t start) {
    // The scan has to begin at byte 0: in Shift_JIS a second byte can have the same value as a
    // lead byte, so a position in the middle does not show by itself whether a character starts
    // there. A lead byte that is the last byte counts as one, which keeps the result within
    // length.
    int32_t i = 0;
    while (i < start && i < length) i += IsJisLeadByte(text[i]) && i + 1 < length ? 2 : 1;
    return i;
}

// strtol's reading, within the 32-bit long of the system.
int32_t ReadLong(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    // Where long has 64 bits, strtol returns numbers that the cast would cut down. The two tests
    // pin them to the nearest limit instead, so "3000000000" gives 2147483647. A text that does
    // not begin with a number gives 0.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// The object is built on the first call and lives until the process ends. All users of this
// function share its one m_answer, so a reference obtained through one call shows the result of
// the next.
HStringCommand& GetStringCommand() {
    static HStringCommand command;
    return command;
}

// One list feeds both the dispatch table in Call and the names in MethodNames, which keeps the two
// in the same order. A new text function needs its declaration in the class and a row here;
// without the row, templates cannot reach it.
#define STRING_METHOD_ROWS(X)                       \
    X("StrLen", StrLen)                             \
    X("StrHead", StrHead)                           \
    X("StrTail", StrTail)                           \
    X("StrMid", StrMid)                             \
    X("StrFind", StrFind)                           \
    X("StrReplace", StrReplace)                     \
    X("StrMidLong", StrMidLong)                     \
    X("StrCat", StrCat)                             \
    X("Encode", Encode)                             \
    X("JSEncode", JSEncode)                         \
    X("Capital", Capital)                           \
    X("Normalize", Normalize)                       \
    X("DevideBySpace", DevideBySpace)               \
    X("LineFeed", LineFeed)                         \
    X("Pack", Pack)                                 \
    X("EncodeURLEncode", EncodeURLEncode)           \
    X("Unpack", Unpack)                             \
    X("DecodeURLEncode", DecodeURLEncode)           \
    X("JSEscape", JSEscape)                         \
    X("EscapeQuote", EscapeQuote)                   \
    X("ConvertStrDate", ConvertStrDate)             \
    X("LineMemo", LineMemo)                         \
    X("StrTrim", StrTrim)                           \
    X("CompareNoCase", CompareNoCase)               \
    X("ShortenSpace", ShortenSpace)                 \
    X("FileNameEncode", FileNameEncode)             \
    X("StrSanitize", StrSanitize)                   \
    X("CensorURLFileName", CensorURLFileName)       \
    X("StrEscSingleQuot", StrEscSingleQuot)         \
    X("StrEscapeDoubleQuote", StrEscapeDoubleQuote) \
    X("StrEscAmpersand", StrEscAmpersand)           \
    X("CP932ToUTF8", CP932ToUTF8)                   \
    X("UTF8ToCP932", UTF8ToCP932)
#define STRING_ROW(name, fn) {name, &HStringCommand::fn},

const HValue& HStringCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HStringCommand> kRows[] = {STRING_METHOD_ROWS(STRING_ROW)};
    if (const auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    // An unknown name leaves m_answer as it was. The same holds for the methods below where they
    // return HValue::Empty() for missing or unusable arguments.
    return HValue::Empty();
}

// The array is static, so the span stays valid after the return.
std::span<const char* const> HStringCommand::MethodNames() {
    static constexpr const char* kNames[] = {STRING_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// Whether a method ends in Text or in Parsed decides the type the template receives: the
// characters 12 stay a string here and become a number there. Changing one for the other changes
// how templates can compare and calculate with the answer.
const HValue& HStringCommand::Text(const HBaseString& text) {
    m_answer.Value().SetString(text);
    return m_answer.Value();
}

const HValue& HStringCommand::Parsed(const HBaseString& text) {
    m_answer.Value().Parse(text.GetText(), text.GetLength());
    return m_answer.Value();
}

// The count is in bytes up to the terminating null, so a double-byte character adds two: one kana
// gives 2, not 1.
const HValue& HStringCommand::StrLen(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    return m_answer(static_cast<int32_t>(std::strlen(args.GetAt(0).AsString())));
}

// Shortens a text to a given length with dots. With a nonzero fourth argument the text is taken as
// HTML: its entities are turned into plain characters, the plain text is cut, and the entities are
// put back.
const HValue& HStringCommand::StrHead(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    HString text = Arg(args, 0);
    int32_t n = IntArg(args, 1);
    // A length of 0 is not used as such: it means that the length stands in the third argument.
    if (n == 0) n = IntArg(args, 2);
    const bool html = IntArg(args, 3) != 0;
    // The ampersand is decoded last in the list. "&amp;lt;" thus becomes "&lt;", the text that was
    // meant; decoded first, its ampersand would join the rest and end up as "<".
    if (html) {
        // Cut the plain text, so that no entity is split and every entity counts as one byte.
        for (auto [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "},
                                     {"&amp;", "&"}})
            text.Replace(entity, plain);
    }
    HString out;
    TruncateWithDots(text.GetText(), n, out, 3, 0);
    if (html) {
        // Here the ampersand has to come first, or the ampersands of the entities just written
        // would be encoded again and "<" would end as "&amp;lt;". Blanks that were plain in the
        // argument also come out as "&nbsp;".
        for (auto [plain, entity] : {std::pair{"&", "&amp;"}, {" ", "&nbsp;"}, {"\"", "&quot;"}, {">", "&gt;"},
                                     {"<", "&lt;"}})
            out.Replace(plain, entity);
    }
    return Text(out);
}

// Gives the last n bytes, or one fewer when the cut would fall inside a double-byte character. For
// two kana (4 bytes) and n = 3 the start is 1, which moves on to 2, so just the second kana is
// returned. An n larger than the text gives the whole text.
const HValue& HStringCommand::StrTail(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    int32_t n = IntArg(args, 1);
    if (n <= 0) return HValue::Empty();
    HString text = Arg(args, 0);
    const int32_t length = text.GetLength();
    int32_t start = n > length ? 0 : length - n;
    start = CharacterStartFrom(text.GetText(), length, start);
    return Text(HString(text.GetText() + start, length - start));
}

const HValue& HStringCommand::StrMid(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    HString text = Arg(args, 0);
    // The number of arguments decides, not the value, so an explicit 0 is passed on as 0 and does
    // not fall back to 3.
    const int32_t dots = args.GetCount() >= 4 ? IntArg(args, 3) : 3;
    HString out;
    int32_t taken = TruncateMiddleWithDots(text.GetText(), IntArg(args, 1), IntArg(args, 2), out, dots, 1);
    // The bytes taken go to the global variable "len", never to a local of a sub.
    HCGIArgs& globals = GetScript().Args();
    // An existing variable is overwritten and a missing one is added, so a template can read "len"
    // after the call without having set it before. The next StrMid replaces the number.
    HProperty* len = globals.FindByName("len");
    if (len == nullptr) len = &globals.Add("len");
    len->GetValue().SetLong(taken);
    return Text(out);
}

// Answers 1 or the empty value, not the position: a match at offset 0 is a hit like one further
// on. A nonzero third argument makes the search ignore case.
const HValue& HStringCommand::StrFind(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    HString text = Arg(args, 0), pattern = Arg(args, 1);
    const bool found = IntArg(args, 2) != 0 ? StrFindNoCase(text.GetText(), pattern.GetText()) >= 0
                                            : text.Find(pattern.GetText()) >= 0;
    return found ? m_answer(1) : HValue::Empty();
}

const HValue& HStringCommand::StrReplace(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    HString text = Arg(args, 0);
    text.Replace(args.GetAt(1).AsString(), args.GetAt(2).AsString());
    return Text(text);
}

const HValue& HStringCommand::StrMidLong(HArgs& args) {
    HString text = Arg(args, 0);
    const int32_t offset = IntArg(args, 1);
    // An offset equal to the length is let through: it points at the terminating null, which reads
    // as 0. Offsets outside the text answer 0 too, so a template cannot tell them from a real
    // zero.
    if (offset < 0 || offset > text.GetLength()) return m_answer(0);
    // Reading stops at the first character that is not part of the number: "ab123cd" with offset 2
    // gives 123.
    return m_answer(ReadLong(text.GetText() + offset));
}

// The joined text is read back as a value, so "1" and "2" give the number 12, not a string.
const HValue& HStringCommand::StrCat(HArgs& args) {
    HString text = Arg(args, 0);
    text.Append(args.GetAt(1).AsString());
    return Parsed(text);
}

const HValue& HStringCommand::Encode(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    HString text = Arg(args, 0);
    // Room for the longest result: a byte written as "%XX" takes three, plus one for the
    // terminating null. Four bytes of text therefore get a buffer of 13.
    std::vector<char> out(static_cast<size_t>(text.GetLength()) * 3 + 1);
    UrlEncodeText(text.GetText(), out.data(), text.GetLength());
    return Text(HString(out.data()));
}

const HValue& HStringCommand::JSEncode(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    HString text = Arg(args, 0);
    EscapeForScript(text);
    return Text(text);
}

// Numbers outside 1 to 62, 0 included, give the label for all entries, so the null at index 0 is
// not reached.
const HValue& HStringCommand::Capital(HArgs& args) {
    const int32_t n = IntArg(args, 0);
    if (n < 1 || n > 62) return Parsed(HString(kCapitalAll));
    const char* label = kCapitalLabels[n];
    // Null stands at 49, 50, 59 and 60, the gaps that fill the two short rows up to five places.
    // They answer the empty value, so a template looping over the numbers can skip them.
    if (label == nullptr) return HValue::Empty();
    return Parsed(HString(label));
}

const HValue& HStringCommand::Normalize(HArgs& args) {
    HString text = Arg(args, 0);
    // The buffer has the size of the input plus the terminating null. This relies on the folded
    // text being no longer than the original; a folding that lengthens it would need more room
    // here.
    std::vector<char> out(static_cast<size_t>(text.GetLength()) + 1);
    FoldSjisToHalfWidth(out.data(), text.GetText());
    return Parsed(HString(out.data()));
}

// Splits at the first space and returns one half per call: the head by default, the rest when the
// second argument is nonzero. A template that wants both calls it twice with the same text.
const HValue& HStringCommand::DevideBySpace(HArgs& args) {
    HString text = Arg(args, 0);
    if (text.IsEmpty()) return HValue::Empty();
    HString head, rest;
    SplitAtFirstSpace(text.GetText(), head, rest);
    return Text(IntArg(args, 1) != 0 ? rest : head);
}

const HValue& HStringCommand::LineFeed(HArgs&) { return Text(HString("\n")); }

// Base64 comes first, because its output can contain "+", "/" and "=", which have meanings of
// their own in a URL; the URL encoding then covers them. Unpack has to undo the two steps in the
// opposite order.
const HValue& HStringCommand::Pack(HArgs& args) {
    std::string text = args.GetAt(0).AsString();
    Base64EncodeString(text);
    UrlEncodeString(text);
    HString out;
    FromStd(out, text);
    return Parsed(out);
}

const HValue& HStringCommand::EncodeURLEncode(HArgs& args) {
    std::string text = args.GetAt(0).AsString();
    UrlEncodeString(text);
    HString out;
    FromStd(out, text);
    return Parsed(out);
}

// The decoded text is read back as a value, so a packed string of digits returns as a number.
const HValue& HStringCommand::Unpack(HArgs& args) {
    std::string text = args.GetAt(0).AsString();
    UrlDecodeString(text);
    Base64DecodeString(text);
    HString out;
    FromStd(out, text);
    return Parsed(out);
}

const HValue& HStringCommand::DecodeURLEncode(HArgs& args) {
    std::string text = args.GetAt(0).AsString();
    UrlDecodeString(text);
    HString out;
    FromStd(out, text);
    return Parsed(out);
}

// Gives URL encoding, not backslash escapes; the escapes for a script literal come from JSEncode.
const HValue& HStringCommand::JSEscape(HArgs& args) { return EncodeURLEncode(args); }

const HValue& HStringCommand::EscapeQuote(HArgs& args) {
    HString text = Arg(args, 0);
    // Backslashes are doubled before the quotes are escaped. The other way round, the backslash
    // just put before a quote would be doubled as well and the quote would stand bare again.
    text.Replace("\\", "\\\\");
    text.Replace("\"", "\\\"");
    return Text(text);
}

// Turns "Y/M/D" into "Y.M.D" and "Y/M/D h:m:s" into "Y.M.D.h.m.s.0".
const HValue& HStringCommand::ConvertStrDate(HArgs& args) {
    HString text = Arg(args, 0);
    if (text.IsEmpty()) return HValue::Empty();
    text.ReplaceChar('/', '.');
    // A colon is the sign that a time follows. Without one, blanks stay as they are and no ".0" is
    // added.
    if (text.Find(':') >= 0) {
        text.ReplaceChar(' ', '.');
        text.ReplaceChar(':', '.');
        text.Append(".0");
    }
    return Parsed(text);
}

const HValue& HStringCommand::LineMemo(HArgs& args) {
    HString text = Arg(args, 0);
    // The pair is replaced before the single characters, so a CR LF line end gives one blank; the
    // two lines below would otherwise make two of it.
    text.Replace("\r\n", " ");
    text.ReplaceChar('\r', ' ');
    text.ReplaceChar('\n', ' ');
    return Parsed(text);
}

const HValue& HStringCommand::StrTrim(HArgs& args) {
    HString text = Arg(args, 0);
    text.Trim();
    return Parsed(text);
}

// The answer is 0 when the texts are equal apart from case, so a template that tests it for truth
// finds a difference, not a match.
const HValue& HStringCommand::CompareNoCase(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    HString a = Arg(args, 0);
    return m_answer(a.CompareNoCase(args.GetAt(1).AsString(), IntArg(args, 2)));
}

const HValue& HStringCommand::ShortenSpace(HArgs& args) {
    HString text = Arg(args, 0);
    const char* p = text.GetText();
    const int32_t length = text.GetLength();
    std::string out;
    out.reserve(static_cast<size_t>(length));
    // Remembers a run of blanks until the next character is copied, which then gets a single blank
    // before it. A run at the end has no such character and is dropped, while one at the start
    // leaves one blank: "  a  b  " becomes " a b".
    bool blank = false;
    for (int32_t i = 0; i < length;) {
        if (p[i] == ' ') {
            blank = true;
            ++i;
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        // A double-byte character is copied whole, so a full-width blank is kept like other text
        // and does not join a run.
        int32_t n = IsJisLeadByte(p[i]) && i + 1 < length ? 2 : 1;
        out.append(p + i, static_cast<size_t>(n));
        i += n;
    }
    HString result;
    FromStd(result, out);
    return Text(result);
}

// A null name gives just "/". The encoding runs over the slash as well, which works because mode 0
// leaves slashes alone: "a 50%#1.txt" becomes "/a 50%25%231.txt".
HString HStringCommand::MakeFileNamePath(const char* fileName) {
    if (IsSafari()) return HString();
    HString path("/");
    path.Append(fileName != nullptr ? fileName : "");
    EncodeFileNameForURL(path, 0);
    return path;
}

const HValue& HStringCommand::FileNameEncode(HArgs& args) {
    return Parsed(MakeFileNamePath(args.GetAt(0).AsString()));
}

const HValue& HStringCommand::StrSanitize(HArgs& args) {
    HString text = Arg(args, 0);
    EscapeHtmlSpecials(text);
    return Text(text);
}

// Differs from FileNameEncode in that it adds no leading slash, does not look at the browser, and
// answers a string without reading it back as a value.
const HValue& HStringCommand::CensorURLFileName(HArgs& args) {
    HString text = Arg(args, 0);
    EncodeFileNameForURL(text, 0);
    return Text(text);
}

const HValue& HStringCommand::StrEscSingleQuot(HArgs& args) {
    HString text = Arg(args, 0);
    text.Replace("'", "&#39;");
    return Text(text);
}

const HValue& HStringCommand::StrEscapeDoubleQuote(HArgs& args) {
    HString text = Arg(args, 0);
    text.Replace("\"", "\\\"");
    text.Replace("\r", "\\r");
    text.Replace("\n", "\\n");
    return Text(text);
}

const HValue& HStringCommand::StrEscAmpersand(HArgs& args) {
    HString text = Arg(args, 0);
    EscapeAmpersands(text);
    return Text(text);
}

const HValue& HStringCommand::CP932ToUTF8(HArgs& args) {
    HString text = Arg(args, 0), out;
    // A failed conversion answers the empty value, so whatever was written to out by then does not
    // reach the template.
    if (!SjisToUtf8(text.GetText(), text.GetLength(), out)) return HValue::Empty();
    return Text(out);
}

const HValue& HStringCommand::UTF8ToCP932(HArgs& args) {
    HString text = Arg(args, 0), out;
    if (!Utf8ToSjis(text.GetText(), text.GetLength(), out)) return HValue::Empty();
    return Text(out);
}

// ---- helpers of other modules

void EscapeForScript(HBaseString& text) {
    // This has to stay the first step, since the later ones insert backslashes that must not be
    // doubled.
    text.Replace("\\", "\\\\");
    // With the CR gone before LF is rewritten, a CR LF line end leaves a single "\n" escape.
    text.RemoveChar('\r');
    text.Replace("\n", "\\n");
    text.Replace("\"", "\\\"");
    text.Replace("'", "\\'");
    text.Replace("<", "\\x3c");
}

void SpacesToUnderscores(HBaseString& text) {
    text.ReplaceChar(' ', '_');
    text.ReplaceChar('\t', '_');
}

// Not to be run twice over the same text: "&amp;" would become "&amp;amp;". Where a text also goes
// through EscapeHtmlSpecials, this has to come first, or it would encode the ampersands of the new
// entities.
void EscapeAmpersands(HBaseString& text) { text.Replace("&", "&amp;"); }

void EscapeHtmlSpecials(HBaseString& text) {
    text.Replace("<", "&lt;");
    text.Replace(">", "&gt;");
    text.Replace("\"", "&quot;");
}

void EncodeFileNameForURL(HBaseString& text, int32_t encodeAll) {
    if (IsApacheServer()) {
        // That server reads the backslash of such a character as a path separator.
        std::string kept;
        const char* p = text.GetText();
        const int32_t length = text.GetLength();
        for (int32_t i = 0; i < length;) {
            // Going character by character tells a backslash that is a second byte from one that
            // stands alone; the latter is copied unchanged.
            if (IsJisLeadByte(p[i]) && i + 1 < length) {
                if (p[i + 1] == '\\') kept.push_back('_');
                else kept.append(p + i, 2);
                i += 2;
            } else {
                kept.push_back(p[i++]);
            }
        }
        FromStd(text, kept);
    }
    if (encodeAll == 0) {
        // The percent sign goes first: after the next line, the "%" of a new "%23" would be
        // encoded too, giving "%2523".
        text.Replace("%", "%25");
        text.Replace("#", "%23");
        text.ReplaceChar('?', '_');
        text.ReplaceChar('"', '_');
        return;
    }
    std::vector<char> out(static_cast<size_t>(text.GetLength()) * 3 + 1);
    UrlEncodeText(text.GetText(), out.data(), text.GetLength());
    std::string encoded(out.data());
    // Only the last dot is restored, the one before the extension: "a%2Eb%2Etxt" becomes
    // "a%2Eb.txt". The "%" is overwritten with the dot and the two characters after it are erased.
    size_t dot = encoded.rfind("%2E");
    if (dot != std::string::npos) {
        encoded[dot] = '.';
        encoded.erase(dot + 1, 2);
    }
    FromStd(text, encoded);
}
