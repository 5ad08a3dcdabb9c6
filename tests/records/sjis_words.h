// The Shift_JIS bytes of the words that the record display writes, spelled out once for the
// golden texts of the tests (the cp932 oracle test checks the program's output decodes to the
// readable text).
#pragma once

#include <string>

namespace sjis {
inline const std::string kMeiji = "\x96\xBE\x8E\xA1";   // 明治
inline const std::string kTaisho = "\x91\xE5\x90\xB3";  // 大正
inline const std::string kShowa = "\x8F\xBA\x98\x61";   // 昭和
inline const std::string kHeisei = "\x95\xBD\x90\xAC";  // 平成
inline const std::string kReiwa = "\x97\xDF\x98\x61";   // 令和
inline const std::string kGan = "\x8C\xB3";             // 元
inline const std::string kNen = "\x94\x4E";             // 年
inline const std::string kGatsu = "\x8C\x8E";           // 月
inline const std::string kNichi = "\x93\xFA";           // 日
inline const std::string kJi = "\x8E\x9E";              // 時
inline const std::string kJikan = "\x8E\x9E\x8A\xD4";   // 時間
inline const std::string kFun = "\x95\xAA";             // 分
inline const std::string kByo = "\x95\x62";             // 秒
inline const std::string kGozen = "\x8C\xDF\x91\x4F";   // 午前
inline const std::string kGogo = "\x8C\xDF\x8C\xE3";    // 午後
inline const std::string kWhite = "\x81\xA2";           // △
inline const std::string kBlack = "\x81\xA3";           // ▲
inline const std::string kYen = "\x89\x7E";             // 円
}  // namespace sjis
