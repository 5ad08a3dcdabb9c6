// The request-bound readers through which the library model takes the values of one form: the
// shared reading rules (split dates and times, time spans typed as counts, day spans), the
// default-display reader, the search-condition reader and the page-name resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/default_form.h"
#include "model/page_resource.h"
#include "model/search_form.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HCGIArgs;
class HDBSystem;

// The argument of the name (ASCII case ignored), or the shared empty value; valid for the rest
// of the request.
const HValue& ArgumentValue(HCGIArgs& args, const char* name);
// The value's text form; the empty text for an empty value.
std::string ValueText(const HValue& value);
// Whether the argument exists and its text is not empty.
bool IsArgumentPresent(HCGIArgs& args, const char* name);
// Finds or adds the argument (ASCII case ignored) and sets it; later template statements of the
// request read it.
void SetArgumentValue(HCGIArgs& args, const char* name, const HValue& value);
// The text without ASCII white space (0x09-0x0D, space) and full-width spaces at both ends, in
// any mix; Shift_JIS characters are walked whole, so a trail byte is never cut as a blank.
std::string TrimSpaces(std::string_view text);
// At least one character, '0' to '9' only (the text form of the value).
bool IsDigitString(const HValue& value);

// A span typed as counts: the arguments of days, hours, minutes and seconds (a null name is a
// unit the form does not show). False when every part is empty. Raises 13911 for a part that is
// not a digit string, and for a total outside the signed 32-bit range.
bool ReadTimeSpanParts(HCGIArgs& args, const char* const names[4], int32_t& seconds);

// The day-span operation of a date condition: 1 unless selector is "DaySpan" (ASCII case
// ignored); else the count, which must be a long above 0 (13912) whose span from today in the
// unit must stay within the years 1 to 32766 (13913).
int32_t ReadDaySpanCount(const char* selector, const HValue& count, const char* unit, const HDate& today);

// The default sort, view, form view and query of a library's default entry.
class HDBTolvaDefaultCGIParameter : public HDBDefaultCGIParameter {
public:
    explicit HDBTolvaDefaultCGIParameter(HCGIArgs& args) : m_args(args) {}
    const HValue& GetSID() override;
    int32_t GetRev() override;
    int32_t GetVID() override;
    int32_t GetFVID() override;
    int32_t GetQID() override;

private:
    HCGIArgs& m_args;
};

class HDBTolvaPageResource : public HDBPageResource {
public:
    const char* GetRecordPage() override { return "DBRecord"; }
    const char* GetViewPage() override { return "DBView"; }
    const char* GetConvertBusyPage() override { return "DBConvertBusy"; }
};

HDBTolvaPageResource& GetPageResource();

// The search form of a library: two groups of conditions read from the request of the attached
// system object. Typed dates, times and spans come back in the text forms stored conditions
// keep: a TimeCalc field's by its result kind, a Relation field's by its related field (none
// when its relation is not valid or the related field is gone). A text answer stays valid until
// the next operation on the reader. Operations raise 10401, 10404, 10415 (typed dates and
// times), 13911 (spans), 13912, 13913 (day spans) and 501 (a field the library lacks, or a
// lookup relation it does not list); kNotWired when no system is attached.
class HDBTolvaSearchConditionParameter : public HDBSearchConditionParameter {
public:
    void Attach(HDBSystem* system) { m_system = system; }

    int32_t GetLevel() override;
    int32_t GetOR(int32_t group) override;
    int32_t GetCC(int32_t group) override;
    const char* GetFID(int32_t group, int32_t i) override;
    const char* GetValue(int32_t group, int32_t i) override;
    const char* GetExpr(int32_t group, int32_t i) override;
    int32_t GetLogin(int32_t group, int32_t i) override;
    int32_t GetDaySpanValue(int32_t group, int32_t i) override;
    const char* GetDaySpanExpr(int32_t group, int32_t i) override;

private:
    HCGIArgs& Args();
    // The argument name + index of the group ("FID3", "FID2_3"); null for a group other than 1, 2.
    const char* ItemName(const char* name, int32_t group, int32_t i);
    const HValue& Item(const char* name, int32_t group, int32_t i);
    const char* Text(const HValue& value);
    const char* ValueByField(int32_t group, int32_t i, int32_t library, int32_t field);
    // depth: the relations followed to reach the field (a Relation field follows one at most).
    const char* ValueByField(int32_t group, int32_t i, int32_t library, int32_t field, int32_t depth);
    const char* DateText(int32_t group, int32_t i);
    const char* TimeText(int32_t group, int32_t i, bool seconds);
    const char* DateTimeText(int32_t group, int32_t i, bool seconds);
    const char* SpanText(int32_t group, int32_t i, const bool units[4]);

    HDBSystem* m_system = nullptr;
    HString m_name;
    HString m_result;
};
