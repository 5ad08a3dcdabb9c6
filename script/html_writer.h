// The HTML writing functions: escaped text, attributes, tags, form inputs and select options, a
// text with automatic links, CSV cells and the image lightbox's script block. Every function
// writes to the page output of the request the interpreter runs for (HScript::Output); their
// exact bytes are part of every page.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/response_buffer.h"  // HResponse, the page output and its escaping writer

class HBaseString;
class HString;

// Input kinds of PrintInputTypeWord; any other number writes "text".
inline constexpr int32_t kInputText = 0;
inline constexpr int32_t kInputCheckbox = 1;
inline constexpr int32_t kInputRadio = 2;
inline constexpr int32_t kInputImage = 3;
inline constexpr int32_t kInputFile = 4;
inline constexpr int32_t kInputButton = 5;

// A CSV cell's text: each double quote doubled, each CR dropped. Each LF goes to the system
// object's FlushPageChunk; when there is no system object or it answers 0, the LF is written as
// "&#010;" instead.
void PrintCsvValue(std::string_view text);
// The text with every CR dropped (file output).
void PrintRawText(std::string_view text);
// The writer of a $name substitution, chosen by the system's switches: CSV, else file output,
// else PrintEscaped with the apostrophe escaped and "&" kept.
void PrintSubstitution(std::string_view text);
// The same for a substitution that begins an address attribute's value: every "&" escaped too,
// so that the browser reads the stored address itself and no reference within it.
void PrintUrlSubstitution(std::string_view text);

// A blank, the name, "=" and a double quote.
void PrintAttributeStart(const char* name);
void PrintQuote();
// name="value" with the value escaped ("&" and "'" kept).
void PrintAttribute(const char* name, std::string_view value);
// name="url" for an address: "&" as "&amp;" and "<", ">", '"' escaped, so that a query's "&"
// never starts an entity and the value never leaves its quotes.
void PrintUrlAttribute(const char* name, std::string_view url);
// name="n"; nothing at all for n of 0 or below.
void PrintIntAttribute(const char* name, int32_t n);
void PrintValueAttribute(std::string_view text);
// value="n", also for 0 and negative numbers.
void PrintIntValueAttribute(int32_t n);
// " checked" when the flag is nonzero.
void PrintChecked(int32_t flag);
// "<" and the tag name; PrintTagClose writes the ">".
void PrintTagOpen(const char* tag);
void PrintTagClose();
// "</tag>".
void PrintEndTag(const char* tag);
// "<input type=" and the unquoted word of the kind.
void PrintInputTypeWord(int32_t kind);
// The input's type word and its name attribute; the caller writes the rest of the tag.
void PrintInputTag(int32_t kind, std::string_view name);
void PrintInputTagIntName(int32_t kind, int32_t n);
// One option element without "</option>", ended by a line feed. With a text: the value as an
// attribute and the text as content; with a null text the value is the content.
void PrintOption(std::string_view value, const char* text, int32_t selected);

// Sets target (writes nothing) to the text with '"', '&', '<', '>' escaped and a CR before an
// LF dropped.
void HtmlEscapeToString(std::string_view text, HBaseString& target);

// Whether the byte continues an automatic link.
bool IsLinkChar(unsigned char c);
// Link kinds of FindLink.
inline constexpr int32_t kLinkNone = 0;
inline constexpr int32_t kLinkUrl = 1;
inline constexpr int32_t kLinkMail = 2;
// The first link within length bytes: a URL ("http://", "https://" or the program's own
// address followed by "?") or a mail address, whichever starts first. Sets position (-1 for
// none) and the length of the link's prefix; returns the link kind. Reads nothing past length.
int32_t FindLink(const char* text, int32_t length, int32_t& position, int32_t& prefixLength);
// Plain text of a line from column on: "<", ">", '"' escaped, blank runs and a blank at column 0
// as "&nbsp;", tabs as "&nbsp;" up to the next multiple of 8. Returns the columns that tabs
// added beyond one each.
int32_t PrintTextSegment(std::string_view text, int32_t column);
// One line with its URLs and mail addresses as links; "<br>" and a line feed after it unless
// noBreak is set.
void PrintLineWithLinks(std::string_view line, int32_t noBreak);
// A text of lines (ended by LF, or without any LF by "&#010;") with automatic links. With
// noBreak 0 the lines are joined by "<br>" and a line feed; an empty text writes "<br>\n".
void PrintTextWithLinks(std::string_view text, int32_t noBreak);

// Whether PrintTextSegment may write blanks as "&nbsp;" (on unless the HTML viewer turned it
// off around its own text).
bool GetSpaceAsNbsp();
void SetSpaceAsNbsp(bool on);

// Whether the page loads the lightbox (the template variable "tva_js_load_Lightbox.js").
bool IsLightboxEnabled();
// The script block that registers the image with the lightbox under the link id; nothing when
// the lightbox is off, the URL is empty, or the id holds anything but ASCII letters, digits
// and "_" (it becomes part of script names). Returns the link id's text.
const char* PrintLightboxScript(const char* url, const char* title, const HString& linkId);
