// The input widget of one field on the record entry and edit forms, by field type. Its element
// names and ids are the contract with the pages' scripts and style sheets, and the names are what
// the record editor's value editors read back ("{fid}", "{fid}_Alias", "Text{fid}", "{fid}.Year"
// ..., "{fid}_Day" ..., "{fid}_NAME", "{fid}_Delete").
#pragma once

#include <cstdint>

class HDBSystem;
class HObject;
class HValue;

// The mode argument of "ViewInputField": edit or view of an existing record, a new record, a new
// record from an existing one, a record pre-filled by the page.
enum class FieldInputMode : int32_t { kEdit = 0, kAdd = 1, kReuse = 2, kPre = 3 };

// "Add", "Reuse", "Pre" (ASCII case ignored); any other value, and the empty one, is kEdit.
FieldInputMode FieldInputModeFromValue(const HValue& mode);

// Writes the widget of field (a "DBField"; nothing for anything else) into the request's page.
// record is the record shown (null: none; only a record object counts); explicitValue, when not
// empty, is the value a new record starts with instead of the field's "Default". With the
// request argument "DR" the request's draft decides the value (its child "Record"). Reads the
// request arguments "DR", "CurrentCaption", "DeleteCaption", "ExtCaption", the request's time and
// user and the template variable "IMG_PATH". Raises kNotWired without a user directory (User
// fields) and whatever the store raises while reading.
void WriteFieldInput(HDBSystem& system, HObject* field, HObject* record, FieldInputMode mode,
                     const HValue& explicitValue);
