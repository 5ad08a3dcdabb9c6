// The field value codec: the one place that turns numbers, dates, times and time spans into the
// system's text forms and back, and rounds numbers as a field asks. Pure functions: none keeps
// state between calls, and none raises except ParseValueOfKind when asked to.
//
// Text forms: date "y/m/d", time "h:mm" or "h:mm:ss", date-time the two joined by a blank,
// time span the enabled units joined by ':'. Unset dates and times are kEmptyDate/kEmptyTime.
#pragma once

#include <cstdint>
#include <ctime>

#include "model/field_types.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

// ---- Numbers

// 1 and the value when the length bytes of text are a number the system accepts as input with
// at most maxDecimals decimals: an optional '-' before a digit 1-9 or before "0."; no leading
// zeros; at most one decimal point, followed by a digit; at most 15 digits in all (a single 0
// before the point not counted); no blanks, separators or '+'. Otherwise 0 and out unchanged
// (also for a null text or a length below 1). The value is read without regard to the locale.
int32_t ParseNumberText(const char* text, int32_t length, int32_t maxDecimals, double& out);

// A long value exactly, a double unchanged, a text through ParseNumberText; 0 for any other
// value (the empty value too), out unchanged then.
int32_t ValueToNumber(const HValue& value, int32_t maxDecimals, double& out);

// x printed with the decimals ("%.*f", the runtime's rounding) and read back. With roundDown the
// text of x with 11 decimals is cut after the wanted decimals instead, so the value is truncated
// toward zero. Decimals below 0 count as 0.
double RoundToDecimals(double x, int32_t decimals, bool roundDown);

// Puts "," between the groups of three digits of the integer part, in place; a non-digit met
// at a group boundary (the sign) ends the insertion.
void InsertThousandsSeparators(HString& text);
// "%d" of the number with separators.
void FormatIntegerWithSeparators(int32_t number, HString& out);

// Long and text values as their text, a double "%.*f" with the decimals, anything else empty.
void ValueToText(const HValue& value, int32_t decimals, HString& out);

// ---- Dates and times

void FormatDate(const HDate& date, HString& out);
void FormatTime(const HTime& time, HString& out, bool withSeconds);
void FormatDateTime(const HDateTime& dateTime, HString& out, bool withSeconds);

// 1 for "y/m/d" with three non-empty all-digit parts naming a valid date. out holds the parts
// read (each part that fits its field), kEmptyDate's parts for the others.
int32_t ParseDate(const char* text, HDate& out);
// 1 for "h:m" or "h:m:s" (a text ending in the second ':' has seconds 0), all parts digits, hour
// 0-23, minute and second 0-59; hundredths are 0. secondsGiven (when not null) tells whether a
// second ':' was present.
int32_t ParseTime(const char* text, HTime& out, bool* secondsGiven = nullptr);
// A date and a time split at the first blank after any leading blanks; a text without a further
// blank is a date alone, which fails when the time is required and otherwise leaves the time
// unset.
int32_t ParseDateTime(const char* text, HDateTime& out, bool timeRequired, bool* secondsGiven = nullptr);

// The empty text gives the empty value and 1. Kind 8, 9 and 10 (date, time, date-time with the
// time required) store the parsed value and give 1. On failure 0, or with raise set
// HServerException 10401 (date), 10404 (time), 10415 (date-time), 101 (any other kind).
int32_t ParseValueOfKind(const char* text, int32_t kind, HValue& out, bool raise);

// The record form's typed date or time as the system's text form, for ParseValueOfKind: a date
// as "2026-12-14", "2026/12/14", "2026.12.14", "20261214", "2026年12月14日" or with an era
// ("令和8年12月14日", "R8.12.14", "元年" for 1); a time as "9:05", "9:05:30", "9時5分", "9時";
// a date-time as the two, parted by blanks, "T" or nothing after "日". Full-width digits,
// letters, separators and blanks count as their ASCII forms. Blanks around are dropped.
// False and out untouched for any other text (the caller then parses the text as it came).
bool NormalizeTypedMoment(const char* text, int32_t kind, HString& out);
// NormalizeTypedMoment's text (or the text itself) through ParseValueOfKind.
int32_t ParseTypedMoment(const char* text, int32_t kind, HValue& out, bool raise);

// The local-time timestamp of a valid date and time (of the date's midnight when the time is
// not valid); 0 for anything else and for moments outside 1970-2037.
time_t DateTimeToTimeStamp(const HDateTime& dateTime);
time_t DateToTimeStamp(const HDate& date);

// ---- Time spans (signed seconds)

// The enabled units of the span, largest first, joined by ':': days "%d"; hours, minutes and
// seconds "%02d" below 10. A unit takes what the larger enabled units left (hours are not
// limited to 24 when days are off). A negative span starts with "-". Works in 64 bits, so the
// most negative long has its text too.
void FormatTimeSpan(int32_t seconds, HString& out, bool days, bool hours, bool minutes, bool secondsOn);
// The span (seconds, 0 or more) over the enabled units, largest first (days, hours, minutes,
// seconds): each enabled unit counts what the larger enabled ones left, a disabled unit passes
// its share down, and what is left below the smallest enabled unit is dropped. A disabled
// unit's count is 0.
void SplitTimeSpan(int64_t seconds, const bool units[4], int64_t counts[4]);

// 1 and the total for one to four ':'-separated all-digit parts read from the right as seconds,
// minutes, hours and days; 0 (out unchanged) for anything else and for a total that does not
// fit a signed 32-bit long.
int32_t ParseTimeSpan(const char* text, int32_t& out);
// ParseTimeSpan's total as a long value.
int32_t ParseTimeSpanValue(const char* text, HValue& out);

// ---- Text

// A copy of the text with CR put before every LF that has none.
void NormalizeToCRLF(const char* text, int32_t length, HString& out);

// ---- By a field's settings
//
// These read the settings of the field they are given ("Decimal", "Second", the unit flags,
// the Calc field's calculator) and otherwise keep to the rules above.

class HDBField;

// RoundToDecimals with the field's "Decimal", rounding down when the field is a Calc field
// whose calculator "Calc" has a non-empty "RoundDown".
double RoundForField(double x, HDBField& field);
// The same settings read once, for rounding many values of the field.
struct HFieldRounding {
    int32_t decimals = 0;
    bool roundDown = false;
    double Apply(double x) const { return RoundToDecimals(x, decimals, roundDown); }
};
HFieldRounding RoundingOfField(HDBField& field);
// FormatTime and FormatDateTime with seconds when the field's "Second" is set.
void FormatTimeOfField(const HTime& time, HString& out, HDBField& field);
void FormatDateTimeOfField(const HDateTime& dateTime, HString& out, HDBField& field);
// FormatTimeSpan in the units the field's "UnitDay", "UnitHour", "UnitMinute", "UnitSecond"
// enable.
void FormatTimeSpanOfField(int32_t seconds, HString& out, HDBField& field);
// The request's date and time as the process's system object holds it, in the date-time form.
// HServerException kNotWired when there is no system object.
void FormatRequestDateTime(HString& out, bool withSeconds);

// The order of two values of fields, -1, 0 or 1, as lists and sort keys use it: an empty value
// before every other (two empties are equal); then by the first field's type: String, URL,
// Radio, Select, User and Image byte by byte on their texts; Text the same after
// NormalizeToCRLF, so that LF and CR LF line ends are equal; Number and Calc after rounding
// each value by its own field; every other type by the values' own order.
int32_t CompareFieldValues(const HValue& value1, HDBField& field1, const HValue& value2, HDBField& field2);
