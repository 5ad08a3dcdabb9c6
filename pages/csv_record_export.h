// The cells of the CSV download: each value in the text the record import reads back, so that a
// downloaded file merges into (or makes) a library with the same values.
#pragma once

#include <string>
#include <string_view>

class HObject;

// The text of one column of the record: "RNumber", "CTime", "Creator", "MTime", "Modifier" or a
// field number of the library's content root inner. A Relation field is written as it shows
// (its related field's value, empty where the user may not read it); another value the import
// cannot read back (an attached file's name) is written as the record holds it or empty.
std::string CsvExportCell(HObject* inner, HObject* record, const std::string& column);

// A text cell as the download writes it: one that a spreadsheet would take for a formula (it
// begins with '=', '+', '-', '@', a tab or a carriage return) gets a leading apostrophe, and so
// does one where apostrophes come before such a character, so that UnguardedCsvText gives
// every text back unchanged.
std::string GuardedCsvText(std::string text);
// A text cell as the import stores it: of a cell where apostrophes come before one of those
// characters, the first apostrophe goes.
std::string UnguardedCsvText(std::string text);
