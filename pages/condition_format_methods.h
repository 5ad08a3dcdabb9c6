// What the page objects "View" and "FormView" share about the columns of their format pages:
// the column named by a request value, the condition formats of one column (add, change,
// delete, copy) and the flags that tell the format form which settings it may offer. The two
// objects differ only in where a column's "Conditions" list lives and in their rule tables.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tktools/value.h"

class HCGIArgs;
class HDBConditionFormats;
class HDBSystem;

// A text of digits as a field id (a long); any other value as it is. Request values are texts,
// and the model tells a field from a record-info column by the value's type.
HValue ColumnValue(const HValue& value);

// How one kind of owner (views, form views) reaches the "Conditions" list of a column: by
// library number, owner id, and a field id or record-info kind 1-5. All raise 501 for a missing
// owner (list) or field; the get forms answer null for a missing format or list, the create
// forms make both.
struct HConditionFormatLists {
    HDBConditionFormats* (*fieldList)(int32_t library, int32_t owner, int32_t fid);
    HDBConditionFormats* (*recordInfoList)(int32_t library, int32_t owner, int32_t kind);
    HDBConditionFormats* (*newFieldList)(int32_t library, int32_t owner, int32_t fid);
    HDBConditionFormats* (*newRecordInfoList)(int32_t library, int32_t owner, int32_t kind);
    // The owner's stored name of a record-info kind 1-5 (null for another kind): a condition
    // format keeps its column under that name.
    const char* (*recordInfoName)(int32_t kind);
};
// Views: their lists, "Creater". Form views: theirs, "Creator".
extern const HConditionFormatLists kViewConditionLists;
extern const HConditionFormatLists kFormViewConditionLists;

// The condition formats of one column of one owner, all from the request: the library "DID",
// the owner under ownerKey ("VID", "FVID") and the column "FID" (a field id, or a record-info
// name in any letter case and either spelling of the creator). The column is checked before
// anything is made: an empty one, an unknown name or a field the library lacks raises 501; the
// request's "FID" is then set to the column as the owner stores it (a long, or the owner's
// name), which the condition-format form reads. Every change stamps the library's "MTime".
// The form is read through the request-bound condition-format reader: its errors (10204, 13752,
// 13754, the typed dates and spans) pass through, and the request then commits nothing.
class HConditionFormatMethods {
public:
    HConditionFormatMethods(HDBSystem& system, const HConditionFormatLists& lists, const char* ownerKey)
        : m_system(system), m_lists(lists), m_ownerKey(ownerKey) {}

    // The list and format made when missing; a new condition format appended and filled from
    // the form. Its id.
    int32_t Add();
    // Condition format id of the list filled from the form (its own name not counting as
    // taken). 501 when the list or the condition format is missing.
    void Modify(int32_t id);
    // Condition format id removed from the list and deleted. 501 when either is missing.
    void Delete(int32_t id);
    // A copy of condition format id appended, named "<name> - N" (the first N from 1 that no
    // condition format of the list has, a trailing " - N" of the name dropped first). Its id;
    // 501 when the list or the condition format is missing.
    int32_t Copy(int32_t id);

private:
    struct Column {
        int32_t library = 0;
        int32_t owner = 0;
        int32_t fid = 0;   // 0 for a record-info column
        int32_t kind = 0;  // 1-5 for a record-info column
    };
    Column RequestColumn();
    HDBConditionFormats* ExistingList(const Column& column);
    void Stamp(const Column& column);

    HDBSystem& m_system;
    const HConditionFormatLists& m_lists;
    const char* m_ownerKey;
};

// The columns of the repeated request value name, in request order, through ColumnValue.
std::vector<HValue> RequestColumns(HCGIArgs& args, const char* name);

// The format form's flags over the columns of "FIDS". For each column, takes(column, applies)
// sets one switch per flag name (applies comes zeroed, one entry per name) and answers false to
// skip the column; its errors pass through and nothing is written then. Each flag starts at 0
// and takes 2 for every column the setting applies to, 1 for every other: 1 none, 2 all, 3 some.
// The flags still 0 (no column counted, or no "FIDS" at all) are not written; the others are
// set as longs in the request under their names.
void WriteFormatFlags(HCGIArgs& args, std::span<const char* const> names,
                      const std::function<bool(const HValue& column, std::vector<int32_t>& applies)>& takes);
