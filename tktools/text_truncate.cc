// Cutting texts to a byte count with trailing dots.
#include "tktools/text_truncate.h"

#include <cstring>

#include "tktools/char_class.h"

namespace {

// Appends the dots: three as "...", otherwise that many full stops up to five.
void AppendDots(HBaseString& out, int32_t dots) {
    if (dots == 3) {
        out.Append("...");
        return;
    }
    for (int32_t i = 0; i < dots && i < 5; ++i) out.AppendChar('.');
}

// Takes count bytes from text (which starts on a character), adjusting a cut inside a
// double-byte character; -1 when the text ends first.
int32_t CutLength(const char* text, int32_t count, int32_t dropSplit) {
    bool trail = false;
    for (int32_t i = 0; i < count; ++i) {
        if (text[i] == '\0') return -1;
        trail = !trail && IsJisLeadByte(text[i]);
    }
    if (text[count] == '\0') return -1;
    // trail is set when the byte at count is the second byte of a character begun before it.
    if (!trail) return count;
    return dropSplit ? count - 1 : count + 1;
}

}  // namespace

void TruncateWithDots(const char* text, int32_t maxBytes, HBaseString& out, int32_t dots, int32_t keepWhole) {
    if (text == nullptr) text = "";
    if (maxBytes < 0) maxBytes = 0;
    int32_t taken = CutLength(text, maxBytes, keepWhole);
    if (taken < 0) {
        out.Assign(text);
        return;
    }
    out.Assign(text, taken);
    AppendDots(out, dots);
}

int32_t TruncateMiddleWithDots(const char* text, int32_t start, int32_t count, HBaseString& out, int32_t dots,
                               int32_t dropSplit) {
    if (text == nullptr) text = "";
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    // Find where start falls, never walking past the end of the text.
    bool trail = false;
    int32_t i = 0;
    for (; i < start && text[i] != '\0'; ++i) trail = !trail && IsJisLeadByte(text[i]);
    if (i == start && trail && text[i] != '\0') ++i;  // start sat on a second byte
    const char* from = text + i;
    int32_t taken = CutLength(from, count, dropSplit);
    if (taken < 0) {
        out.Assign(from);
        return static_cast<int32_t>(std::strlen(from));
    }
    out.Assign(from, taken);
    AppendDots(out, dots);
    return taken;
}
