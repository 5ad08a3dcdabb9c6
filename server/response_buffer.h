// The one buffered response of the process: header text, raw header blocks, binary-ended chunks
// and the page text, written out in a fixed order at the end of the request.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/std_output.h"

struct ResponseBuffer {
    int32_t buffering = 0;
    std::string pageText;
    std::string headerText;               // cookie lines: they precede every other header
    std::deque<std::string> rawBlocks;    // written with the low-level write
    std::deque<std::string> binaryLines;  // each followed by a bare line feed
    int32_t forward = 1;
    platform::TextModeOutput* output = nullptr;  // standard output unless replaced
    // The page text is one of the system's strings, whose length is a 32-bit count; more is the
    // no-memory error. Tests and fuzz targets set a smaller bound.
    size_t pageLimit = 0x7FFFFFF0;
};

ResponseBuffer& GetResponseBuffer();

void BeginOutputBuffering(bool on, size_t reserve);
void PutPageText(std::string_view text);
void PutPageInt(int32_t n);
void PutPageBlock(std::string_view text);
void FlushOutput();
void ResetOutput();
void ResetHeaderOutput();
void TakeHeaderText(std::string& out);
void SetForwardHeader(bool on);
// Appends a cookie line to the header text, or writes it at once when not buffering.
void PutHeaderText(std::string_view text);
// Ends the page text written so far with a bare line feed (a chunk of a long download).
void FlushBodyChunk();

// The output stream; a command-line export points it at its file (null: standard output).
void SetOutputStream(platform::TextModeOutput* out);
platform::TextModeOutput& OutputStream();

// Writes text to the page output HTML-escaped (see AppendHtmlEscaped).
void PrintEscaped(std::string_view text, bool escapeAmpersand, bool escapeApostrophe);
