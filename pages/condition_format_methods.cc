// The column methods that "View" and "FormView" share: condition formats and the format form's flags.
#include "pages/condition_format_methods.h"

#include <string>

#include "model/condition_format_owners.h"
#include "model/condition_formats.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/views.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/exceptions.h"

// Changes the condition formats of one column of a view or form view, and works out flags for the
// format form. Each change first resolves the column through RequestColumn, then reaches its list
// through the function table given at construction, and stamps the library last, so an exception
// on the way skips the stamp. RequestColumn also rewrites "FID" in the request and so has to run
// before a form is bound. ColumnValue serves both halves: "12" becomes the long 12, while
// "Creator" stays a text.
HValue ColumnValue(const HValue& value) { return IsDigitString(value) ? LongValue(value.AsInt()) : value; }

// Filled by position: the four list functions have the same signature, so two swapped entries
// would still compile and reach the wrong list.
const HConditionFormatLists kViewConditionLists{
    GetViewFieldFormatConditions,          GetViewRecordInfoFormatConditions, GetOrCreateViewFieldFormatConditions,
    GetOrCreateViewRecordInfoFormatConditions, ViewRecordInfoName,
};

const HConditionFormatLists kFormViewConditionLists{
    GetFormViewFieldFormatConditions,          GetFormViewRecordInfoFormatConditions,
    GetOrCreateFormViewFieldFormatConditions,  GetOrCreateFormViewRecordInfoFormatConditions,
    FormViewRecordInfoName,
};

// On return exactly one of fid and kind has been filled in, and the callers choose the list by
// kind != 0.
HConditionFormatMethods::Column HConditionFormatMethods::RequestColumn() {
    HCGIArgs& args = m_system.GetRequest().GetArgs();
    Column column;
    column.library = ArgumentValue(args, "DID").AsInt();
    column.owner = ArgumentValue(args, m_ownerKey).AsInt();
    const HValue given = ColumnValue(ArgumentValue(args, "FID"));
    HValue stored;
    if (given.GetType() == kValueLong) {
        column.fid = given.AsInt();
        if (GetFieldById(WriteInner(column.library), column.fid) == nullptr)
            throw HServerException(HErrorCode::kObjectMissing);
        stored = given;
    } else {
        // The lookup result is not tested here; a kind outside 1-5 has no stored name, and the
        // null below rejects it.
        column.kind = static_cast<int32_t>(GetRecordInfo().Lookup(ValueText(given).c_str()));
        const char* name = m_lists.recordInfoName(column.kind);
        if (name == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        stored.SetString(name);
    }
    // The form reads the column from the request: it must see the one checked here.
    SetArgumentValue(args, "FID", stored);
    return column;
}

// Uses the get forms of the table, so changing, deleting or copying in a column without formats
// raises instead of making an empty list.
HDBConditionFormats* HConditionFormatMethods::ExistingList(const Column& column) {
    HDBConditionFormats* list = column.kind != 0 ? m_lists.recordInfoList(column.library, column.owner, column.kind)
                                                 : m_lists.fieldList(column.library, column.owner, column.fid);
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

void HConditionFormatMethods::Stamp(const Column& column) { StampMTime(WriteInner(column.library)); }

namespace {

HDBConditionFormat* ExistingConditionFormat(HDBConditionFormats* list, int32_t id) {
    HDBConditionFormat* format = id > 0 ? list->GetConditionFormat(id) : nullptr;
    if (format == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return format;
}

}  // namespace

int32_t HConditionFormatMethods::Add() {
    const Column column = RequestColumn();
    HDBConditionFormats* list = column.kind != 0
                                    ? m_lists.newRecordInfoList(column.library, column.owner, column.kind)
                                    : m_lists.newFieldList(column.library, column.owner, column.fid);
    // Appended before the form is read because the form is bound to the new format's id. If
    // SetFrom raises, the format is already in the list, and only the request committing nothing
    // discards it.
    HDBConditionFormat* format = list->NewConditionFormat();
    HDBTolvaConditionFormatParameter form(m_system);
    form.Bind(list, static_cast<int32_t>(format->GetID()));
    format->SetFrom(form);
    Stamp(column);
    return static_cast<int32_t>(format->GetID());
}

void HConditionFormatMethods::Modify(int32_t id) {
    const Column column = RequestColumn();
    HDBConditionFormats* list = ExistingList(column);
    HDBConditionFormat* format = ExistingConditionFormat(list, id);
    HDBTolvaConditionFormatParameter form(m_system);
    form.Bind(list, id);
    format->SetFrom(form);
    Stamp(column);
}

void HConditionFormatMethods::Delete(int32_t id) {
    const Column column = RequestColumn();
    HDBConditionFormats* list = ExistingList(column);
    // Called only for its exception: an unknown id must not get as far as the removal and the
    // stamp.
    ExistingConditionFormat(list, id);
    list->RemoveByID(id);
    Stamp(column);
}

int32_t HConditionFormatMethods::Copy(int32_t id) {
    const Column column = RequestColumn();
    HDBConditionFormats* list = ExistingList(column);
    // Chosen before the append, so the copy is not among the names compared. With "Late" and "Late
    // - 1" in the list, copying either gives "Late - 2".
    const HString name = MakeUniqueName(ExistingConditionFormat(list, id), list);
    HDBConditionFormat* copy = list->NewConditionFormat();
    // Asked again: appending may have moved the list's members.
    ExistingConditionFormat(list, id)->CopyTo(*copy);
    // Set after CopyTo so that the unique name stands whatever the copying wrote.
    copy->SetName(name.GetText());
    Stamp(column);
    return static_cast<int32_t>(copy->GetID());
}

std::vector<HValue> RequestColumns(HCGIArgs& args, const char* name) {
    std::vector<HValue> columns;
    args.SetNameFilter(name);
    while (args.HasNextNamed()) columns.push_back(ColumnValue(args.NextNamed().GetValue()));
    return columns;
}

void WriteFormatFlags(HCGIArgs& args, std::span<const char* const> names,
                      const std::function<bool(const HValue& column, std::vector<int32_t>& applies)>& takes) {
    std::vector<int32_t> flags(names.size(), 0);
    std::vector<int32_t> applies;
    // The columns are gathered before the first call of takes, so a name filter set inside takes
    // cannot disturb this loop.
    for (const HValue& column : RequestColumns(args, "FIDS")) {
        applies.assign(names.size(), 0);
        if (!takes(column, applies)) continue;
        // The values are bits joined by OR: applies of {1, 0} and then {1, 1} give flags {2, 3}.
        // takes must leave applies at least as long as names, since it is indexed here.
        for (size_t i = 0; i < names.size(); ++i) flags[i] |= applies[i] != 0 ? 2 : 1;
    }
    for (size_t i = 0; i < names.size(); ++i)
        if (flags[i] != 0) SetArgumentValue(args, names[i], LongValue(flags[i]));
}
