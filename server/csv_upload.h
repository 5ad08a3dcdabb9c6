// A CSV file on its way in (an upload, or the command line's input): read in the encoding its
// sender chose, held to the bounds a library can take, and handed on as the Shift_JIS bytes the
// record import reads. A refusal names where in the file it lies, and nothing is kept of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tktools/error_codes.h"

enum class CsvEncoding {
    kAuto,  // UTF-8 when the file says so (see LooksLikeUtf8), else Shift_JIS
    kSjis,
    kUtf8,
};

// "sjis" or "Shift_JIS" and "utf8" or "UTF-8" (any case); anything else is kAuto.
CsvEncoding CsvEncodingFromText(std::string_view text);

// The automatic choice: true when the data begin with the UTF-8 byte-order mark, or are valid
// UTF-8 holding a character beyond ASCII and are not plainly Shift_JIS (text that is also whole
// Shift_JIS and whose UTF-8 reading has no character of three or more bytes, as every kana and
// kanji has). Pure ASCII reads the same either way and answers false.
bool LooksLikeUtf8(std::string_view data);

// The most columns one file may bring: a library's fields and record information together. The
// column page writes a row per column, so the bound keeps that page (and the import) small.
inline constexpr int32_t kMaxCsvColumns = 1000;
// The most bytes one cell may hold as stored (Shift_JIS): a record keeps all its values in one
// stored object, and a full row of the widest file stays well inside that object's bound.
inline constexpr int32_t kMaxCsvCellBytes = 65536;

// Why and where a file was refused. Rows and columns count from 1 in the file as it stands (a
// header line is row 1); count is the row's columns or the cell's bytes, character the code
// point that has no Shift_JIS form.
struct CsvRefusal {
    HErrorCode code{};
    int64_t row = 0;
    int32_t column = 0;
    int64_t count = 0;
    uint32_t character = 0;
};

// Reads the whole file in the encoding (kAuto decided by LooksLikeUtf8) and checks every record
// against kMaxCsvColumns and every cell against kMaxCsvCellBytes. True with out holding the
// Shift_JIS CSV (the data themselves for Shift_JIS; UTF-8 converted, its byte-order mark
// dropped, every cell quoted, records ended by CR LF); false with the first refusal: too many
// columns, a cell too long, malformed UTF-8, or a character without a Shift_JIS code. The row
// that is refused is never held whole: a row of a million empty cells costs no more than one.
bool PrepareCsvUpload(std::string_view data, CsvEncoding encoding, std::string& out, CsvRefusal& refusal);

// Only the column bound of the data as they stand (no conversion): the upload reader of user and
// group lists. True when every record fits, else false with the refusal.
bool CheckCsvColumns(std::string_view data, CsvRefusal& refusal);
