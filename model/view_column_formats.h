// The view column writers, from the format page's arguments: they stand above the views, whose
// columns they write through the field-format writers of model/field_formats.h. The view id 0 is
// the default view (501 when missing). The library's content root is opened for writing and
// stamped.
#pragma once

#include <cstdint>

class HCGIArgs;
class HValue;

// One column (a long field id or a text record-info name).
void SetViewFieldFormatFromForm(int32_t library, int32_t viewId, const HValue& column, HCGIArgs& args);
// Every column of the repeated argument "FIDS", each restricted to the settings its type takes
// (HDBViewFormatFieldChecker): 501 for an id naming no field, 13702 for a broken type.
void SetViewFieldFormatsFromForm(int32_t library, int32_t viewId, HCGIArgs& args);
