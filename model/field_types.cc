// The field type table, the type-change table and the record-info names.
#include "model/field_types.h"

#include <cstring>

#include "objstore/dispatch.h"

// Scans the stored names in position order and turns the matching index straight into the enum, so
// "date" matches at index 8 and gives kDate. This works only while kFieldTypeNames keeps the order
// of the enum's values.
FieldType FieldTypeFromName(const char* name) {
    for (int32_t i = 0; i < kFieldTypeCount; ++i)
        if (IsName(name, kFieldTypeNames[i])) return static_cast<FieldType>(i);
    return FieldType::kNone;
}

const char* FieldTypeName(FieldType type) {
    // kNone becomes -1 and fails the lower bound, while 18 fails the upper one. Both give null,
    // which CreateField relies on to refuse a type before it makes anything.
    auto position = static_cast<int32_t>(type);
    return position >= 0 && position < kFieldTypeCount ? kFieldTypeNames[position] : nullptr;
}

// A type outside the table reads the kNoType row, so the answer is false.
bool FieldTypeMaySort(FieldType type) { return FieldTypeTraitsOf(type).maySort; }

namespace {
using T = FieldType;

constexpr bool Y = true, N = false;
constexpr TimeKind NoTime = TimeKind::kNone;
constexpr ValueKind Tx = ValueKind::kText, Nm = ValueKind::kNumber;
constexpr const char* L = "left";
constexpr const char* R = "right";
constexpr FieldTypeTraits kNoType{N, N, N, N, N, Y, N, N, NoTime, Tx, N, N, nullptr};
// By position. The columns: maySort, fitsCategory, fitsFeedTitle, fitsFeedText, fitsURL,
// textKeys, emptyKeysFirst, textLike, timeKind, valueKind; monospace, oneLine, listAlign.
constexpr FieldTypeTraits kTypeTraits[] = {
    /* String    */ {Y, Y, Y, Y, N, Y, N, Y, NoTime, Tx, Y, N, nullptr},
    /* Text      */ {N, N, N, Y, N, Y, N, Y, NoTime, Tx, Y, N, nullptr},
    /* Number    */ {Y, Y, Y, Y, N, N, Y, N, NoTime, Nm, N, Y, R},
    /* URL       */ {Y, Y, N, Y, Y, Y, N, N, NoTime, Tx, N, N, nullptr},
    /* Boolean   */ {N, N, N, N, N, Y, N, N, NoTime, Tx, N, N, L},
    /* Radio     */ {Y, Y, Y, Y, N, Y, N, Y, NoTime, Tx, N, N, nullptr},
    /* Select    */ {Y, Y, Y, Y, N, Y, N, Y, NoTime, Tx, N, N, nullptr},
    /* User      */ {Y, Y, Y, Y, N, Y, N, Y, NoTime, Tx, N, N, nullptr},
    /* Date      */ {Y, Y, Y, Y, N, N, Y, N, TimeKind::kDate, ValueKind::kDate, N, Y, L},
    /* Time      */ {Y, Y, Y, Y, N, N, Y, N, TimeKind::kTime, ValueKind::kTime, N, Y, L},
    /* DateTime  */ {Y, Y, Y, Y, N, N, Y, N, TimeKind::kDateTime, ValueKind::kDateTime, N, Y, L},
    /* File      */ {N, N, N, Y, N, Y, N, Y, NoTime, Tx, N, N, nullptr},
    /* Image     */ {Y, Y, N, Y, Y, Y, N, Y, NoTime, Tx, N, Y, nullptr},
    /* Calc      */ {Y, Y, Y, Y, N, N, Y, N, NoTime, Nm, N, Y, R},
    /* Numbering */ {N, Y, Y, Y, N, Y, N, Y, NoTime, Tx, N, N, L},
    /* TimeSpan  */ {Y, Y, Y, Y, N, N, Y, N, TimeKind::kTimeSpan, ValueKind::kTimeSpan, N, N, nullptr},
    // A time calculation's keys are kept under the kind it computes; as its own key type it is text.
    /* TimeCalc  */ {Y, Y, Y, Y, N, Y, Y, N, NoTime, Tx, N, N, nullptr},
    /* Relation  */ {N, N, N, N, N, Y, N, N, NoTime, Tx, N, N, nullptr},
};
// Checks only the number of rows. Two swapped rows would still compile and give each type the
// other's traits, because FieldTypeTraitsOf indexes by position.
static_assert(sizeof kTypeTraits / sizeof kTypeTraits[0] == kFieldTypeCount);
}  // namespace

// Falls back to kNoType, so callers get a row for every value, kNone included, and need no null
// check.
const FieldTypeTraits& FieldTypeTraitsOf(FieldType type) {
    auto position = static_cast<int32_t>(type);
    return position >= 0 && position < kFieldTypeCount ? kTypeTraits[position] : kNoType;
}

namespace {
// The types a field may change to, by its current type. Only these keep the stored values
// readable after the conversion.
struct ChangeRow {
    FieldType from;
    // How many entries of the row's target list are filled. The unfilled ones are zero, which is
    // kString, so reading past the count would offer String: the Boolean row would seem to allow
    // it.
    int32_t count;
    FieldType to[6];
};
// Rebuild indexes this table by position, so the rows must follow the enum's order. Each row also
// lists its own type, so keeping the present type counts as an allowed change.
constexpr ChangeRow kChangeTable[] = {
    {T::kString, 5, {T::kString, T::kText, T::kNumber, T::kURL, T::kImage}},
    {T::kText, 1, {T::kText}},
    {T::kNumber, 3, {T::kString, T::kText, T::kNumber}},
    {T::kURL, 4, {T::kString, T::kText, T::kURL, T::kImage}},
    {T::kBoolean, 1, {T::kBoolean}},
    {T::kRadio, 6, {T::kString, T::kText, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kSelect, 6, {T::kString, T::kText, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kUser, 3, {T::kString, T::kText, T::kUser}},
    {T::kDate, 3, {T::kString, T::kText, T::kDate}},
    {T::kTime, 3, {T::kString, T::kText, T::kTime}},
    {T::kDateTime, 3, {T::kString, T::kText, T::kDateTime}},
    {T::kFile, 1, {T::kFile}},
    {T::kImage, 4, {T::kString, T::kText, T::kURL, T::kImage}},
    {T::kCalc, 4, {T::kString, T::kText, T::kNumber, T::kCalc}},
    {T::kNumbering, 3, {T::kString, T::kText, T::kNumbering}},
    {T::kTimeSpan, 3, {T::kString, T::kText, T::kTimeSpan}},
    {T::kTimeCalc, 3, {T::kString, T::kText, T::kTimeCalc}},
    {T::kRelation, 1, {T::kRelation}},
};
static_assert(sizeof kChangeTable / sizeof kChangeTable[0] == kFieldTypeCount);
}  // namespace

// Points the list at a row of the static table instead of copying it, so nothing is allocated or
// freed. A walk in progress starts over.
void HDBChangableTypes::Rebuild(const char* typeName) {
    FieldType from = FieldTypeFromName(typeName);
    // kNone is -1, so it has to be tested before it is used as an index.
    m_types = from == FieldType::kNone ? nullptr : kChangeTable[static_cast<int32_t>(from)].to;
    m_count = from == FieldType::kNone ? 0 : kChangeTable[static_cast<int32_t>(from)].count;
    m_cursor = 0;
}

// Case matters here, unlike in Rebuild: after Rebuild("text"), "Text" is found at 0 but "text"
// gives -1.
int32_t HDBChangableTypes::Find(const HValue& value) {
    if (value.GetType() != kValueString) return -1;
    for (int32_t i = 0; i < m_count; ++i)
        if (std::strcmp(value.AsString(), FieldTypeName(m_types[i])) == 0) return i;
    return -1;
}

// The result refers to the one m_answer member, so the next successful GetAt or Next overwrites
// it. Copy the value to keep it longer.
const HValue& HDBChangableTypes::GetAt(int32_t index) {
    if (index < 0 || index >= m_count) return HValue::Empty();
    m_answer.SetString(FieldTypeName(m_types[index]));
    return m_answer;
}

// The list is its own iterator with a single cursor, so two walks cannot overlap: starting a
// second one rewinds the first.
HVectorIterator* HDBChangableTypes::GetIterator() {
    m_cursor = 0;
    return this;
}

// At the end it returns the empty value and leaves the cursor at m_count, so further calls give
// the same answer.
const HValue& HDBChangableTypes::Next() {
    if (m_cursor >= m_count) return HValue::Empty();
    return GetAt(m_cursor++);
}

RecordInfoKind HDBRecordInfo::Lookup(const char* name) const {
    // Each name carries its kind explicitly, so the order of the rows does not matter and two
    // names can share kCreater.
    static constexpr struct {
        const char* name;
        RecordInfoKind kind;
    } kColumns[] = {
        {"RNumber", RecordInfoKind::kRNumber}, {"CTime", RecordInfoKind::kCTime},
        {"Creater", RecordInfoKind::kCreater}, {"MTime", RecordInfoKind::kMTime},
        {"Modifier", RecordInfoKind::kModifier}, {"Creator", RecordInfoKind::kCreater},
        {"LRCTime", RecordInfoKind::kLRCTime},
    };
    for (const auto& column : kColumns)
        if (IsName(name, column.name)) return column.kind;
    return RecordInfoKind::kNone;
}

const HDBRecordInfo& GetRecordInfo() {
    // Built on the first call and shared by every later one.
    static const HDBRecordInfo info;
    return info;
}
