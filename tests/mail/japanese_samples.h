// 日本語 in the encodings the mail tests compare, written out by hand.
#pragma once

#include <string>

namespace mailsamples {

inline const std::string kNihongoSjis = "\x93\xFA\x96\x7B\x8C\xEA";
inline const std::string kNihongoEuc = "\xC6\xFC\xCB\xDC\xB8\xEC";
// ESC $ B 46 7C 4B 5C 38 6C ESC ( B
inline const std::string kNihongoJis = "\x1B$BF|K\\8l\x1B(B";

}  // namespace mailsamples
