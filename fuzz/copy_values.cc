// Runs arbitrary values of every field type, with arbitrary settings, through the converter of
// a pair of field types and the copy value editor of the destination type, between two real
// libraries: nothing may be raised, and the destination must hold a value its type can keep, or
// nothing.
//
// Input: byte 0 the source type, byte 1 the destination type (one that can be written), byte 2
// the settings (bits 0-1 the decimals, bit 2 seconds, bits 3-6 the span units, bit 7 rich text
// and alias), byte 3 how the value is made (0 parsed from the text, 1 a date, 2 a time, 3 a
// date and time from the first bytes of the rest, 4 a double of its bits, 5 a long, each from
// the rest's first bytes); then the value's text and, after the first NUL, the source's hidden
// value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/field_changes.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"
#include "records/copy_value_editors.h"
#include "records/value_converters.h"
#include "tests/model/user_table.h"

namespace fuzz_copy_values {

using fuzz::Fail;

struct World : fuzz::HLibraryWorld {
    World() : HLibraryWorld("copy_values_fuzz", false) {
        source = MakeLibrary();
        destination = MakeLibrary();
        users.users = {10};
        users.current = 10;
    }
    static int32_t MakeLibrary() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }
    HUserTable users;
    int32_t source = 0;
    int32_t destination = 0;
};

// The types a copy writes into (never Calc, Numbering, TimeCalc or Relation).
const FieldType kDestinations[] = {FieldType::kString, FieldType::kText,     FieldType::kNumber, FieldType::kURL,
                                   FieldType::kBoolean, FieldType::kRadio,   FieldType::kSelect, FieldType::kUser,
                                   FieldType::kDate,    FieldType::kTime,    FieldType::kDateTime, FieldType::kFile,
                                   FieldType::kImage,   FieldType::kTimeSpan};

std::unique_ptr<HDBCopierRecordValueEditor> EditorFor(HDBCopyRunCounts& counts, HDBField* to, HDBField* from,
                                                      HDBValueConverterFactory& factory) {
    switch (to->GetType()) {
        case FieldType::kNumber: return std::make_unique<HDBCopierRecordNumberValueEditor>(counts, to, from, factory);
        case FieldType::kURL: return std::make_unique<HDBCopierRecordURLValueEditor>(counts, to, from, factory);
        case FieldType::kBoolean: return std::make_unique<HDBCopierRecordBooleanValueEditor>(counts, to, from, factory);
        case FieldType::kDate: return std::make_unique<HDBCopierRecordDateValueEditor>(counts, to, from, factory);
        case FieldType::kTime: return std::make_unique<HDBCopierRecordTimeValueEditor>(counts, to, from, factory);
        case FieldType::kDateTime: return std::make_unique<HDBCopierRecordDateTimeValueEditor>(counts, to, from, factory);
        case FieldType::kFile: return std::make_unique<HDBCopierRecordFileValueEditor>(counts, to, from, factory);
        case FieldType::kTimeSpan: return std::make_unique<HDBCopierRecordTimeSpanValueEditor>(counts, to, from, factory);
        default: return std::make_unique<HDBCopierRecordStringValueEditor>(counts, to, from, factory);
    }
}

void Configure(HDBField* field, int32_t flags) {
    field->SetProperty("Decimal", LongValue(flags & 3));
    field->SetProperty("Second", LongValue((flags >> 2) & 1));
    field->SetProperty("UnitDay", LongValue((flags >> 3) & 1));
    field->SetProperty("UnitHour", LongValue((flags >> 4) & 1));
    field->SetProperty("UnitMinute", LongValue((flags >> 5) & 1));
    field->SetProperty("UnitSecond", LongValue((flags >> 6) & 1));
    field->SetProperty("RichEdit", LongValue((flags >> 7) & 1));
    field->SetProperty("Alias", LongValue((flags >> 7) & 1));
}

HValue MakeValue(int32_t how, const std::string& text) {
    HValue value;
    unsigned char b[8] = {};
    std::memcpy(b, text.data(), text.size() < sizeof b ? text.size() : sizeof b);
    switch (how) {
        case 1: value.SetDate(HDate{static_cast<int16_t>(b[0] << 8 | b[1]), static_cast<int8_t>(b[2]), static_cast<int8_t>(b[3])}); break;
        case 2: value.SetTime(HTime{static_cast<int8_t>(b[0]), static_cast<int8_t>(b[1]), static_cast<int8_t>(b[2]), static_cast<int8_t>(b[3])}); break;
        case 3:
            value.SetDateTime(HDateTime{HDate{static_cast<int16_t>(b[0] << 8 | b[1]), static_cast<int8_t>(b[2]), static_cast<int8_t>(b[3])},
                                        HTime{static_cast<int8_t>(b[4]), static_cast<int8_t>(b[5]), static_cast<int8_t>(b[6]), 0}});
            break;
        case 4: {
            double raw;  // every bit pattern: infinities, NaNs, subnormals
            std::memcpy(&raw, b, sizeof raw);
            value.SetDouble(raw);
            break;
        }
        case 5: {
            int32_t raw;
            std::memcpy(&raw, b, sizeof raw);
            value.SetLong(raw);
            break;
        }
        default: value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
    }
    return value;
}

bool IsText(const HValue& value) { return value.GetType() == kValueString; }

// Whether the destination may keep the value (the empty value: nothing kept).
bool Keepable(HDBField* field, const HValue& value) {
    if (value.GetType() == kValueUndef) return true;
    switch (field->GetType()) {
        case FieldType::kNumber: return value.GetType() == kValueDouble && std::isfinite(value.AsDouble());
        case FieldType::kURL: return IsText(value) && IsAllowedUrlScheme(value.AsString(), true);
        case FieldType::kBoolean: return value.GetType() == kValueLong && value.AsInt() == 1;
        case FieldType::kDate: return value.GetType() == kValueDate && value.AsDate().IsValidDate();
        case FieldType::kTime: return value.GetType() == kValueTime && value.AsTime().IsValid();
        case FieldType::kDateTime: return value.GetType() == kValueDateTime && value.AsDateTime().IsValid();
        case FieldType::kTimeSpan: return value.GetType() == kValueLong;
        default: return IsText(value);
    }
}

}  // namespace fuzz_copy_values

FUZZ_TARGET(copy_values) {
    using namespace fuzz_copy_values;
    if (size < 4 || size > 4096) return 0;
    static World* world = new World;
    HObject* sourceInner = GetDatabaseInner(world->source, false);
    HObject* destinationInner = GetDatabaseInner(world->destination, false);
    HDBField* from = CreateField(sourceInner, static_cast<FieldType>(data[0] % kFieldTypeCount));
    HDBField* to = CreateField(destinationInner, kDestinations[data[1] % (sizeof kDestinations / sizeof kDestinations[0])]);
    Configure(from, data[2]);
    Configure(to, data[2] >> 1 | (data[2] & 1) << 7);

    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::string text = rest;
    std::string hidden;
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        hidden = text.substr(nul + 1);
        text.resize(nul);
    }
    const int32_t fromId = static_cast<int32_t>(from->GetID());
    const int32_t toId = static_cast<int32_t>(to->GetID());
    HRecord* original = CreateRecordInDatabase(sourceInner, 0);
    original->SetValue(fromId, MakeValue(data[3] % 6, data[3] % 6 == 0 ? text : rest));
    if (!hidden.empty()) SetHiddenValue(original, fromId, TextValue(hidden.c_str()));

    HDBValueConverterFactory factory;
    HDBCopyRunCounts counts;
    std::unique_ptr<HDBCopierRecordValueEditor> editor = EditorFor(counts, to, from, factory);
    editor->SetSourceRecord(original);
    HRecord* copy = CreateRecordInDatabase(destinationInner, 0);
    try {
        editor->Apply(copy, 1);
    } catch (const HServerException& e) {
        std::fprintf(stderr, "raised %d\n", e.GetCode());
        Fail();
    }
    if (!Keepable(to, copy->GetValue(toId))) Fail();
    // What was dropped was there to drop.
    if (counts.dropped > (original->GetValue(fromId).IsEmpty() ? 0 : 1)) Fail();
    DeleteField(world->source, fromId);
    DeleteField(world->destination, toId);
    return 0;
}
