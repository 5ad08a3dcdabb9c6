// Adding, changing and deleting a field from the field pages' settings: the field's settings,
// its type change, the records' values of calculated fields and the field indexes, each kept in
// step. Every walk over the records commits the library between pages of 1000 records.
#pragma once

#include <cstdint>

struct HDBFieldSettings;

// Adds a field of the type named by the settings' type name to the library and answers its id.
// The library is stamped; a "Necessary" setting appends the field to every form view. Raises
// kFieldTypeUnknown (13702) for an unknown type name before anything changes, then what
// SetFieldFromParams raises (the new field stays in memory; the failed request commits
// nothing). A Calc or TimeCalc field is computed for every record; a
// Numbering field with setExist numbers every existing record; sort asks for an index.
// Raises kNotWired for a calculated field without the calculators.
int32_t AddFieldFromParams(int32_t library, const HDBFieldSettings& settings);

// Changes field fid of the library from the settings; a non-empty type name naming another
// known type changes its type (an unknown name leaves it). Every check of the settings runs before
// the first record is written, so a refused change leaves the store as it was: kObjectMissing
// (501) for no such field, kTypeChangeStopped (13731) for a field whose type change stopped part
// way (whatever the settings), what ChangeFieldType and CheckFieldFromParams raise, and
// kTypeChangeNotConfirmed (13718) for a type change that would empty or alter stored values
// (FindTypeChangeLosses) unless confirmType names the new type. The field
// itself and the calculated fields that depend on it are recomputed when a calculation or the
// values it reads changed kind; the dependents keep their own "Sort".
void UpdateFieldFromParams(int32_t library, int32_t fid, const HDBFieldSettings& settings);

// Deletes field fid of the library: it leaves the fields list, every view and form view and
// the creator copies; the calculated fields that used it are recomputed; a File field's
// attachment folder is queued for removal after the request's commit. kObjectMissing (501)
// for no such field, before anything changes.
void DeleteField(int32_t library, int32_t fid);
