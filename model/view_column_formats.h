// The view column writers, from the format page's settings: they stand above the views, whose
// columns they write through the field-format writers of model/field_formats.h. The view id 0 is
// the default view (501 when missing). The library's content root is opened for writing and
// stamped.
#pragma once

#include <cstdint>
#include <vector>

#include "tktools/cfxstring.h"
#include "tktools/value.h"

// The format form as the page read it: each member is the setting of the same name, 0 or empty
// when the form left it out. The three switches say whether the form showed the thumbnail
// ("FormatThumbnail"), date-time type ("FormatType") and file ("FormatFile") settings.
struct HDBViewFieldFormatSettings {
    int32_t width = 0;
    HString bgColor{};
    HString align{};
    HString vAlign{};
    int32_t wrap = 0;
    int32_t chop = 0;
    int32_t size = 0;
    HString color{};
    int32_t bold = 0;
    int32_t italic = 0;
    int32_t underline = 0;
    HString fieldNameBgColor{};
    int32_t fieldNameSize = 0;
    HString fieldNameColor{};
    int32_t fieldNameWrap = 0;
    bool formatThumbnail = false;
    int32_t thumbnail = 0;
    int32_t thumbWidth = 0;
    int32_t thumbHeight = 0;
    bool formatType = false;
    HString type{};
    bool formatFile = false;
    int32_t inlineFile = 0;
};

// One column (a long field id or a text record-info name).
void SetViewFieldFormatFromForm(int32_t library, int32_t viewId, const HValue& column,
                                const HDBViewFieldFormatSettings& settings);
// Every column given, each restricted to the settings its type takes (HDBViewFormatFieldChecker):
// 501 for an id naming no field, 13702 for a broken type.
void SetViewFieldFormatsFromForm(int32_t library, int32_t viewId, const std::vector<HValue>& columns,
                                 const HDBViewFieldFormatSettings& settings);
