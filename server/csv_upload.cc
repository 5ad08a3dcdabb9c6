// A CSV file on its way in: its encoding, its bounds, and its Shift_JIS form.
#include "server/csv_upload.h"

#include <cstring>
#include <strings.h>

#include "server/csv_reader.h"
#include "tktools/cfxcoll.h"
#include "tktools/char_class.h"
#include "tktools/encoding.h"

namespace {

// Decides whether CSV bytes are to be read as UTF-8 or Shift_JIS, checks them against the bounds
// on columns and cell length, and converts UTF-8 to Shift_JIS. PrepareCsvUpload picks the encoding
// and calls WalkCsv, which goes record by record and, for UTF-8, converts each cell and writes the
// CSV anew. CheckCsvColumns runs the same walk for the column counts alone. The first offence
// stops a walk and leaves its code and place in the CsvRefusal.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsName(std::string_view text, const char* name) {
    return text.size() == std::strlen(name) && ::strncasecmp(text.data(), name, text.size()) == 0;
}

// Whether every byte reads as Shift_JIS with a code page 932 character.
bool IsWholeSjis(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (size_t i = 0; i < data.size(); ++i) {
        if (p[i] < 0x80) continue;
        if (IsSjisLeadByte(p[i])) {
            // A lead byte takes the next byte with it; as the last byte of the data it has no
            // partner, and the answer is false.
            if (i + 1 >= data.size() || SjisCodeToUnicode(static_cast<uint32_t>(p[i] << 8 | p[i + 1])) == 0) return false;
            ++i;
        } else if (SjisCodeToUnicode(p[i]) == 0) {
            return false;
        }
    }
    return true;
}

// The UTF-8 cell as Shift_JIS into out; false with the refusal's code and character.
bool CellToSjis(const HString& cell, std::string& out, CsvRefusal& refusal) {
    out.clear();
    const char* text = cell.GetText();
    const auto length = static_cast<int32_t>(cell.GetLength());
    for (int32_t at = 0; at < length;) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        int32_t count = 0;
        const int32_t cp = Utf8Decode(text + at, count, length - at);
        if (cp < 0) {
            refusal.code = HErrorCode::kCsvNotUtf8;
            return false;
        }
        const uint16_t code = UnicodeToSjisCode(static_cast<uint32_t>(cp));
        if (code == 0) {
            refusal.code = HErrorCode::kCsvCharNotSjis;
            refusal.character = static_cast<uint32_t>(cp);
            return false;
        }
        // Codes below 0x100 are a single byte. The hiragana U+3042 has the code 0x82A0 and goes
        // out as the bytes 82 A0.
        if (code >= 0x100) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
        at += count;
    }
    return true;
}

// Walks the records of data: each row's column count against the bound, then each cell through
// UTF-8 to Shift_JIS (with convert) and against the cell bound (with checkCells). out, given only
// with convert, gets the converted CSV.
bool WalkCsv(std::string_view data, bool convert, bool checkCells, std::string* out, CsvRefusal& refusal) {
    HStringList fields;
    std::string cell;
    int64_t row = 0;
    for (size_t position = 0;;) {
        // The list holds at most kMaxCsvColumns fields, but fieldCount goes on counting, so the
        // refusal below can give the row's full width.
        const CsvScan scan = ScanCsvRecord(data.data(), data.size(), position, true, false, fields, kMaxCsvColumns);
        if (scan.result != CsvScan::Result::kRecord) return true;
        position = scan.next;
        ++row;
        if (scan.fieldCount > static_cast<size_t>(kMaxCsvColumns)) {
            refusal = {HErrorCode::kCsvTooManyColumns, row, 0, static_cast<int64_t>(scan.fieldCount), 0};
            return false;
        }
        int32_t column = 0;
        for (HStringList::Node* p = fields.GetHeadPosition(); p != nullptr;) {
            const HString& text = fields.GetNext(p);
            ++column;
            int64_t bytes = text.GetLength();
            if (convert) {
                if (!CellToSjis(text, cell, refusal)) {
                    refusal.row = row;
                    refusal.column = column;
                    return false;
                }
                // With convert the cell bound applies to the Shift_JIS form: a hiragana of three
                // UTF-8 bytes counts as two.
                bytes = static_cast<int64_t>(cell.size());
            }
            if (checkCells && bytes > kMaxCsvCellBytes) {
                refusal = {HErrorCode::kCsvCellTooLong, row, column, bytes, 0};
                return false;
            }
            if (out != nullptr) {
                if (column > 1) *out += ',';
                // Every cell is written in quotes, and quotes inside it are doubled, since the
                // scan has reduced them: 5" becomes "5""". No second byte of a Shift_JIS character
                // equals '"', so going byte by byte splits none.
                out->push_back('"');
                for (char ch : cell) {
                    if (ch == '"') out->push_back('"');
                    out->push_back(ch);
                }
                out->push_back('"');
            }
        }
        if (out != nullptr) *out += "\r\n";
    }
}

}  // namespace

CsvEncoding CsvEncodingFromText(std::string_view text) {
    if (IsName(text, "sjis") || IsName(text, "Shift_JIS")) return CsvEncoding::kSjis;
    if (IsName(text, "utf8") || IsName(text, "UTF-8")) return CsvEncoding::kUtf8;
    return CsvEncoding::kAuto;
}

bool LooksLikeUtf8(std::string_view data) {
    if (data.substr(0, kUtf8Bom.size()) == kUtf8Bom) return true;
    bool beyondAscii = false, wide = false;
    const auto length = static_cast<int32_t>(data.size() < 0x7FFFFFFF ? data.size() : 0x7FFFFFFF);
    for (int32_t at = 0; at < length;) {
        if (static_cast<unsigned char>(data[static_cast<size_t>(at)]) < 0x80) {
            ++at;
            continue;
        }
        int32_t count = 0;
        if (Utf8Decode(data.data() + at, count, length - at) < 0) return false;
        beyondAscii = true;
        if (count >= 3) wide = true;
        at += count;
    }
    // A character of three or more bytes, such as a kana or kanji, settles it. With two-byte ones
    // alone the data must also fail as Shift_JIS: C3 A9 is one accented letter in UTF-8 but also
    // two half-width katakana, so it gives false. Plain ASCII gives false too.
    return beyondAscii && (wide || !IsWholeSjis(data));
}

bool PrepareCsvUpload(std::string_view data, CsvEncoding encoding, std::string& out, CsvRefusal& refusal) {
    out.clear();
    refusal = {};
    const bool utf8 = encoding == CsvEncoding::kUtf8 || (encoding == CsvEncoding::kAuto && LooksLikeUtf8(data));
    if (!utf8) {
        if (!WalkCsv(data, false, true, nullptr, refusal)) return false;
        // Nothing is rewritten on this path: the bytes keep their own quoting and line ends.
        out.assign(data);
        return true;
    }
    // Left in, the mark would belong to the first cell, and a quote right after it would not open
    // a quoted field.
    if (data.substr(0, kUtf8Bom.size()) == kUtf8Bom) data.remove_prefix(kUtf8Bom.size());
    out.reserve(data.size() + data.size() / 8);
    if (WalkCsv(data, true, true, &out, refusal)) return true;
    // The walk fills out as it goes, so a refusal midway can leave converted rows in it.
    out.clear();
    return false;
}

bool CheckCsvColumns(std::string_view data, CsvRefusal& refusal) {
    refusal = {};
    return WalkCsv(data, false, false, nullptr, refusal);
}
