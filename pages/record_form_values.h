// The record form's values read into a draft record: each reader takes one field's arguments
// from the request and ends in the model's setters (the record's value, its hidden value).
#pragma once

#include <cstdint>

class HCGIArgs;
class HDBField;
class HObject;

// The argument named by the decimal fid, stored as it came when empty or a text, else as its
// text form; a missing argument stores the empty value. A required field left empty raises
// kNameEmpty (10204), after the value was stored.
void ReadFieldParam(HObject* record, int32_t fid, HCGIArgs& args, bool required);
// ReadFieldParam, then "<fid>_Alias": empty removes the hidden alias, else it becomes it.
void ReadUrlAliasParam(HObject* record, int32_t fid, HCGIArgs& args, bool required);
// "EditMode<fid>" nonzero: the text goes to the hidden value and the visible value is empty;
// else the reverse.
void ReadTextEditModeParam(HObject* record, int32_t fid, HCGIArgs& args);
// kind 8 date, 9 time, 10 date-time. "Text<fid>" is parsed as typed (ParseTypedMoment; 10401/10404/10415
// for bad text); else the argument <fid> is taken as it is. A valid value is stored; an empty one, or
// one with no part set, raises kNameEmpty when required and otherwise removes the value.
void ReadDateTimeParam(HObject* record, int32_t fid, int32_t kind, HCGIArgs& args, bool required);
// The enabled units' arguments "<fid>_Day", "_Hour", "_Minute", "_Second" summed into seconds (a
// long); none given stores the empty value. A part that is not all digits, or a total beyond
// a long, raises kTimeSpanPartInvalid.
void ReadTimeSpanParams(HObject* record, HDBField* field, HCGIArgs& args);
