// The month grid and the list calendar: their shapes, filing by calendar day and month, and the
// template methods.
#include "model/calendar_arrays.h"

#include "tktools/args.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The argument as a date and as an integer; absent arguments read as empty.
HDate DateArg(HArgs& args, int32_t i) { return i < args.GetCount() ? args.GetAt(i).AsDate() : HValue().AsDate(); }
int32_t IntArg(HArgs& args, int32_t i) { return i < args.GetCount() ? args.GetAt(i).AsInt() : 0; }

int32_t MonthNumber(const HDate& date) { return date.year * 12 + (date.month - 1); }

// 0 when the weekday is not known (outside 1970-2037).
int32_t WeekdayOrZero(const HDate& date) {
    const int32_t weekday = date.GetDayOfWeek();
    return weekday < 0 ? 0 : weekday;
}

}  // namespace

// ---- The month grid ----

HDBCalendarRecordIDArray::HDBCalendarRecordIDArray(const HDate& date) {
    HDate first{};
    first.Set(date.year, date.month, 1);
    HDate last{};
    last.Set(date.year, date.month, first.GetDaysInMonth());
    const int32_t lead = WeekdayOrZero(first);
    const int32_t trail = last.GetDayOfWeek() < 0 ? 0 : 6 - last.GetDayOfWeek();
    m_start = first;
    for (int32_t i = 0; i < lead; ++i) m_start.SubtractDay();
    m_end = last;
    for (int32_t i = 0; i < trail; ++i) m_end.AddDay();
    SetTimeStamp(m_startStamp, m_start.year, m_start.month, m_start.day, 0, 0, 0);
    m_cells.resize(static_cast<size_t>(lead + first.GetDaysInMonth() + trail));
}

int32_t HDBCalendarRecordIDArray::CellOf(const HDate& date) const {
    if (!date.IsValidDate() || date.Compare(m_start) < 0 || date.Compare(m_end) > 0) return -1;
    return static_cast<int32_t>(DayNumber(date) - DayNumber(m_start));
}

bool HDBCalendarRecordIDArray::File(const HDate& date, int32_t record) {
    const int32_t cell = CellOf(date);
    if (cell < 0) return false;
    m_cells[static_cast<size_t>(cell)].push_back(record);
    return true;
}

int32_t HDBCalendarRecordIDArray::GetRecordCount(const HDate& date) {
    const int32_t cell = CellOf(date);
    return cell < 0 ? 0 : static_cast<int32_t>(m_cells[static_cast<size_t>(cell)].size());
}

int32_t HDBCalendarRecordIDArray::GetRecordID(const HDate& date, int32_t position) {
    const int32_t cell = CellOf(date);
    if (cell < 0) return 0;
    const std::vector<int32_t>& records = m_cells[static_cast<size_t>(cell)];
    return position >= 0 && position < static_cast<int32_t>(records.size()) ? records[static_cast<size_t>(position)] : 0;
}

const HValue& HDBCalendarRecordIDArray::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCalendarRecordIDArray> kRows[] = {
        {"GetRecordCount", &HDBCalendarRecordIDArray::RecordCountMethod},
        {"GetRecordID", &HDBCalendarRecordIDArray::RecordIDMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBCalendarRecordIDArray::RecordCountMethod(HArgs& args) {
    return m_answer(GetRecordCount(DateArg(args, 0)));
}

const HValue& HDBCalendarRecordIDArray::RecordIDMethod(HArgs& args) {
    return m_answer(GetRecordID(DateArg(args, 0), IntArg(args, 1)));
}

// ---- The list calendar ----

HDBCalendarListRecordIDArray::HDBCalendarListRecordIDArray(const HDate& date, int32_t months) {
    if (months < 0) throw HToolsException(HErrorCode::kNoMemory);
    m_start.Set(date.year, date.month, 1);
    m_end = m_start;
    for (int32_t i = 0; i < months; ++i) m_end.AddMonth(1);
    m_slots.resize(static_cast<size_t>(months));
}

int32_t HDBCalendarListRecordIDArray::SlotOf(const HDate& date) const {
    if (!date.IsValidDate() || date.Compare(m_start) < 0 || date.Compare(m_end) >= 0) return -1;
    return MonthNumber(date) - MonthNumber(m_start);
}

bool HDBCalendarListRecordIDArray::File(const HDate& date, int32_t record) {
    const int32_t slot = SlotOf(date);
    if (slot < 0) return false;
    m_slots[static_cast<size_t>(slot)].push_back(record);
    return true;
}

int32_t HDBCalendarListRecordIDArray::GetMonthCount() { return static_cast<int32_t>(m_slots.size()); }

int32_t HDBCalendarListRecordIDArray::GetRecordCount(int32_t month) {
    if (month < 0 || month >= GetMonthCount()) return 0;
    return static_cast<int32_t>(m_slots[static_cast<size_t>(month)].size());
}

int32_t HDBCalendarListRecordIDArray::GetRecordID(int32_t month, int32_t position) {
    if (month < 0 || month >= GetMonthCount()) return 0;
    const std::vector<int32_t>& records = m_slots[static_cast<size_t>(month)];
    if (position < 0 || position >= static_cast<int32_t>(records.size()))
        throw HInvalidArgumentException("CalendarArrays", __LINE__);
    return records[static_cast<size_t>(position)];
}

const HValue& HDBCalendarListRecordIDArray::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCalendarListRecordIDArray> kRows[] = {
        {"GetMonthCount", &HDBCalendarListRecordIDArray::MonthCountMethod},
        {"GetRecordCount", &HDBCalendarListRecordIDArray::RecordCountMethod},
        {"GetRecordID", &HDBCalendarListRecordIDArray::RecordIDMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBCalendarListRecordIDArray::MonthCountMethod(HArgs&) { return m_answer(GetMonthCount()); }

const HValue& HDBCalendarListRecordIDArray::RecordCountMethod(HArgs& args) {
    return m_answer(GetRecordCount(IntArg(args, 0)));
}

const HValue& HDBCalendarListRecordIDArray::RecordIDMethod(HArgs& args) {
    return m_answer(GetRecordID(IntArg(args, 0), IntArg(args, 1)));
}
