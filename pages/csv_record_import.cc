// The CSV record import engine and what it learns of a new library's fields.
#include "pages/csv_record_import.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "model/calculators.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/system_users.h"
#include "pages/csv_record_export.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "server/csv_reader.h"
#include "server/db_system.h"
#include "server/file_actions.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Rows read count against this, imported or skipped, so a pass that skips long stretches still
// reaches the end of its batch.
constexpr int32_t kCsvImportBatch = 1000;
// Only the learning stops at this limit: a cell's text is stored in the record before LearnOption
// runs, so later values are kept but do not become options.
constexpr int32_t kCsvLearntOptionLimit = 500;
// Digits on both sides of the point count together. A double holds any decimal number of up to 15
// digits, so 14 come back unchanged.
constexpr size_t kImportNumberDigits = 14;
constexpr size_t kImportNumberDecimals = 10;

// Takes a char of any value, whereas isdigit is undefined for negative ones such as bytes of UTF-8
// text, and does not depend on the locale.
bool IsCsvDigit(char c) { return c >= '0' && c <= '9'; }

// Options and user names compare as the user table compares names.
bool CsvSameIgnoringCase(const char* a, const char* b) { return HString(a).CompareNoCase(b) == 0; }

// The cells of the record the reader holds, copied before the reader moves on.
std::vector<std::string> TakeCells(HCSVReader& reader) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<size_t>(reader.GetCount()));
    // The copy goes by length, not up to the first zero byte, so a cell that holds one is not cut
    // short here.
    for (auto* node = reader.GetHeadPosition(); node != nullptr; node = node->next)
        cells.emplace_back(node->data.GetText(), static_cast<size_t>(node->data.GetLength()));
    return cells;
}

// Columns taken from left to right, each once; past the last one every column is empty.
class CsvColumns {
public:
    explicit CsvColumns(std::vector<std::string>& cells) : m_cells(cells) {}
    // A row of 3 cells read for 5 columns gives two empty cells at the end, which for an existing
    // record means that those two fields lose their values. The reference stays valid only as long
    // as the cells and this object do.
    const std::string& Next() { return m_next < m_cells.size() ? m_cells[m_next++] : m_empty; }

private:
    std::vector<std::string>& m_cells;
    size_t m_next = 0;
    const std::string m_empty;
};

// Null when the caller collects nothing, which each user of it must test. Asking already makes the
// entry, so a field can be named in the collector without a mark.
HDBCSVFieldProperty* CsvLearner(HDBCSVFieldProperties* properties, int32_t fid) {
    return properties != nullptr ? properties->GetOrAdd(fid) : nullptr;
}

// The latest year a date may have without marking its field as one of wide range.
int32_t LatestOrdinaryYear() {
    time_t now = static_cast<time_t>(RequireDBSystem().GetRequestTime());
    struct tm parts {};
    localtime_r(&now, &parts);
    // tm_year counts from 1900, so a request in 2024 gives 124 + 1900 + 7 = 2031. The lower bound
    // of 2000 keeps the range from turning empty under a clock set far back.
    return std::max(2000, parts.tm_year + 1900 + 7);
}

void LearnYear(HDBCSVFieldProperties* properties, int32_t fid, int32_t year) {
    // With a request in 2024, the years 1999 and 2032 set the mark while 2000 and 2031 leave it
    // alone. Nothing here clears it, so one such date marks the field for the whole import.
    if (HDBCSVFieldProperty* learner = CsvLearner(properties, fid))
        if (year < 2000 || year > LatestOrdinaryYear()) learner->m_value = 1;
}

void LearnOption(HDBCSVFieldProperties* properties, int32_t fid, const std::string& text) {
    HDBCSVFieldProperty* learner = CsvLearner(properties, fid);
    if (learner == nullptr || learner->m_strings.GetCount() >= kCsvLearntOptionLimit) return;
    // The first spelling met wins: after "Open", a later "OPEN" adds nothing. The scan runs for
    // each cell, and the limit tested above also bounds its cost.
    for (auto* node = learner->m_strings.GetHeadPosition(); node != nullptr; node = node->next)
        if (CsvSameIgnoringCase(node->data.GetText(), text.c_str())) return;
    learner->m_strings.AddTail(text.c_str(), static_cast<int32_t>(text.size()));
}

HValue CellValue(const std::string& text) {
    HValue value;
    value.SetString(text.c_str(), static_cast<int32_t>(text.size()));
    return value;
}

// The empty cell: the value goes, with the hidden companion of Text and URL and the attachments
// of a File field (after the commit).
void RemoveImportedValue(int32_t library, HRecord* record, HDBField& field) {
    const int32_t fid = static_cast<int32_t>(field.GetID());
    record->RemoveValue(fid);
    const FieldType type = field.GetType();
    if (type == FieldType::kText || type == FieldType::kURL) RemoveHiddenValue(record, fid);
    if (type == FieldType::kFile) {
        // A file action, so that it joins the library's commit: the record keeps no name of a
        // file, and must not find the old one back after a stop.
        HString path;
        // The path depends on the record's number, so the record must already have its RNumber
        // when a File field is emptied.
        BuildAttachmentPath(path, library, record->GetProperty("RNumber").AsInt(), fid);
        RequireDBSystem().GetFileQueues().AddFileDeleteAction(path.GetText());
    }
}

// Whether a cell of the field is text, which the download guards against spreadsheet formulas.
bool IsTextCell(FieldType type) {
    // Each type is listed and there is no default, so that a compiler can warn when a new type is
    // added without deciding this. kNone counts as text because StoreImportedText stores it as
    // such.
    switch (type) {
        case FieldType::kNumber:
        case FieldType::kBoolean:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kCalc:
        case FieldType::kTimeSpan:
        case FieldType::kFile:
        case FieldType::kNumbering:
        case FieldType::kRelation:
        case FieldType::kTimeCalc:
            return false;
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kImage:
        case FieldType::kNone: break;
    }
    return true;
}

// A non-empty cell into the field, by its type.
void StoreImportedText(HRecord* record, HDBField& field, const std::string& cell, HDBCSVFieldProperties* properties) {
    const int32_t fid = static_cast<int32_t>(field.GetID());
    // A text cell '=A1 becomes =A1, and ''=A1 becomes '=A1. Cells of the other types are parsed as
    // they stand, since the download puts no apostrophe before a value like -5.
    const std::string text = IsTextCell(field.GetType()) ? UnguardedCsvText(cell) : cell;
    switch (field.GetType()) {
        case FieldType::kText:
            record->SetValue(fid, CellValue(text));
            // The hidden companion belongs to the value being replaced; left in place it would
            // stay attached to the new text.
            RemoveHiddenValue(record, fid);
            break;
        case FieldType::kNumber: {
            double number = 0;
            int32_t decimals = 0;
            // A cell that is no number leaves the value as it was.
            if (ParseImportNumber(text, number, decimals) == 0) break;
            HValue value;
            value.SetDouble(number);
            record->SetValue(fid, value);
            // The field learns the largest count of decimals in its column: 1.5, then 2.125, then
            // 3 leaves 3. Zeros at the end count too, so 2.50 teaches 2.
            if (HDBCSVFieldProperty* learner = CsvLearner(properties, fid))
                learner->m_value = std::max(learner->m_value, decimals);
            break;
        }
        case FieldType::kURL: {
            // Only the first comma divides: LINK,A,B gives the link LINK and the alias A,B.
            // Without a comma the whole cell is the link, because substr takes npos as "to the
            // end".
            const size_t comma = text.find(',');
            const std::string link = text.substr(0, comma);
            const std::string alias = comma == std::string::npos ? std::string() : text.substr(comma + 1);
            if (link.empty() || !IsAllowedUrlScheme(link.c_str(), true))
                record->RemoveValue(fid);
            else
                record->SetValue(fid, CellValue(link));
            // Without an alias in the cell the stored one must go, or the old alias would show for
            // the new link.
            if (alias.empty()) {
                RemoveHiddenValue(record, fid);
            } else {
                SetHiddenValue(record, fid, CellValue(alias));
                if (HDBCSVFieldProperty* learner = CsvLearner(properties, fid)) learner->m_value = 1;
            }
            break;
        }
        case FieldType::kBoolean: {
            // True needs digits only, with at least one that is not 0: "1" and "007" store 1,
            // while "0", "00", "-1" and "true" remove the value, since false is kept as no value.
            // Looking at the characters instead of converting them means that a long row of digits
            // cannot overflow.
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), IsCsvDigit);
            if (digits && text.find_first_not_of('0') != std::string::npos)
                record->SetValue(fid, LongValue(1));
            else
                record->RemoveValue(fid);
            break;
        }
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
            // The text is stored whether or not the field lists it as an option. Only an import
            // with a collector adds it to the options or users afterwards.
            record->SetValue(fid, CellValue(text));
            LearnOption(properties, fid, text);
            break;
        case FieldType::kDate: {
            HDate date{};
            // A date that does not parse removes the value the record had, unlike a number, which
            // leaves it. Time, DateTime and TimeSpan cells behave like the date.
            if (ParseDate(text.c_str(), date) == 0) {
                record->RemoveValue(fid);
                break;
            }
            HValue value;
            value.SetDate(date);
            record->SetValue(fid, value);
            LearnYear(properties, fid, date.GetYear());
            break;
        }
        case FieldType::kTime: {
            HTime time{};
            if (ParseTime(text.c_str(), time) == 0) {
                record->RemoveValue(fid);
                break;
            }
            HValue value;
            value.SetTime(time);
            record->SetValue(fid, value);
            break;
        }
        case FieldType::kDateTime: {
            HDateTime moment{};
            if (ParseDateTime(text.c_str(), moment, true) == 0) {
                record->RemoveValue(fid);
                break;
            }
            HValue value;
            value.SetDateTime(moment);
            record->SetValue(fid, value);
            LearnYear(properties, fid, moment.GetYear());
            break;
        }
        case FieldType::kCalc: {
            HValue value;
            // The text comes from CalcText, so the stored value is rounded to the field's
            // decimals: with 2 decimals 3.14159 arrives as "3.14" and is stored as 3.14.
            value.SetDouble(std::strtod(text.c_str(), nullptr));
            record->SetValue(fid, value);
            break;
        }
        case FieldType::kTimeSpan: {
            HValue value;
            if (ParseTimeSpanValue(text.c_str(), value) != 0)
                record->SetValue(fid, value);
            else
                record->RemoveValue(fid);
            break;
        }
        // A File cell with a name in it changes nothing, as the CSV carries no file content; only
        // an empty cell touches the attachment. The other three types are dealt with in
        // ImportOneRecord and do not get here.
        case FieldType::kFile:
        case FieldType::kNumbering:
        case FieldType::kRelation:
        case FieldType::kTimeCalc:
            break;
        case FieldType::kString:
        case FieldType::kImage:
        case FieldType::kNone:  // a type this system does not know
            record->SetValue(fid, CellValue(text));
            break;
    }
}

// The computed value of a Calc field as the import stores it: "%.*f" with the field's decimals.
std::string CalcText(HObject* inner, HObject* record, HDBField& field) {
    const HValue result = HDBCalculatorSlot::Require().EvaluateCalc(inner, record, static_cast<int32_t>(field.GetID()));
    if (result.IsEmpty()) return {};
    // Large enough for any finite double: a sign, 309 digits, the point and at most 20 decimals
    // make 331 characters. The clamp on the decimals is part of that bound.
    char buffer[400];
    snprintf(buffer, sizeof buffer, "%.*f", std::clamp(field.GetProperty("Decimal").AsInt(), 0, 20), result.AsDouble());
    return buffer;
}

// A TimeCalc field's result stored by its kind; another kind, or none, removes the value.
void StoreTimeCalc(HObject* inner, HRecord* record, HDBField& field) {
    const int32_t fid = static_cast<int32_t>(field.GetID());
    const HValue result = HDBCalculatorSlot::Require().EvaluateTimeCalc(inner, record, fid);
    switch (result.GetType()) {
        case kValueDate:
        case kValueTime:
        case kValueDateTime:
        case kValueLong:
            record->SetValue(fid, result);
            break;
        default:
            record->RemoveValue(fid);
            break;
    }
}

// The record's creator from the user name of the CSV, or the request's user.
void StampImportCreator(HObject* record, const std::string* name) {
    // Null means that the selection holds no Creator column. A column that is there with an empty
    // cell is not null and goes through the user lookup below.
    if (name == nullptr) {
        StampUser(record, "UID", "Creater");
        return;
    }
    HObject* user = HDBUserTable::FindUser(name->c_str());
    if (user != nullptr) {
        StampUser(record, "UID", "Creater", user);
    } else {
        // A name this system does not know is kept as text, owned by nobody.
        record->RemoveProperty("UID");
        record->SetProperty("Creater", name->c_str());
    }
}

// One CSV record into the library; false when the pass skips it.
bool ImportOneRecord(int32_t library, HObject* inner, std::vector<std::string>& cells, const HDBCSVImportPass& pass,
                     const HDBCSVFieldDraft& selection, HDBCSVFieldProperties* properties) {
    // Cells are matched to columns by order alone, so each column must be taken even when its cell
    // is not used; one left out would shift all later cells into the wrong fields.
    // CheckImportLayout builds the same order and has to change together with this.
    CsvColumns columns(cells);
    int32_t number = pass.numbered ? ParseImportRecordNumber(columns.Next()) : 0;
    // Two passes with opposite withNumbers divide a numbered file without overlap: a row numbered
    // "7" belongs to the first kind, and rows with "", "0", "-3" or "abc" to the other.
    if (pass.numbered && (pass.withNumbers ? number < 1 : number > 0)) return false;
    if (number < 0) number = 0;

    // Number 0 is not looked up and makes a new record. A positive number that the library does
    // not have yet also makes a new record, which is given that number.
    HRecord* record = number > 0 ? AsRecord(GetRecord(inner, number)) : nullptr;
    const bool isNew = record == nullptr;
    if (isNew) record = CreateRecordInDatabase(inner, number);

    std::string creatorName;
    bool hasCreator = false;
    // Only the Creator cell is used. CTime, MTime and Modifier cells are taken just to get past
    // their columns, as the times are stamped by the import itself.
    for (const char* info : kCsvRecordInfoColumns) {
        if (!selection.Contains(info)) continue;
        const std::string& cell = columns.Next();
        if (std::string_view(info) == "Creator") {
            creatorName = UnguardedCsvText(cell);
            hasCreator = true;
        }
    }

    if (isNew) {
        // The creator first, so that every index copy of the new record lands in his map.
        StampMTime(record, "CTime");
        StampImportCreator(record, hasCreator ? &creatorName : nullptr);
        AddToCreatorRecordsIndex(inner, record);
        TouchRecord(inner, record, false);
        EnterNewInCreateTimeIndex(inner, record);
    } else {
        TouchRecord(inner, record, false);
    }

    std::vector<std::pair<int32_t, HDBField*>> fields;
    if (pass.fieldIds.empty()) {
        for (HDBField* field : ListFields(inner)) fields.emplace_back(static_cast<int32_t>(field->GetID()), field);
    } else {
        for (int32_t fid : pass.fieldIds) fields.emplace_back(fid, GetFieldById(inner, fid));
    }
    for (const auto& [fid, field] : fields) {
        // Outside a merge every field of the list has a column, whatever the selection says.
        const bool selected = !pass.merge || selection.ContainsId(fid);
        // A field removed since the import began keeps its place in the list as null, so that its
        // cell is used up and the next ones stay in line.
        if (field == nullptr) {
            if (selected) columns.Next();
            continue;
        }
        const FieldType type = field->GetType();
        const bool indexed = HasFieldIndex(field);
        HValue old;
        // Must be read before the switch below overwrites it, because UpdateFieldIndex is given
        // the earlier value. For a new record it stays empty except in the two computed types.
        if (indexed && (!isNew || type == FieldType::kCalc || type == FieldType::kTimeCalc)) old = record->GetValue(fid);
        std::string text;
        if (selected) {
            const std::string& cell = columns.Next();
            HString normalised;
            NormalizeToCRLF(cell.c_str(), static_cast<int32_t>(cell.size()), normalised);
            text.assign(normalised.GetText(), static_cast<size_t>(normalised.GetLength()));
        }
        bool changed = true;
        switch (type) {
            case FieldType::kCalc:
                if (field->GetObject("Calc") == nullptr) {
                    changed = false;
                    break;
                }
                // The result replaces whatever cell the file had for this field, so a computed
                // value is never imported.
                text = CalcText(inner, record, *field);
                if (text.empty())
                    RemoveImportedValue(library, record, *field);
                else
                    StoreImportedText(record, *field, text, properties);
                break;
            case FieldType::kTimeCalc:
                if (field->GetObject("TimeCalc") == nullptr) {
                    changed = false;
                    break;
                }
                StoreTimeCalc(inner, record, *field);
                break;
            case FieldType::kNumbering:
                // An existing record keeps the number it was given; assigning again would renumber
                // it with each import.
                if (isNew)
                    AssignNextNumber(record, field);
                else
                    changed = false;
                break;
            case FieldType::kRelation:
                changed = false;
                break;
            default:
                // The order of these tests matters. An unselected field also has an empty text, so
                // it must be sorted out before the empty-cell branch, which would otherwise clear
                // the value of an existing record.
                if (text.empty() && isNew) {
                    changed = false;
                } else if (!selected && !isNew) {
                    changed = false;
                } else if (text.empty()) {
                    RemoveImportedValue(library, record, *field);
                } else {
                    StoreImportedText(record, *field, text, properties);
                }
                break;
        }
        // A new record is reported to each field index even when it got no value for that field;
        // an existing one only when its value may have changed.
        if (indexed && (changed || isNew)) UpdateFieldIndex(inner, field, record, old, isNew);
    }

    // A new record got its creator before it was indexed, so only an existing one is changed here,
    // and only when the file brings a Creator column.
    if (hasCreator && !isNew) SetRecordCreatorByName(inner, record, creatorName.c_str());
    return true;
}

}  // namespace

// value and decimals are written only on success; after a 0 they hold what the caller put there.
int32_t ParseImportNumber(std::string_view cell, double& value, int32_t& decimals) {
    const size_t first = cell.find_first_not_of(" \t");
    if (first == std::string_view::npos) return 0;
    cell = cell.substr(first, cell.find_last_not_of(" \t") - first + 1);
    std::string_view body = cell;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    // A digit must come first after the sign, which refuses "", "-", ".5", "-.5" and "+5".
    if (body.empty() || !IsCsvDigit(body.front())) return 0;
    // No zero followed by a digit: "0" and "0.5" are numbers, "01" is not.
    if (body.size() > 1 && body[0] == '0' && IsCsvDigit(body[1])) return 0;
    size_t digits = 0, after = 0;
    bool point = false;
    // "-12.50" counts 4 digits, 2 of them after the point, and gives -12.5 with 2 decimals. "1e5"
    // and "1,000" end at the first other character.
    for (char c : body) {
        if (c == '.') {
            if (point) return 0;
            point = true;
        } else if (IsCsvDigit(c)) {
            ++digits;
            if (point) ++after;
        } else {
            return 0;
        }
    }
    if (body.back() == '.' || digits > kImportNumberDigits || after > kImportNumberDecimals) return 0;
    // The view need not end in a zero byte, which strtod relies on, hence the copy.
    value = std::strtod(std::string(cell).c_str(), nullptr);
    decimals = static_cast<int32_t>(after);
    return 1;
}

// The answer 0 stands both for "0" and for a cell that is no number; a caller that must tell them
// apart compares the text as well, as CellParses does. Blanks are not trimmed, so " 7" reads as 0.
int32_t ParseImportRecordNumber(std::string_view cell) {
    if (cell == "0") return 0;
    bool negative = false;
    if (!cell.empty() && cell.front() == '-') {
        negative = true;
        cell.remove_prefix(1);
    }
    // Nine digits reach 999999999 at most, which fits int32_t, so neither atoi nor the change of
    // sign can overflow. "007" is refused for its leading zero.
    if (cell.empty() || cell.size() > 9 || cell.front() < '1' || cell.front() > '9') return 0;
    if (!std::all_of(cell.begin(), cell.end(), IsCsvDigit)) return 0;
    const int32_t number = std::atoi(std::string(cell).c_str());
    return negative ? -number : number;
}

namespace {

// How the import reads a column, for the layout check.
enum class CsvColumnKind { kText, kRecordNumber, kNumber, kDate, kTime, kDateTime };

bool CellParses(CsvColumnKind kind, const std::string& cell) {
    // An empty cell is never a reason to refuse: the import takes it as no value, or in the number
    // column as a record without a number.
    if (cell.empty()) return true;
    switch (kind) {
        case CsvColumnKind::kText:
            return true;
        case CsvColumnKind::kRecordNumber:
            return cell == "0" || ParseImportRecordNumber(cell) != 0;
        case CsvColumnKind::kNumber: {
            double value = 0;
            int32_t decimals = 0;
            return ParseImportNumber(cell, value, decimals) != 0;
        }
        case CsvColumnKind::kDate: {
            HDate date{};
            return ParseDate(cell.c_str(), date) != 0;
        }
        case CsvColumnKind::kTime: {
            HTime time{};
            return ParseTime(cell.c_str(), time) != 0;
        }
        case CsvColumnKind::kDateTime: {
            HDateTime moment{};
            // The last argument has to match the one StoreImportedText passes, or the check would
            // judge a cell differently from the import.
            return ParseDateTime(cell.c_str(), moment, true) != 0;
        }
    }
    return true;
}

CsvColumnKind FieldColumnKind(HDBField* field) {
    // A removed field arrives as null and is treated as text, so its cell may hold anything.
    // Boolean and TimeSpan cells are not judged either; the import removes the value when it
    // cannot read them.
    switch (field != nullptr ? field->GetType() : FieldType::kNone) {
        case FieldType::kNumber: return CsvColumnKind::kNumber;
        case FieldType::kDate: return CsvColumnKind::kDate;
        case FieldType::kTime: return CsvColumnKind::kTime;
        case FieldType::kDateTime: return CsvColumnKind::kDateTime;
        default: return CsvColumnKind::kText;
    }
}

}  // namespace

bool CheckImportLayout(HObject* inner, HCSVReader& reader, const HDBCSVImportPass& pass,
                       const HDBCSVFieldDraft& selection, int64_t firstRow, CsvRefusal& refusal) {
    // The columns in the order ImportOneRecord takes them.
    std::vector<CsvColumnKind> columns;
    if (pass.numbered) columns.push_back(CsvColumnKind::kRecordNumber);
    for (const char* info : kCsvRecordInfoColumns)
        if (selection.Contains(info))
            columns.push_back(std::string_view(info) == "CTime" || std::string_view(info) == "MTime"
                                  ? CsvColumnKind::kDateTime
                                  : CsvColumnKind::kText);
    std::vector<std::pair<int32_t, HDBField*>> fields;
    if (pass.fieldIds.empty()) {
        for (HDBField* field : ListFields(inner)) fields.emplace_back(static_cast<int32_t>(field->GetID()), field);
    } else {
        for (int32_t fid : pass.fieldIds) fields.emplace_back(fid, GetFieldById(inner, fid));
    }
    // The condition is the one ImportOneRecord uses to decide whether a field takes a cell; if
    // they differed, the counts compared below would be wrong.
    for (const auto& [fid, field] : fields)
        if (!pass.merge || selection.ContainsId(fid)) columns.push_back(FieldColumnKind(field));

    // The reader moves to the end of the file, or just past the first refused row, so it does not
    // stand at firstRow afterwards.
    for (int64_t row = firstRow; reader.ReadRecord(); ++row) {
        const std::vector<std::string> cells = TakeCells(reader);
        reader.ReleaseRecord();
        if (cells.size() != columns.size()) {
            // With 5 columns, a row of 3 cells names column 4, the first one missing, and a row of
            // 7 cells names column 6, the first one too many.
            refusal = {HErrorCode::kImportFailed, row, static_cast<int32_t>(std::min(cells.size(), columns.size()) + 1),
                       static_cast<int64_t>(cells.size()), 0};
            return false;
        }
        for (size_t n = 0; n < cells.size(); ++n) {
            // Equal counts were established above, so each cell has its column kind.
            if (CellParses(columns[n], cells[n])) continue;
            refusal = {HErrorCode::kImportFailed, row, static_cast<int32_t>(n + 1), 0, 0};
            return false;
        }
    }
    return true;
}

int32_t ImportCSVRecords(int32_t library, HCSVReader& reader, const HDBCSVImportPass& pass, int32_t& counter,
                         const HDBCSVFieldDraft& selection, HDBCSVFieldProperties* properties,
                         bool* committed) {
    // Fetched anew in each call, because the commit that ended the previous batch may have let
    // others in and made the old object stale.
    HObject* inner = pass.heldLibrary ? GetHeldDatabaseInner(library) : GetDatabaseInner(library, false);
    for (int32_t read = 0; read < kCsvImportBatch; ++read) {
        // Leaving here passes over all that follows the loop: what was learnt stays in the
        // collector, the run is not marked and committed is not set. A file of 2300 rows answers 1
        // twice, then 0 after the last 300; one of 2000 rows answers 0 on a third call that
        // imports nothing.
        if (!reader.ReadRecord()) return 0;
        std::vector<std::string> cells = TakeCells(reader);
        reader.ReleaseRecord();
        if (ImportOneRecord(library, inner, cells, pass, selection, properties)) ++counter;
    }
    if (properties != nullptr) ApplyLearntFieldProperties(inner, *properties);
    // A run says how far it came in every commit from the first that brings records, so that a
    // stop after it leaves the library saying so; the commit of its last rows says it ended (the
    // next record is only looked at: it stays held for the next call).
    if (pass.run != nullptr) {
        // Taken before the next record is looked at, which moves the reader past it.
        if (pass.placeRun) pass.placeRun(reader.GetPosition());
        // Only the last pass looks ahead; in an earlier one the && stops before ReadRecord, and
        // the run is marked even at the end of the file, since another pass will go through it
        // again.
        if (pass.lastPass && !reader.ReadRecord())
            EndImportRun(inner, *pass.run);
        else if (counter > 0)
            MarkImportRun(inner, *pass.run, counter);
    }
    int32_t alone = 0;
    const bool didCommit = FlushDatabaseLettingOthersIn(library, pass.heldBatches != nullptr ? *pass.heldBatches : alone,
                                                        pass.commitEachBatch);
    if (committed != nullptr) *committed = didCommit;
    return 1;
}

void ApplyLearntFieldProperties(HObject* inner, const HDBCSVFieldProperties& properties) {
    for (HDBField* field : ListFields(inner)) {
        HDBCSVFieldProperty* learnt = properties.Find(static_cast<int32_t>(field->GetID()));
        if (learnt == nullptr) continue;
        auto fill = [&](const char* list, const std::vector<HValue>& values) {
            HVector* items = AsVector(GetOrCreateChild(field, list, "Items"));
            if (items == nullptr) throw HServerException(HErrorCode::kObjectMissing);
            // The collector grows over the whole import and is applied after each full batch, so
            // the list is rebuilt from it each time; adding without clearing would repeat the
            // earlier entries.
            items->RemoveAll();
            for (const HValue& value : values) items->Add(value);
        };
        std::vector<HValue> values;
        switch (field->GetType()) {
            case FieldType::kNumber:
                field->SetProperty("Decimal", LongValue(learnt->m_value));
                break;
            case FieldType::kURL:
                field->SetProperty("Alias", LongValue(learnt->m_value));
                break;
            case FieldType::kRadio:
            case FieldType::kSelect:
                for (auto* node = learnt->m_strings.GetHeadPosition(); node != nullptr; node = node->next)
                    values.push_back(TextValue(node->data.GetText()));
                fill("Options", values);
                break;
            case FieldType::kUser: {
                HCollection* users = AsCollection(RequireDBSystem().GetObject("Users"));
                for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
                    HObject* user = it->Next();
                    if (user == nullptr) continue;
                    const char* name = user->GetProperty("Name").AsString();
                    // The user table is the outer loop, so the IDs follow its order and not the
                    // file's, and the break adds each user once. A learnt name that no user has
                    // adds nothing.
                    for (auto* node = learnt->m_strings.GetHeadPosition(); node != nullptr; node = node->next)
                        if (CsvSameIgnoringCase(node->data.GetText(), name)) {
                            values.push_back(LongValue(static_cast<int32_t>(user->GetID())));
                            break;
                        }
                }
                fill("UIDs", values);
                break;
            }
            // A new library's date fields start typed as text: a year beyond the select lists
            // only confirms that.
            case FieldType::kDate:
            case FieldType::kDateTime:
                // The property is only ever set: without a mark it keeps the value it had.
                if (learnt->m_value != 0) field->SetProperty("Text", LongValue(1));
                break;
            default:
                break;
        }
    }
}
