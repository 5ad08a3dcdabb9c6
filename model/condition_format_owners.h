// The condition-format lists of a library's views and form views, looked up by library number,
// owner and column: they stand above the views, which hold the formats.
#pragma once

#include <cstdint>

class HDBConditionFormats;

// The "Conditions" lists by library number, view or form view id (taken literally: 0 is
// no view), and column: a field id or a record-info kind 1-5. HServerException 501 when the
// library has no view (form-view) list, the view (form view) does not exist, or, for the field
// forms, the library has no such field. The get forms answer null for a missing format or list
// and for a kind outside 1-5; the get-or-create forms make format and list, and raise 502 for a
// kind outside 1-5.
HDBConditionFormats* GetViewFieldFormatConditions(int32_t library, int32_t viewId, int32_t fid);
HDBConditionFormats* GetViewRecordInfoFormatConditions(int32_t library, int32_t viewId, int32_t kind);
HDBConditionFormats* GetOrCreateViewFieldFormatConditions(int32_t library, int32_t viewId, int32_t fid);
HDBConditionFormats* GetOrCreateViewRecordInfoFormatConditions(int32_t library, int32_t viewId, int32_t kind);
HDBConditionFormats* GetFormViewFieldFormatConditions(int32_t library, int32_t formViewId, int32_t fid);
HDBConditionFormats* GetFormViewRecordInfoFormatConditions(int32_t library, int32_t formViewId, int32_t kind);
HDBConditionFormats* GetOrCreateFormViewFieldFormatConditions(int32_t library, int32_t formViewId, int32_t fid);
HDBConditionFormats* GetOrCreateFormViewRecordInfoFormatConditions(int32_t library, int32_t formViewId,
                                                                   int32_t kind);
