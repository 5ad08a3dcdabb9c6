// The cells of the CSV download.
#include "pages/csv_record_export.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/records.h"
#include "model/system_users.h"
#include "objstore/object.h"
#include "query/value_getters.h"
#include "tktools/cfxstring.h"
#include "tktools/value.h"

namespace {

// Apostrophes, if any, then one of the characters that start a spreadsheet formula.
bool StartsLikeFormula(std::string_view text) {
    const size_t at = text.find_first_not_of('\'');
    return at != std::string_view::npos && std::string_view("=+-@\t\r").find(text[at]) != std::string_view::npos;
}

std::string ExportText(const HString& text) { return std::string(text.GetText(), static_cast<size_t>(text.GetLength())); }

// A value of no field type of its own, by its kind.
std::string PlainValueText(const HValue& value) {
    HString out;
    switch (value.GetType()) {
        case kValueDate:
            FormatDate(value.AsDate(), out);
            return ExportText(out);
        case kValueTime:
            FormatTime(value.AsTime(), out, true);
            return ExportText(out);
        case kValueDateTime:
        case kValueTimeStamp:
            FormatDateTime(value.AsDateTime(), out, true);
            return ExportText(out);
        case kValueDouble: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", value.AsDouble());
            return buffer;
        }
        default:
            return value.IsEmpty() ? std::string() : std::string(value.AsString());
    }
}

// A user by his present name, as the pages show him: records keep the name they were saved
// with, and a renamed user must stay one person in what is made of the file. id: the user the
// record names beside the text (0: none). A name nobody has or had is written as stored.
std::string UserText(const HValue& value, int32_t id) {
    if (value.GetType() != kValueString) return PlainValueText(value);
    return ExportText(HDBUserTable::ShownName(value.AsString(), id));
}

std::string FieldCell(HObject* record, HDBField& field);
std::string ValueCell(HObject* record, HDBField& field, const HValue& value);

// What a Relation field shows: its related field's value in the related record, written as that
// field's own cell (the import skips the column, so a download still merges back).
std::string RelationCell(HObject* record, HDBField& field) {
    HDBFieldValueGetter getter(field);
    HObject* related = getter.GetRecord(record);
    HDBField* shown = getter.GetField();
    if (related == nullptr || shown == nullptr || shown->GetType() == FieldType::kRelation || shown->IsReadable() == 0)
        return {};
    return FieldCell(related, *shown);
}

// Numbers, dates and times are written as they are (a negative number keeps its sign); a text
// value of any field is guarded.
std::string FieldCell(HObject* record, HDBField& field) {
    if (field.GetType() == FieldType::kRelation) return RelationCell(record, field);
    HRecord* row = AsRecord(record);
    if (row == nullptr) return {};
    const HValue value = row->GetValue(static_cast<int32_t>(field.GetID()));
    if (value.IsEmpty()) return {};
    std::string cell = ValueCell(record, field, value);
    const bool text = value.GetType() == kValueString && field.GetType() != FieldType::kNumber &&
                      field.GetType() != FieldType::kCalc && field.GetType() != FieldType::kBoolean;
    return text ? GuardedCsvText(std::move(cell)) : cell;
}

std::string ValueCell(HObject* record, HDBField& field, const HValue& value) {
    const int32_t fid = static_cast<int32_t>(field.GetID());
    HString out;
    switch (field.GetType()) {
        case FieldType::kNumber:
        case FieldType::kCalc:
            ValueToText(value, field.GetProperty("Decimal").AsInt(), out);
            return ExportText(out);
        case FieldType::kURL: {
            // The import reads the link up to the first comma and the alias after it.
            std::string text = PlainValueText(value);
            const HValue& alias = GetHiddenValue(record, fid);
            if (!alias.IsEmpty()) text += "," + PlainValueText(alias);
            return text;
        }
        case FieldType::kBoolean:
            return value.AsInt() != 0 ? "1" : "";
        case FieldType::kDate:
            if (value.GetType() != kValueDate && value.GetType() != kValueDateTime) return PlainValueText(value);
            FormatDate(value.AsDate(), out);
            return ExportText(out);
        case FieldType::kTime:
            if (value.GetType() != kValueTime && value.GetType() != kValueDateTime) return PlainValueText(value);
            FormatTimeOfField(value.AsTime(), out, field);
            return ExportText(out);
        case FieldType::kDateTime:
            if (value.GetType() != kValueDateTime) return PlainValueText(value);
            FormatDateTimeOfField(value.AsDateTime(), out, field);
            return ExportText(out);
        case FieldType::kTimeSpan:
            // Every unit, whatever the field shows: the import reads the parts from the right as
            // seconds, minutes, hours and days.
            if (value.GetType() != kValueLong) return PlainValueText(value);
            FormatTimeSpan(value.AsInt(), out, true, true, true, true);
            return ExportText(out);
        case FieldType::kRelation:
            return {};  // RelationCell writes what the field shows
        case FieldType::kUser:
            return UserText(value, 0);
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering:
        case FieldType::kTimeCalc:
        case FieldType::kNone: break;
    }
    return PlainValueText(value);
}

}  // namespace

std::string CsvExportCell(HObject* inner, HObject* record, const std::string& column) {
    if (inner == nullptr || record == nullptr || column.empty()) return {};
    if (column == "RNumber") return std::to_string(record->GetProperty("RNumber").AsInt());
    if (column == "CTime" || column == "MTime") return PlainValueText(record->GetProperty(column.c_str()));
    if (column == "Creator")
        return GuardedCsvText(UserText(record->GetProperty("Creater"), record->GetProperty("UID").AsInt()));
    if (column == "Modifier")
        return GuardedCsvText(UserText(record->GetProperty("Modifier"), record->GetProperty("MID").AsInt()));
    char* end = nullptr;
    const long fid = std::strtol(column.c_str(), &end, 10);
    if (end == column.c_str() || *end != '\0' || fid < 1) return {};
    HDBField* field = GetFieldById(inner, static_cast<int32_t>(fid));
    return field != nullptr ? FieldCell(record, *field) : std::string();
}

std::string GuardedCsvText(std::string text) {
    if (StartsLikeFormula(text)) text.insert(text.begin(), '\'');
    return text;
}

std::string UnguardedCsvText(std::string text) {
    if (!text.empty() && text.front() == '\'' && StartsLikeFormula(text)) text.erase(0, 1);
    return text;
}
