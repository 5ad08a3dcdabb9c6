// The record-number arrays of calendar views: the month grid (whole weeks from Sunday to
// Saturday, one cell per day) and the list calendar (one slot per month), and what templates
// ask of them. A record is filed by its calendar date: cells and slots are counted in calendar
// days and months, never in seconds, so a daylight-saving change moves nothing.
// The arrays are filled from a library's date index, a page of 1000 records at a time with the
// store released between pages, and belong to the request that made them.
// Direction: the dates are read through the value getters of query/, which implement
// HDBCalendarDateGetters; app/ installs it. Filling without one raises kNotWired.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "model/library_iterator.h"
#include "model/upward_slot.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/date_time.h"

class HArgs;
class HDBField;

// How the calendars read the date of a record: the searches' value getters.
class HDBCalendarDateGetters : public HUpwardSlot<HDBCalendarDateGetters> {
public:
    // The getter of one date key over the records of one page; destroying it hands the getter
    // back to its factory.
    class Reader {
    public:
        virtual ~Reader() = default;
        // The record's value of the key (a timestamp, a date or a date-time); empty when it has
        // none. Valid while the record is loaded.
        virtual HValue GetValue(HObject* record) = 0;
        // True when GetValue of every record is the key the record is filed under in the index
        // of its key (the stored value the index copies): a fill may then take the date from
        // the index and leave the record unread.
        virtual bool ReadsIndexKey() { return false; }
    };
    virtual ~HDBCalendarDateGetters() = default;
    // A reader of the key: "c" the creation time, "m" the last change, else the field (a Date,
    // DateTime or TimeCalc field the caller chose; null only with "c" and "m"). Never null.
    virtual std::unique_ptr<Reader> OpenReader(const char* key, HDBField* field) = 0;
};

// A list calendar holds one slot per month, so its count is checked before a slot is made:
// HServerException kInvalidArgument for a count below 1, or one whose last month, counted from
// the month of start, lies after the last month a date can hold (December 32767).
void CheckCalendarMonthCount(const HDate& start, int32_t months);

// The month grid around the month of a date.
class HDBCalendarRecordIDArray : public HDBObjectCreator {
public:
    // Starts on the Sunday on or before the 1st and ends on the Saturday on or after the last
    // day, in any year. All cells empty.
    explicit HDBCalendarRecordIDArray(const HDate& date);

    // "GetRecordCount" (date) and "GetRecordID" (date, position); any other name the empty value.
    const HValue& Call(const char* name, HArgs& args) override;

    // Records filed on that day; 0 for a day outside the grid.
    virtual int32_t GetRecordCount(const HDate& date);
    // The record number at the 0-based position of that day; 0 for a day outside the grid or a
    // position outside 0..count-1.
    virtual int32_t GetRecordID(const HDate& date, int32_t position);

    // Appends the record to the cell of its day; false (nothing filed) for a date outside the
    // grid.
    bool File(const HDate& date, int32_t record);
    // Whether File files a record of the date.
    bool Takes(const HDate& date) const { return CellOf(date) >= 0; }
    int32_t GetCellCount() const { return static_cast<int32_t>(m_cells.size()); }
    const HDate& GetStartDate() const { return m_start; }
    const HDate& GetEndDate() const { return m_end; }
    // Local midnight of the start date.
    time_t GetStartTimeStamp() const { return m_startStamp; }

private:
    // The cell of the day, or -1 outside the grid.
    int32_t CellOf(const HDate& date) const;
    const HValue& RecordCountMethod(HArgs& args);
    const HValue& RecordIDMethod(HArgs& args);

    HDate m_start{};
    HDate m_end{};
    time_t m_startStamp = 0;
    std::vector<std::vector<int32_t>> m_cells;
    // The day File filed under last and its cell (-1: none yet, or outside the grid).
    HDate m_lastDate{};
    int32_t m_lastCell = -1;
    HAnswer m_answer;
};

// The list calendar of several months from the month of a date.
class HDBCalendarListRecordIDArray : public HDBObjectCreator {
public:
    // Months from the 1st of the date's month; CheckCalendarMonthCount refuses the count before
    // any slot is made.
    HDBCalendarListRecordIDArray(const HDate& date, int32_t months);

    // "GetMonthCount", "GetRecordCount" (month index) and "GetRecordID" (month index, position);
    // any other name the empty value.
    const HValue& Call(const char* name, HArgs& args) override;

    virtual int32_t GetMonthCount();
    // Records filed in that month (0 = the first); 0 for an index outside the months.
    virtual int32_t GetRecordCount(int32_t month);
    // The record number at the position of that month; 0 for an index outside the months;
    // HInvalidArgumentException for a position outside 0..count-1.
    virtual int32_t GetRecordID(int32_t month, int32_t position);

    // Appends the record to the slot of its month, counted in months since the start (so that
    // months a year apart never share a slot); false for a date outside the months.
    bool File(const HDate& date, int32_t record);
    // Whether File files a record of the date.
    bool Takes(const HDate& date) const { return SlotOf(date) >= 0; }
    const HDate& GetStartDate() const { return m_start; }
    const HDate& GetEndDate() const { return m_end; }

private:
    // The slot of the date's month, or -1 outside.
    int32_t SlotOf(const HDate& date) const;
    const HValue& MonthCountMethod(HArgs& args);
    const HValue& RecordCountMethod(HArgs& args);
    const HValue& RecordIDMethod(HArgs& args);

    HDate m_start{};
    HDate m_end{};
    std::vector<std::vector<int32_t>> m_slots;
    HAnswer m_answer;
};

// Filled arrays of a library's calendar view, kept in the request's created objects (deleted
// with the request). The view's "DateFID" is the date key: "CTime", "MTime" or a Date, DateTime
// or TimeCalc (date or date-time result) field. A key the user may not read, of another type,
// naming no field, or (month grid only) empty gives an empty array; the list calendar reads an
// empty key as "CTime". Only records the user may read count, and with a query id (0: none)
// only those the library's stored query picks. HServerException kObjectMissing when the library
// has no views, the view is missing, or the query id names no stored query. After filling, every
// object of the library fetched before is gone (the store is released between pages).
class HDBCalendarRecordIDArrayFactory {
public:
    // The month grid of the date's month.
    static HDBCalendarRecordIDArray* Create(int32_t library, int32_t queryId, int32_t viewId, const HDate& date);
};

class HDBCalendarListRecordIDArrayFactory {
public:
    // months from the date's month; 0 takes the view's "DateUnit". A count that
    // CheckCalendarMonthCount refuses raises before anything is read or allocated.
    static HDBCalendarListRecordIDArray* Create(int32_t library, int32_t queryId, int32_t viewId, const HDate& date,
                                                int32_t months);
};
