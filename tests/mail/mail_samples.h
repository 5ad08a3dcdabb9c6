// What the mail tests share: 日本語 in the encodings they compare, written out by hand, and a
// conversion run into a string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mail/mail_buffer.h"

namespace mailsamples {

inline const std::string kNihongoSjis = "\x93\xFA\x96\x7B\x8C\xEA";
inline const std::string kNihongoEuc = "\xC6\xFC\xCB\xDC\xB8\xEC";
// ESC $ B 46 7C 4B 5C 38 6C ESC ( B
inline const std::string kNihongoJis = "\x1B$BF|K\\8l\x1B(B";

using Convert = int (*)(CMailBuffer&, const char*, size_t);

// The output of a conversion of in, which must succeed.
inline std::string Converted(Convert convert, const std::string& in) {
    CMailBuffer out;
    EXPECT_EQ(convert(out, in.data(), in.size()), 1);
    return std::string(out.GetText(), out.GetLength());
}

}  // namespace mailsamples
