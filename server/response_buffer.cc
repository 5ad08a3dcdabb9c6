// The response buffer of a request, and the one builder of header lines.
#include "server/response_buffer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tktools/encoding.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {
// Keeps a response in separate stores (header text, raw blocks, ended chunks, page text) until
// FlushOutput writes them, or passes each piece straight to the stream when buffering is off. Page
// text enters through PutPageText, which filters for XML first, converts for UTF-8 second and
// hands the result to PutBytes, where the page bound applies. Header text and raw blocks skip
// those steps, so their writers must supply finished bytes.
bool IsRefusedInXml(char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

void AppendHeaderText(std::string& out, std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // No Shift_JIS character contains a byte below 0x20 or 0x7F, so the replacement cannot
        // split one.
        out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
    }
}
}  // namespace

std::string FormatHeaderLine(std::string_view name, std::string_view value, std::string_view end) {
    std::string line;
    line.reserve(name.size() + value.size() + 2 + end.size());
    AppendHeaderText(line, name);
    line += ": ";
    AppendHeaderText(line, value);
    line += end;
    return line;
}

void HResponse::SetOutputStream(platform::TextModeOutput* out) {
    // What the old stream still holds must reach the old destination before the switch.
    if (m_output != nullptr) m_output->Flush();
    m_output = out;
}

platform::TextModeOutput& HResponse::OutputStream() {
    return m_output != nullptr ? *m_output : platform::StandardOutput();
}

void HResponse::BeginOutputBuffering(bool on, size_t reserve) {
    if (!m_buffering && on) OutputStream().Flush();
    m_buffering = on ? 1 : 0;
    m_pageText.reserve(reserve);
    m_headerText.reserve(reserve);
}

// Refuses page text that would pass the bound before anything is built for it.
void HResponse::CheckPageRoom(size_t more) const {
    // The first test keeps the subtraction from wrapping. With a limit of 100 and 60 bytes held,
    // 40 more pass and 41 throw.
    if (more > m_pageLimit || m_pageText.size() > m_pageLimit - more) throw HBadAllocException("Response", __LINE__);
}

void HResponse::BeginUtf8Body() {
    if (m_utf8Body) return;
    // The mark is already UTF-8, so it goes through PutBytes and is not converted.
    PutBytes("\xEF\xBB\xBF");
    m_utf8Body = 1;
}

void HResponse::PutPageText(std::string_view text) {
    std::string kept;
    // A copy is made only when there is something to drop; text then points into kept, which
    // therefore lives to the end of the method.
    if (m_xmlBody && std::any_of(text.begin(), text.end(), IsRefusedInXml)) {
        kept.reserve(text.size());
        for (char c : text)
            if (!IsRefusedInXml(c)) kept.push_back(c);
        text = kept;
    }
    if (m_utf8Body)
        PutBytes(SjisToUtf8Replacing(text));
    else
        PutBytes(text);
}

void HResponse::PutBytes(std::string_view text) {
    if (m_buffering) {
        // The check sees the text after conversion, so in a UTF-8 body the bound counts UTF-8
        // bytes.
        CheckPageRoom(text.size());
        m_pageText.append(text);
    } else {
        OutputStream().Write(text.data(), text.size());
    }
}

void HResponse::PutPageInt(int32_t n) {
    char buf[16];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    PutPageText(std::string_view(buf, static_cast<size_t>(len)));
}

void HResponse::PutPageBlock(std::string_view text) {
    if (m_buffering) {
        m_rawBlocks.emplace_back(text);
    } else {
        OutputStream().WriteDirect(text.data(), text.size());
    }
}

void HResponse::PutHeaderText(std::string_view text) {
    if (m_buffering) {
        m_headerText.append(text);
    } else {
        OutputStream().Write(text.data(), text.size());
    }
}

void HResponse::FlushOutput() {
    platform::TextModeOutput& out = OutputStream();
    if (m_buffering) {
        // The flag starts at 1 and is cleared here, so a second flush does not repeat the line
        // unless SetForwardHeader turns it on again.
        if (m_forward) {
            std::string forward = FormatHeaderLine("X-Torvik-Forward", "1");
            out.WriteDirect(forward.data(), forward.size());
            m_forward = 0;
        }
        out.Write(m_headerText);
        m_headerText.clear();
        if (!m_rawBlocks.empty()) {
            // Pushes the header text out first; the low-level writes below would otherwise
            // overtake it.
            out.Flush();
            for (const auto& block : m_rawBlocks) out.WriteDirect(block.data(), block.size());
            m_rawBlocks.clear();
        }
        for (const auto& chunk : m_binaryLines) {
            out.Write(chunk);
            // Binary mode covers just the line feed, which must go out bare; the chunk itself is
            // written in text mode.
            out.SetBinary(true);
            out.Write("\n", 1);
            out.SetBinary(false);
        }
        m_binaryLines.clear();
        out.WriteTaking(m_pageText);
        m_pageText.clear();
    }
    out.Flush();
}

void HResponse::ResetOutput() {
    m_utf8Body = 0;
    m_xmlBody = 0;
    m_pageText.clear();
    m_headerText.clear();
    m_rawBlocks.clear();
    m_binaryLines.clear();
    m_forward = 0;
}

void HResponse::ResetHeaderOutput() {
    m_forward = 0;
    m_headerText.clear();
    m_rawBlocks.clear();
}

void HResponse::DropPage() {
    m_utf8Body = 0;
    m_xmlBody = 0;
    m_pageText.clear();
    m_rawBlocks.clear();
}

void HResponse::FlushBodyChunk() {
    if (m_buffering) {
        m_binaryLines.push_back(std::move(m_pageText));
        // A moved-from string has no guaranteed content, so it is emptied explicitly.
        m_pageText.clear();
        return;
    }
    platform::TextModeOutput& out = OutputStream();
    out.Flush();
    out.SetBinary(true);
    out.Write("\n", 1);
    out.SetBinary(false);
    out.Flush();
}

void HResponse::PrintEscaped(std::string_view text, bool escapeAmpersand, bool escapeApostrophe) {
    // Stops an oversized text before the escaped copy is built; PutBytes checks the final length
    // again.
    if (m_buffering) CheckPageRoom(text.size());
    std::string escaped;
    escaped.reserve(text.size() + 16);
    AppendHtmlEscaped(escaped, text, escapeAmpersand, escapeApostrophe);
    PutPageText(escaped);
}
