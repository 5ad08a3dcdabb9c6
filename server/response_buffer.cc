// The process-wide response buffer.
#include "server/response_buffer.h"

#include <cstdio>

#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {
ResponseBuffer g_response;
const char kForwardLine[] = "X-Torvik-Forward: 1\n";
}  // namespace

ResponseBuffer& GetResponseBuffer() { return g_response; }

void SetOutputStream(platform::TextModeOutput* out) {
    if (g_response.output != nullptr) g_response.output->Flush();
    g_response.output = out;
}

platform::TextModeOutput& OutputStream() {
    return g_response.output != nullptr ? *g_response.output : platform::StandardOutput();
}

void BeginOutputBuffering(bool on, size_t reserve) {
    if (!g_response.buffering && on) OutputStream().Flush();
    g_response.buffering = on ? 1 : 0;
    g_response.pageText.reserve(reserve);
    g_response.headerText.reserve(reserve);
}

namespace {
// Refuses page text that would pass the bound before anything is built for it.
void CheckPageRoom(size_t more) {
    if (more > g_response.pageLimit || g_response.pageText.size() > g_response.pageLimit - more)
        throw HBadAllocException("Response", __LINE__);
}
}  // namespace

void PutPageText(std::string_view text) {
    if (g_response.buffering) {
        CheckPageRoom(text.size());
        g_response.pageText.append(text);
    } else {
        OutputStream().Write(text.data(), text.size());
    }
}

void PutPageInt(int32_t n) {
    char buf[16];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    PutPageText(std::string_view(buf, static_cast<size_t>(len)));
}

void PutPageBlock(std::string_view text) {
    if (g_response.buffering) {
        g_response.rawBlocks.emplace_back(text);
    } else {
        OutputStream().WriteDirect(text.data(), text.size());
    }
}

void PutHeaderText(std::string_view text) {
    if (g_response.buffering) {
        g_response.headerText.append(text);
    } else {
        OutputStream().Write(text.data(), text.size());
    }
}

void FlushOutput() {
    platform::TextModeOutput& out = OutputStream();
    if (g_response.buffering) {
        if (g_response.forward) {
            out.WriteDirect(kForwardLine, sizeof kForwardLine - 1);
            g_response.forward = 0;
        }
        out.Write(g_response.headerText);
        g_response.headerText.clear();
        if (!g_response.rawBlocks.empty()) {
            out.Flush();
            for (const auto& block : g_response.rawBlocks) out.WriteDirect(block.data(), block.size());
            g_response.rawBlocks.clear();
        }
        for (const auto& chunk : g_response.binaryLines) {
            out.Write(chunk);
            out.SetBinary(true);
            out.Write("\n", 1);
            out.SetBinary(false);
        }
        g_response.binaryLines.clear();
        out.Write(g_response.pageText);
        g_response.pageText.clear();
    }
    out.Flush();
}

void ResetOutput() {
    g_response.pageText.clear();
    g_response.headerText.clear();
    g_response.rawBlocks.clear();
    g_response.binaryLines.clear();
    g_response.forward = 0;
}

void ResetHeaderOutput() {
    g_response.forward = 0;
    g_response.headerText.clear();
    g_response.rawBlocks.clear();
}

void TakeHeaderText(std::string& out) { out = g_response.headerText; }

void SetForwardHeader(bool on) { g_response.forward = on ? 1 : 0; }

void FlushBodyChunk() {
    if (g_response.buffering) {
        g_response.binaryLines.push_back(std::move(g_response.pageText));
        g_response.pageText.clear();
        return;
    }
    platform::TextModeOutput& out = OutputStream();
    out.Flush();
    out.SetBinary(true);
    out.Write("\n", 1);
    out.SetBinary(false);
    out.Flush();
}

void PrintEscaped(std::string_view text, bool escapeAmpersand, bool escapeApostrophe) {
    if (g_response.buffering) CheckPageRoom(text.size());
    std::string escaped;
    escaped.reserve(text.size() + 16);
    AppendHtmlEscaped(escaped, text, escapeAmpersand, escapeApostrophe);
    PutPageText(escaped);
}
