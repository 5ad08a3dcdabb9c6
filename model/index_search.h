// Reading the records whose field equals one value from the field's value index into a sorted
// result collection, instead of testing every record with a search condition.
#pragma once

#include <cstdint>
#include <vector>

#include "model/field_types.h"
#include "tktools/value.h"

class HObject;
class HDBField;
class HDBIndexMap;
class HDBSearchResultCollection;

// Rights of the index searches: the bits of the library rights, 15 meaning no test.
inline constexpr int32_t kIndexRightRead = 1;
inline constexpr int32_t kIndexRightWrite = 2;
inline constexpr int32_t kIndexRightDelete = 8;
inline constexpr int32_t kIndexRightNone = 15;

// The records of the query's first condition item ("Conditions" → first item's "FID" and
// "Text") read through that field's index. For a Numbering field the bare number is turned
// into the displayed text ("Prefix", the number zero-padded to "ZeroSuppress", "Suffix") unless
// rawNumbering is set. kObjectMissing when "Conditions", its first item or the field is
// missing. sortKey and reverse order the result (HDBSearchResultCollection::Create).
HDBSearchResultCollection* OpenQueryIndexRowSet(HObject* inner, HObject* query, const HValue& sortKey, bool reverse,
                                                int32_t right, bool rawNumbering);

// The condition item of a query with one condition and no second group; null otherwise. Only
// such a query can be answered from one field's index.
HObject* SoleConditionItem(HObject* query);

// The records the query's one comparison ("LT", "LE", "GR" or "GE") of a Number field against a
// number can match, as object ids read from the field's index without loading a record: every
// record whose indexed value passes the comparison or equals the number, so a superset of the
// matches. False when the query is no such comparison, the field keeps no index, or more than
// a quarter of the indexed records pass (a walk then finds its page soon enough by itself).
bool ReadComparisonCandidates(HObject* inner, HObject* query, std::vector<uint32_t>& ids);
// The same for one condition item, whatever holds it.
bool ReadConditionComparisonCandidates(HObject* inner, HObject* item, std::vector<uint32_t>& ids);

class HDBIndexSearch {
public:
    // The collection of the records whose value of the field equals the text; empty (never an
    // error) when the user may use no index of the field or no record has the value.
    static HDBSearchResultCollection* OpenFieldValueRowSet(HObject* inner, HDBField* field, const char* text,
                                                           const HValue& sortKey, bool reverse, int32_t right);
    // The same by field id; kObjectMissing when there is no such field.
    static HDBSearchResultCollection* OpenFieldValueRowSetById(HObject* inner, int32_t fid, const char* text,
                                                               const HValue& sortKey, bool reverse, int32_t right);
    // The index the user may read for the right: the field's "Index", the user's creator copy of
    // it when only the creator rights allow, or null (no index kept, right not granted, any
    // other right, a missing step).
    static HDBIndexMap* GetFieldIndex(HObject* inner, HDBField* field, int32_t right);
    // The index key of the text for the field's type: a double for Number and Calc, a parsed
    // date, time, date-time (a date alone allowed) or time span, else the text itself. Text that
    // does not parse gives the empty value, the key of the records without a value.
    static HValue ConvertKeyForField(HObject* inner, HDBField* field, const char* text);
    // The type whose keys the field's index holds: a TimeCalc field's result kind as the Date,
    // Time, DateTime or TimeSpan type (its other kinds hold text), else the field's type.
    static FieldType KeyType(HObject* inner, HDBField* field);
    static HValue ConvertKey(FieldType type, const char* text);
    // Whether the keys of a type are texts (every type ConvertKey leaves as text), which the
    // indexes keep in descending order while every other key runs ascending (CompareSortValues).
    static bool HoldsTextKeys(FieldType keyType);
    // The years of the earliest and the latest dated key of a Date or DateTime field's index (a
    // TimeCalc field's by its result kind) that the user may read, found from the two ends of
    // the index without walking it. False when the field keeps no such index, the user may not
    // read it, or it holds no key of a set year.
    static bool ReadIndexedYears(HObject* inner, HDBField* field, int32_t& first, int32_t& last);
    // Adds the records of the index's entries under the key to the result.
    static void ReadIndexEntry(HDBIndexMap& index, const HValue& key, HDBSearchResultCollection& result);
    // The object ids of the index's entries under the key, in the index's order, without loading
    // a record. False once more than limit are found (ids then hold limit + 1).
    static bool ReadIndexEntryIds(HDBIndexMap& index, const HValue& key, size_t limit, std::vector<uint32_t>& ids);
};
