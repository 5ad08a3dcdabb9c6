// The calendars' date reader of the library model, served by the value getters of the searches
// (the process's getter factory). app/ installs it into HDBCalendarDateGetters.
#pragma once

#include <memory>

#include "model/calendar_arrays.h"

class HDBCalendarValueGetters : public HDBCalendarDateGetters {
public:
    // "c" and "m" read through the record-info getters of CTime and MTime, a TimeCalc field
    // through the calculation getter, any other field through the field getter. Raises kNotWired
    // when no getter factory is installed.
    std::unique_ptr<Reader> OpenReader(const char* key, HDBField* field) override;
};
