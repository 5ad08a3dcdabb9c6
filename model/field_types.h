// The eighteen field types: stored by name (kFieldTypeNames, which templates list as the system
// object's "FieldDefs"), handled by position. The type table, the types a field may change to,
// and the record-info columns that lists and searches may name instead of a field.
#pragma once

#include <cstdint>

#include "objstore/object.h"
#include "tktools/collection.h"
#include "tktools/value.h"

// The positions are stored nowhere, but every switch over types uses them and the time kinds
// of date arithmetic are the positions of Date, Time, DateTime and TimeSpan.
enum class FieldType : int32_t {
    kNone = -1,
    kString = 0,
    kText = 1,
    kNumber = 2,
    kURL = 3,
    kBoolean = 4,
    kRadio = 5,
    kSelect = 6,
    kUser = 7,
    kDate = 8,
    kTime = 9,
    kDateTime = 10,
    kFile = 11,
    kImage = 12,
    kCalc = 13,
    kNumbering = 14,
    kTimeSpan = 15,
    kTimeCalc = 16,
    kRelation = 17,
};
inline constexpr int32_t kFieldTypeCount = 18;
// The stored names in the order of the positions; the process wiring lists them to templates.
inline constexpr const char* kFieldTypeNames[] = {
    "String", "Text", "Number", "URL",   "Boolean", "Radio",     "Select",   "User",     "Date",
    "Time",   "DateTime", "File", "Image", "Calc",  "Numbering", "TimeSpan", "TimeCalc", "Relation"};
static_assert(sizeof kFieldTypeNames / sizeof kFieldTypeNames[0] == kFieldTypeCount);

// The result kind of date and time arithmetic (the field codec's ParseValueOfKind takes the
// first three).
enum class TimeKind : int32_t { kNone = -1, kDate = 8, kTime = 9, kDateTime = 10, kTimeSpan = 15, kDateSpan = 19 };

// The kind of value a text of a type is read as when it is compared with or converted to
// the type's values.
enum class ValueKind : int8_t { kText, kNumber, kDate, kTime, kDateTime, kTimeSpan };

// The first type whose name equals name with ASCII case ignored; kNone for any other text and
// for null.
FieldType FieldTypeFromName(const char* name);
// The stored name of a type; null outside the eighteen positions.
const char* FieldTypeName(FieldType type);
// Whether a field of the type may keep a sort index (the field form's "Sort" box): every type
// with one comparable value per record. A new library's fields of these types sort from the start.
bool FieldTypeMaySort(FieldType type);

// What the code asks of a type, one row per type: the questions that used to be switches over
// the type each read one column here, so a new type is one new row.
struct FieldTypeTraits {
    bool maySort;          // may keep a sort index (FieldTypeMaySort)
    bool fitsCategory;     // a view may group records by it
    bool fitsFeedTitle;    // a feed item may take its title from it
    bool fitsFeedText;     // a feed item may take its text from it
    bool fitsURL;          // a feed item may take its link from it
    bool textKeys;         // its index keys (as index key type) are texts
    bool emptyKeysFirst;   // its empty index keys sort first in ascending order
    bool textLike;         // a search compares its value as a text
    TimeKind timeKind;     // the kind of date arithmetic on its values (a time calculation's is
                           // the kind it computes, found from its settings: kNone here)
    ValueKind valueKind;   // what a text of it is read as (a time calculation's: text here, as
                           // for timeKind)
    // How pages show its values when no format says otherwise.
    bool monospace;        // in a monospace font
    bool oneLine;          // kept to one line, since it reads badly when broken (a list column
                           // of it has a fixed width)
    const char* listAlign; // a list cell's text alignment ("left", "right"); null for none
};
// The row of a type; the row of kNone (every answer false or none but textKeys) outside the
// eighteen.
const FieldTypeTraits& FieldTypeTraitsOf(FieldType type);

// A field's "ChangableTypes": the types it may change to as text values, in the order the field
// pages offer them (a read-only vector, kind 3).
class HDBChangableTypes : public HObject, public HVector, public HVectorIterator {
public:
    // Refills the list for a field of the named type; empty when typeName is not a type name.
    void Rebuild(const char* typeName);

    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    int32_t GetCount() override { return m_count; }
    bool IsEmpty() override { return m_count == 0; }
    bool Contains(const HValue& value) override { return Find(value) >= 0; }
    // The position of a text value equal to a name, byte for byte; -1 when none is.
    int32_t Find(const HValue& value) override;
    // The name at index as a text value; the shared empty value out of range.
    const HValue& GetAt(int32_t index) override;
    // Starts a walk at the first name.
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_cursor < m_count; }
    const HValue& Next() override;

private:
    const FieldType* m_types = nullptr;
    int32_t m_count = 0;
    int32_t m_cursor = 0;
    HValue m_answer;
};

// The record-info columns (RecordInfoKind of lists, sorting and searching).
enum class RecordInfoKind : int32_t {
    kNone = 0,
    kRNumber = 1,
    kCTime = 2,
    kCreater = 3,
    kMTime = 4,
    kModifier = 5,
    kLRCTime = 6,
};

// The names of the record-info columns. Stateless: the one process-wide instance is
// GetRecordInfo().
class HDBRecordInfo {
public:
    // The column that name stands for, ASCII case ignored ("Creator" is a second name of
    // "Creater"); kNone for any other name and for null.
    RecordInfoKind Lookup(const char* name) const;
};
const HDBRecordInfo& GetRecordInfo();
