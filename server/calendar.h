// The calendar objects "Week", "Month" and "Year" of the system object: templates set a date
// and a few settings, then iterate the object to receive date values.
#pragma once

#include <cstdint>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/collection.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HSystem;

// The shared part: each object is its own vector and iterator.
class HSystemCalendar : public HObject, public HVector, public HVectorIterator {
public:
    explicit HSystemCalendar(HSystem* system) : m_system(system) {}
    using HObject::SetProperty;
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    void SetProperty(const char* name, const char* text) override;
    bool IsEmpty() override { return false; }
    HVectorIterator* GetIterator() override;

protected:
    // The iteration's start: the set date, else the request argument "Date", else the request
    // date; stored back as the set date.
    HDate ChooseStartDate();
    virtual void Begin() = 0;

    // "Date": the first day of the iteration.
    void SetDateProperty(const HValue& value) { m_startDate = value.AsDate(); }

    HSystem* m_system;
    HDate m_cursor{HDate::kNoYear, 0, 0};
    HDate m_startDate{HDate::kNoYear, 0, 0};
    int32_t m_count = 0;
};

class HSystemWeek : public HSystemCalendar {
public:
    using HSystemCalendar::HSystemCalendar;
    using HSystemCalendar::SetProperty;
    void SetProperty(const char* name, const HValue& value) override;
    int32_t GetCount() override { return 7; }
    const HValue& GetAt(int32_t index) override;
    bool HasMore() override { return m_count < 7; }
    const HValue& Next() override;

private:
    void Begin() override;
    HValue m_result;
    HAnswer m_answer;  // the weekday name of GetAt
};

class HSystemMonth : public HSystemCalendar {
public:
    using HSystemCalendar::HSystemCalendar;
    using HSystemCalendar::SetProperty;
    void SetProperty(const char* name, const HValue& value) override;
    int32_t GetCount() override { return 0; }
    bool HasMore() override;
    const HValue& Next() override;

private:
    void Begin() override;
    void SetDayProperty(const HValue& value) { m_weekStart = value.AsInt(); }
    int32_t m_weekStart = 0;
    HValue m_result;
};

class HSystemYear : public HSystemCalendar {
public:
    using HSystemCalendar::HSystemCalendar;
    using HSystemCalendar::SetProperty;
    void SetProperty(const char* name, const HValue& value) override;
    int32_t GetCount() override { return m_months; }
    bool HasMore() override;
    const HValue& Next() override;

private:
    void Begin() override;
    void SetEndDateProperty(const HValue& value);
    void SetMonthsProperty(const HValue& value);
    void SetStepProperty(const HValue& value);
    void SetTopProperty(const HValue& value);
    HValue m_result;
    HDate m_endDate{HDate::kNoYear, 0, 0};
    int32_t m_months = 12;
    int32_t m_byDay = 0;
    int32_t m_fromJanuary = 0;
};
