// Week, month and year iteration for calendar templates.
#include "server/calendar.h"

#include "server/request.h"
#include "server/system.h"

namespace {

bool SameMonth(const HDate& a, const HDate& b) { return a.year == b.year && a.month == b.month; }

}  // namespace

// Wraps the text in a value and hands it to the derived class's override, so both forms look names
// up in one table.
void HSystemCalendar::SetProperty(const char* name, const char* text) {
    HValue value;
    value.SetString(text);
    SetProperty(name, value);
}

HVectorIterator* HSystemCalendar::GetIterator() {
    // The object is its own iterator, so asking again restarts a walk still under way.
    m_count = 0;
    Begin();
    return this;
}

HDate HSystemCalendar::ChooseStartDate() {
    if (!m_startDate.IsValidDate()) {
        HValue* arg = m_system->GetRequest().GetArgs().FindValue("Date");
        // An argument of another type or an invalid date falls through to the request date.
        if (arg != nullptr && arg->GetType() == kValueDate && arg->AsDate().IsValidDate()) {
            m_startDate = arg->AsDate();
        } else {
            m_startDate = m_system->GetRequestDateTime().date;
        }
    }
    return m_startDate;
}

// ---- week: seven days from the start date

void HSystemWeek::SetProperty(const char* name, const HValue& value) {
    static constexpr HSetterRow<HSystemWeek> kRows[] = {{"Date", &HSystemWeek::SetDateProperty}};
    if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
}

const HValue& HSystemWeek::GetAt(int32_t index) {
    if (index < 0 || index > 6) return HValue::Empty();
    return m_answer(JapaneseWeekdayName(index));
}

void HSystemWeek::Begin() { m_cursor = ChooseStartDate(); }

const HValue& HSystemWeek::Next() {
    // The cursor rests on the date last returned; stepping on the first call would skip the start
    // date.
    if (m_count != 0) m_cursor.AddDay();
    ++m_count;
    m_result.SetDate(m_cursor);
    return m_result;
}

// ---- month: the first day of each row of a month calendar

void HSystemMonth::SetProperty(const char* name, const HValue& value) {
    static constexpr HSetterRow<HSystemMonth> kRows[] = {
        {"Date", &HSystemMonth::SetDateProperty},
        {"Day", &HSystemMonth::SetDayProperty},
    };
    if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
}

void HSystemMonth::Begin() {
    m_cursor = ChooseStartDate();
    m_cursor.day = 1;
    // The weekday of any year: the runtime's local time knows only 1970-2037.
    int32_t d = GregorianDayOfWeek(m_cursor);
    int32_t w = m_weekStart;
    // Days back from the 1st to the row's first weekday: d 3 with w 1 gives 2, with w 5 it gives 3
    // + 7 - 5 = 5. A negative d keeps the 1st.
    int32_t back = d < 0 ? 0 : d > w ? d - w : d < w ? d + 7 - w : 0;
    for (int32_t i = 0; i < back; ++i) m_cursor.SubtractDay();
}

bool HSystemMonth::HasMore() {
    // Even 28 days need four rows. After that the cursor is the last row returned, and another
    // follows only if it starts within the month: after the 19th comes the 26th, after the 26th
    // nothing.
    if (m_count < 4) return true;
    HDate next = m_cursor;
    for (int i = 0; i < 7; ++i) next.AddDay();
    return SameMonth(next, m_startDate);
}

const HValue& HSystemMonth::Next() {
    if (m_count != 0)
        for (int i = 0; i < 7; ++i) m_cursor.AddDay();
    ++m_count;
    m_result.SetDate(m_cursor);
    return m_result;
}

// ---- year: the first days of months, or every day of them

void HSystemYear::SetProperty(const char* name, const HValue& value) {
    static constexpr HSetterRow<HSystemYear> kRows[] = {
        {"Date", &HSystemYear::SetDateProperty},
        {"SetDate", &HSystemYear::SetDateProperty},
        {"EndDate", &HSystemYear::SetEndDateProperty},
        {"Months", &HSystemYear::SetMonthsProperty},
        {"Step", &HSystemYear::SetStepProperty},
        {"Top", &HSystemYear::SetTopProperty},
    };
    if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
}

void HSystemYear::SetEndDateProperty(const HValue& value) {
    m_endDate = value.AsDate();
    // -1 makes the end date bound the walk; a month count set afterwards takes over again.
    m_months = -1;
}

void HSystemYear::SetMonthsProperty(const HValue& value) {
    int32_t n = value.AsInt();
    m_months = n > 100 ? 100 : n;
}

void HSystemYear::SetStepProperty(const HValue& value) { m_byDay = IsName(value.AsString(), "Day") ? 1 : 0; }

void HSystemYear::SetTopProperty(const HValue& value) {
    m_fromJanuary = value.GetType() == kValueLong && value.AsInt() != 0 ? 1 : 0;
}

void HSystemYear::Begin() {
    m_cursor = ChooseStartDate();
    // With an end date the walk keeps the exact start day, and "Top" has no effect.
    if (m_months != -1) {
        m_cursor.day = 1;
        if (m_fromJanuary) m_cursor.month = 1;
    }
}

bool HSystemYear::HasMore() {
    // The cursor is here the date to return next, so the end date itself is included; without a
    // valid one the walk is empty.
    if (m_months == -1) return m_endDate.IsValidDate() && m_cursor.Compare(m_endDate) <= 0;
    return m_count < m_months;
}

const HValue& HSystemYear::Next() {
    m_result.SetDate(m_cursor);
    if (!m_byDay) {
        m_cursor.AddMonth(0);
        ++m_count;
    } else {
        m_cursor.AddDay();
        // A month counts once its last day is returned: two months from 1 January of a common year
        // give 31 + 28 = 59 dates.
        if (m_cursor.day == 1) ++m_count;
    }
    return m_result;
}
