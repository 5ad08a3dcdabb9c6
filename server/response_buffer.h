// The buffered response of a request: header text, raw header blocks, binary-ended chunks and
// the page text, written out in a fixed order at the end of the request. Every header line is
// built by FormatHeaderLine.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/std_output.h"

// "name: value" and the line end, with every control character of the value (and of the name)
// written as a space: a value from the request, the environment or a template can never end
// the line early and start another header. The one place every header line is built.
std::string FormatHeaderLine(std::string_view name, std::string_view value, std::string_view end = "\n");

// The "Cache-Control" value of every response the program writes.
inline constexpr std::string_view kNoStore = "no-store";

class HResponse {
public:
    HResponse() = default;
    HResponse(const HResponse&) = delete;
    HResponse& operator=(const HResponse&) = delete;

    // On: everything is kept until FlushOutput. Off: page text goes straight to the stream.
    void BeginOutputBuffering(bool on, size_t reserve);
    bool IsBuffering() const { return m_buffering != 0; }
    // Page text; past the page bound it raises HBadAllocException before anything is added.
    // In a UTF-8 body the text (whole Shift_JIS characters, as every writer puts them) is
    // converted first.
    void PutPageText(std::string_view text);
    // From here on the body is UTF-8: the byte-order mark is written at once (so that a
    // spreadsheet reads a CSV download right), then every page text converted. Headers must be
    // complete before; the mode lasts to the end of the request.
    void BeginUtf8Body();
    bool IsUtf8Body() const { return m_utf8Body != 0; }
    // From here on the body is XML: page text leaves out the control characters U+0001-U+001F
    // other than tab, LF and CR, which no XML document may hold (a record value may), so that
    // a feed reader or a calling product reads the whole answer. Neither Shift_JIS nor UTF-8 has
    // such a byte inside a character. DropPage and ResetOutput end the mode.
    void BeginXmlBody() { m_xmlBody = 1; }
    bool IsXmlBody() const { return m_xmlBody != 0; }
    void PutPageInt(int32_t n);
    // Written with the low-level write (a header block of a page that sets its own type).
    void PutPageBlock(std::string_view text);
    // Appends a cookie line to the header text, or writes it at once when not buffering.
    void PutHeaderText(std::string_view text);
    // Writes out, in order: the forward line, the header text, the raw blocks, the chunks and
    // the page text; then flushes the stream.
    void FlushOutput();
    // Drops everything buffered and the forward line.
    void ResetOutput();
    // Drops the forward line, the header text and the raw blocks.
    void ResetHeaderOutput();
    // Drops the page text and the raw blocks (an error page replaces what a failed page wrote);
    // both end a UTF-8 body and an XML body.
    void DropPage();
    void TakeHeaderText(std::string& out) const { out = m_headerText; }
    // Moves the page text out, leaving the raw blocks and the chunks.
    void TakePageText(std::string& out) {
        out.swap(m_pageText);
        m_pageText.clear();
    }
    void SetForwardHeader(bool on) { m_forward = on ? 1 : 0; }
    bool IsForwardHeaderOn() const { return m_forward != 0; }
    // Ends the page text written so far with a bare line feed (a chunk of a long download).
    void FlushBodyChunk();
    // Writes text to the page output HTML-escaped (see AppendHtmlEscaped).
    void PrintEscaped(std::string_view text, bool escapeAmpersand, bool escapeApostrophe);

    // The output stream; a command-line export points it at its file (null: standard output).
    void SetOutputStream(platform::TextModeOutput* out);
    platform::TextModeOutput& OutputStream();

    const std::string& GetPageText() const { return m_pageText; }
    const std::string& GetHeaderText() const { return m_headerText; }
    // The chunks ended so far, each to be followed by a bare line feed.
    const std::deque<std::string>& GetBodyChunks() const { return m_binaryLines; }
    // The page text is one of the system's strings, whose length is a 32-bit count; more is
    // the no-memory error. Tests and fuzz targets set a smaller bound.
    void SetPageLimit(size_t limit) { m_pageLimit = limit; }

private:
    void CheckPageRoom(size_t more) const;
    // Page text as it stands.
    void PutBytes(std::string_view text);

    int32_t m_buffering = 0;
    std::string m_pageText;
    std::string m_headerText;               // cookie lines: they precede every other header
    std::deque<std::string> m_rawBlocks;    // written with the low-level write
    std::deque<std::string> m_binaryLines;  // each followed by a bare line feed
    int32_t m_forward = 1;
    int32_t m_utf8Body = 0;
    int32_t m_xmlBody = 0;
    platform::TextModeOutput* m_output = nullptr;  // standard output unless replaced
    size_t m_pageLimit = 0x7FFFFFF0;
};
