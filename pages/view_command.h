// "View": the page object of a library's views. It makes, renames, copies and deletes views,
// chooses their columns, formats and condition formats, sets up calendar and category views,
// decides which view a list page may show, hands a calendar page its first date and its record
// arrays, and writes the style rules of one column into the page. Rights on the library are
// checked by the pages' access gate, not here; the rights of one view are its own.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "pages/item_chooser.h"
#include "tktools/date_time.h"

class HCGIArgs;
class HDBSystem;
class HResponse;

// The first date of a calendar whose "StartMonth" is startMonth (ASCII case ignored), today
// being the request's date: "pos" startPos when it is a valid date, else the 1st of today's
// month; empty the 1st of today's month; "lastmonth", "before2", "before3" the 1st of the month
// one to three months before, "nextmonth", "after2", "after3" after; any other text today.
HDate CalendarStartDate(const char* startMonth, const HDate& startPos, const HDate& today);

class HDBViewCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

    // The chooser's look-ups for the views of a library.
    static HItemChoiceLookups ViewLookups(int32_t library);

private:
    HResponse& Response();
    int32_t Library();

    // Library "DID": view s0 ("all" or a number) or, without one, preset s1; else the user's
    // default, "all", the first usable view. A number or "all"; 501, 13751, 13753, and 13755,
    // 13756 for a category view asked for without a usable category field.
    const HValue& CheckViewIDMethod(HArgs& args);
    // Only for Netscape 4 and MSIE 5.0 (else empty): true unless view s0 of "DID" has a format of
    // column s1 whose "FieldName" keeps "NoWrap" 0.
    const HValue& IsNoWrapFieldNameMethod(HArgs& args);
    // The style rules of column s1 of view s0 (no view when it does not exist): of the list with
    // header option s2, of the printed list with the print options s2-s4, of the category column
    // (fields only) on screen and in print; "InlineStyle" the declarations of part s2 (0 value,
    // 1 header, 2 footer) with option s4 and the condition format object s3 on the value part.
    const HValue& RecordListCSSMethod(HArgs& args);
    const HValue& RecordListPrintCSSMethod(HArgs& args);
    const HValue& CategoryFieldCSSMethod(HArgs& args);
    const HValue& CategoryFieldPrintCSSMethod(HArgs& args);
    const HValue& InlineStyleMethod(HArgs& args);
    // A new list view "Name" of "DID" (trimmed; 10204 empty, 13750 taken); its number.
    const HValue& AddMethod(HArgs& args);
    // View "VID" (0: the default view; 501 when missing) gets every "AID" column, loses every
    // "RID" column, and then shows the "AID" fields last, in request order. Every column is
    // checked first: a field the library lacks or a text that is no record-info name is 501.
    const HValue& ModifyMethod(HArgs& args);
    // A copy of view "VID" under a new name; its number, 0 for "VID" 0.
    const HValue& CopyMethod(HArgs& args);
    // View "VID" renamed "Name" (10204, 13750; its own name not counting).
    const HValue& SetNameMethod(HArgs& args);
    // View "VID" removed, and the library's default view with it when it named it.
    const HValue& DeleteMethod(HArgs& args);
    // The format of column "FID" (checked as in Modify) of view "VID" from the format form.
    const HValue& FormatMethod(HArgs& args);
    // The rights of view "VID" ("all": of every view of "DID") from the access form.
    const HValue& SetAccessMethod(HArgs& args);
    // Column "FID" (checked as in Modify) added to (removed from) every view of a non-zero
    // "AVID" ("RVID"); nothing without one. 501 for a view that does not exist.
    const HValue& AddFieldMethod(HArgs& args);
    const HValue& RemoveFieldMethod(HArgs& args);
    // The condition formats of column "FID" of view "VID" (see HConditionFormatMethods).
    const HValue& AddCondFormatMethod(HArgs& args);
    const HValue& ModifyCondFormatMethod(HArgs& args);
    const HValue& DeleteCondFormatMethod(HArgs& args);
    const HValue& CopyCondFormatMethod(HArgs& args);
    // The flags "SetChop", "SetDateTimeFormat", "SetWrap", "SetFontSize", "SetFontColor",
    // "SetFontStyle", "SetFontUnderLine", "SetThumbnail" over the "FIDS" columns; nothing
    // without one. 501 for a field the library lacks, 13702 for one of no type.
    const HValue& SetFormatsFlagMethod(HArgs& args);
    // The formats of every "FIDS" column of view "VID", each with the settings it takes. The
    // record-info names are checked (501) before anything is written.
    const HValue& SetFormatsMethod(HArgs& args);
    // "Head" as it is when given; else the first date of view "VID" (501 when missing).
    const HValue& GetStartDateMethod(HArgs& args);
    // The filled month grid (month list) of view s1 of "DID" for query s0 (none when empty or a
    // text) around date s2 (empty: the 1st of the request's month; a text must be a date:
    // 10401), the list over s3 months (0: the view's "DateUnit"; 101 below 1 or past the last
    // date). Kept with the request's created objects.
    const HValue& GetCalendarRecordIDArrayMethod(HArgs& args);
    const HValue& GetCalendarListRecordIDArrayMethod(HArgs& args);
    // The calendar settings of view "VID" from the calendar form, each checked before any is
    // stored: "DateFieldID" "CTime", "MTime" or a field of the library (else 501), a "pos" year
    // and month that make a date (else 10401; empty ones are the request's), "Unit" a month
    // count the list calendar can show from the view's first date (else 101). A field date
    // key without an index gets one, as "CTime" gets the library's creation-time index.
    const HValue& SetCalendarViewMethod(HArgs& args);
    // "CategoryFID" of view "VID": a field that can group records (else 501); its index built
    // when it keeps none.
    const HValue& SetCategoryViewMethod(HArgs& args);
    // True when field s0 of "DID" can group a category view / some field of "DID" can.
    const HValue& IsEnableCategoryFieldMethod(HArgs& args);
    const HValue& ExistEnableCategoryFieldMethod(HArgs& args);
};
