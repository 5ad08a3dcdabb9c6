// The Shift_JIS lead-byte test, defined once for the whole program. It sits at the bottom
// because path conversion here needs it; code above platform/ reaches it, and the narrower
// JIS X 0208 range, through tktools/char_class.h.
#pragma once

namespace platform {

// True for a Shift_JIS lead byte (0x81-0x9F, 0xE0-0xFC): it and the byte after it form one
// character. Takes a char, an unsigned char or an int holding either; only the low 8 bits count.
constexpr bool IsSjisLeadByte(int c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

}  // namespace platform
