// The request-bound readers through which the library model takes the values of one form: the
// shared reading rules (split dates and times, time spans typed as counts, day spans), the
// default-display reader, the search-condition reader, the condition-format, notification,
// field-layout and totaling readers and the page-name resource.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/condition_formats.h"
#include "model/default_form.h"
#include "model/field_formats.h"
#include "model/field_types.h"
#include "model/notification_form.h"
#include "model/page_resource.h"
#include "model/search_form.h"
#include "query/totalings.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HCGIArgs;
class HDBField;
class HDBSystem;
struct HDBMenuSettings;
class HObject;
class HProperties;

// The argument of the name (ASCII case ignored), or the shared empty value; valid for the rest
// of the request.
const HValue& ArgumentValue(HCGIArgs& args, const char* name);
// The value's text form; the empty text for an empty value.
std::string ValueText(const HValue& value);
// The argument as a number (0 when absent or not one) and as text (empty when absent).
int32_t IntArgument(HCGIArgs& args, const char* name);
HString TextArgument(HCGIArgs& args, const char* name);
// Whether the argument exists and its text is not empty.
bool IsArgumentPresent(HCGIArgs& args, const char* name);
// Finds or adds the argument (ASCII case ignored) and sets it; later template statements of the
// request read it.
void SetArgumentValue(HCGIArgs& args, const char* name, const HValue& value);
// Every request argument appended to out by name and value, for the model's operations that
// read a form as named values.
void CopyArguments(HCGIArgs& request, HProperties& out);
// The text without ASCII white space (0x09-0x0D, space) and full-width spaces at both ends, in
// any mix; Shift_JIS characters are walked whole, so a trail byte is never cut as a blank.
std::string TrimSpaces(std::string_view text);
// The number of a text of decimal digits only ('0'-'9', at least one and at most 18, so that it
// fits); false for anything else.
bool ParseNonNegative(const std::string& text, int64_t& out);
// Every value of the repeated argument (ASCII case ignored) in request order, copied before
// anything changes.
std::vector<HValue> RepeatedArgument(HCGIArgs& request, const char* name);
// The menu form of a library's customising: every argument by name (the switches among them),
// and the repeated "Menus" in request order.
void ReadMenuSettings(HCGIArgs& request, HDBMenuSettings& out);
// The relation ids of the arguments named "RL<id>" ("RL" in either case, the id in the digits
// the relation's number is written in: "RL05" and "RL+5" name no relation).
std::set<uint32_t> ReadReLookupRequests(HCGIArgs& request);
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

// How strictly split date and time parts are read. kLoose (the search form): the parts of a date
// are read as numbers (an empty one is 0), every time part read must be given. kDigits (the
// condition-format and notification forms): year, month, day, hour and minute must be digit
// strings; a second may be empty.
enum class SplitPartCheck { kLoose, kDigits };

// The date in the arguments base.Year, base.Month, base.Day. False when all three are empty;
// raises 10401 when a part fails the check or the date is not valid.
bool ReadSplitDate(HCGIArgs& args, const std::string& base, SplitPartCheck check, HDate& date);
// The time in base.Hour, base.Minute and, with seconds, base.Second (else 0 seconds). False when
// every part read is empty; raises 10404 as ReadSplitDate.
bool ReadSplitTime(HCGIArgs& args, const std::string& base, bool seconds, SplitPartCheck check, HTime& time);
// The date parts of dateBase with the time parts of timeBase. False when every part read is
// empty; raises 10415 as ReadSplitDate.
bool ReadSplitDateTime(HCGIArgs& args, const std::string& dateBase, const std::string& timeBase, bool seconds,
                       SplitPartCheck check, HDateTime& dateTime);
// ReadTimeSpanParts over the arguments prefix + "Day", "Hour", "Minute", "Second" + suffix of
// the units shown.
bool ReadSplitTimeSpan(HCGIArgs& args, const std::string& prefix, const std::string& suffix, const bool units[4],
                       int32_t& seconds);

// The type a comparison value takes from the field: a TimeCalc field's by the kind of its result
// (kTimeCalc still for a date span), any other field's own.
FieldType ComparedFieldType(HDBField& field);
// The field a Relation field of the library is compared through: the related field of its valid
// lookup relation, library set to the related library; null when there is none.
HDBField* ComparedRelatedField(HDBField& field, int32_t& library);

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

    HDBSystem* m_system = nullptr;
    HString m_name;
    HString m_result;
};

// The condition-format form of a view or form-view column, bound to the list the new or changed
// condition belongs to. The comparison value is typed by the column: a record-info name or the
// field of library "DID" (a TimeCalc field by its result kind, a Relation field by its related
// field); an unknown column gives the empty value. Raises 10204 and 13752 (name), 13754
// (numbers), 10401, 10404, 10415 (typed dates and times), 13911, 13912, 13913 (spans).
class HDBTolvaConditionFormatParameter : public HDBConditionFormatParameter {
public:
    explicit HDBTolvaConditionFormatParameter(HDBSystem& system) : m_system(system) {}
    // list: the list whose other members' names are taken (null: none); item: the object number
    // of the condition being changed, 0 for a new one.
    void Bind(HDBConditionFormats* list, int32_t item) {
        m_list = list;
        m_item = item;
    }

    HString GetName() override;
    HValue GetFID() override;
    HValue GetValue() override;
    int32_t GetLogin() override;
    HString GetExpr() override;
    HString GetBgColor() override;
    HString GetColor() override;
    int32_t GetSize() override;
    int32_t GetBold() override;
    int32_t GetItalic() override;
    int32_t GetUnderline() override;
    int32_t GetDaySpanValue() override;
    HString GetDaySpanExpr() override;

    // "Value" as a number of at most the field's decimals (none without a field); empty stays
    // empty.
    virtual HValue GetNumberValue(HDBField* field);
    // The date of "DateCond" when "Value" is "Day"; else "Value" as it is.
    virtual HValue GetDateValue();
    virtual HValue GetTimeValue();
    // The date of "DateCond" with the time of "TimeCond" when "Value" is "Day"; else "Value".
    virtual HValue GetDateTimeValue();
    // The seconds of "ValueDay" ... "ValueSecond".
    virtual HValue GetTimeSpanValue();

private:
    HCGIArgs& Args();
    HValue ValueOfType(FieldType type, HDBField* field);

    HDBSystem& m_system;
    HDBConditionFormats* m_list = nullptr;
    int32_t m_item = 0;
};

// The notification-condition form. With the no-value flag GetValue reads nothing and answers the
// empty value. The comparison value is typed by the field "FID" of library "DID" (a TimeCalc
// field by its result kind; a Relation field is not followed); an unknown field gives the empty
// value. Raises 13898 (numbers), 10401, 10404, 10415 (typed dates and times), 13911, 13912,
// 13913 (spans).
class HDBTolvaNotificationCGIParameter : public HDBNotificationCGIParameter {
public:
    HDBTolvaNotificationCGIParameter(HDBSystem& system, bool noValue) : m_system(system), m_noValue(noValue) {}

    HString GetName() override;
    int32_t GetType() override;
    int32_t GetFID() override;
    HValue GetValue() override;
    HString GetExpr() override;
    int32_t GetCreator() override;
    HVectorIterator* GetUIDs() override;
    HVectorIterator* GetAddresses() override;
    HString GetSubject() override;
    HString GetMailFooter() override;
    HVectorIterator* GetNFIDs() override;
    int32_t GetEvent() override;
    int32_t GetURL() override;
    int32_t GetRecord() override;
    int32_t GetRecordComment() override;
    int32_t GetDaySpanValue() override;
    HString GetDaySpanExpr() override;

    virtual HValue GetTypedValue(FieldType type, HDBField& field);
    virtual HValue GetNumberValue(HDBField* field);
    // "DateExpr" when given (a relative date or a day span); else the date of "Value".
    virtual HValue GetDateValue();
    virtual HValue GetTimeValue();
    virtual HValue GetDateTimeValue();
    virtual HValue GetTimeSpanValue();

protected:
    HCGIArgs& Args();
    HVectorIterator* ArgumentsNamed(const char* name);

private:
    HDBSystem& m_system;
    bool m_noValue;
};

// The form of a mail preview: the listed fields come from the bound list when it is a vector
// (an object answering the vector kind), else from the request.
class HDBTolvaNotificationMailPreviewParameter : public HDBTolvaNotificationCGIParameter {
public:
    HDBTolvaNotificationMailPreviewParameter(HDBSystem& system, HObject* list)
        : HDBTolvaNotificationCGIParameter(system, false), m_list(list) {}
    HVectorIterator* GetNFIDs() override;

private:
    HObject* m_list;
};

// The field-layout form of one form-view field: each operation reads its argument as it is
// called. The two wrap switches answer 1 when their argument is missing or empty.
class HDBTolvaFieldLayoutFormatParameter : public HDBFieldLayoutFormatParameter {
public:
    explicit HDBTolvaFieldLayoutFormatParameter(HCGIArgs& args) : m_args(args) {}

    HString GetFieldNameAlign() override;
    HString GetFieldNameVAlign() override;
    int32_t GetFieldNameNoWrap() override;
    int32_t GetFieldNameSize() override;
    HString GetFieldNameColor() override;
    HString GetFieldNameBgColor() override;
    HString GetBgColor() override;
    HString GetAlign() override;
    HString GetVAlign() override;
    int32_t GetNoWrap() override;
    int32_t GetSize() override;
    HString GetColor() override;
    int32_t GetBold() override;
    int32_t GetItalic() override;
    int32_t GetUnderline() override;
    int32_t HasThumbnailSettings() override;
    int32_t GetThumbnail() override;
    int32_t GetThumbWidth() override;
    int32_t GetThumbHeight() override;
    int32_t HasDateTimeType() override;
    HString GetDateTimeType() override;
    HString GetCommentVAlign() override;
    int32_t GetCommentSize() override;
    HString GetCommentColor() override;

private:
    HString Text(const char* name);
    int32_t Number(const char* name);

    HCGIArgs& m_args;
};

// The totaling form. The grouping slots are read once, at construction, and packed: a form that
// leaves a grouping empty moves the next one up, its graph switch and date grouping with it. The
// other operations read the request when called. Levels run 1-3 (the cross field: 1 only);
// another level answers the empty value, or false.
class HDBTolvaTotalingCGIParameter : public HDBTotalingCGIParameter {
public:
    explicit HDBTolvaTotalingCGIParameter(HCGIArgs& args);

    HValue GetName() override;
    HValue GetType() override;
    // "FID" as a number; empty when missing.
    HValue GetValueField() override;
    HValue GetSubField(int32_t level) override;
    bool GetGraph(int32_t level) override;
    HValue GetDateFormat(int32_t level) override;
    HValue GetSortName() override;
    bool GetSortDirection() override;
    bool IsCrossTable() override;
    HValue GetCrossField(int32_t level) override;
    HValue GetCrossDateFormat(int32_t level) override;

private:
    HCGIArgs& m_args;
    HValue m_subFields[3];
    bool m_graphs[3] = {false, false, false};
    HValue m_dateFormats[3];
    HValue m_crossField;
    HValue m_crossDateFormat;
};
