// The application's system object: request switches and store access modes.
#include "server/db_system.h"

#include "server/command_line.h"

HDBSystem::HDBSystem() = default;

void HDBSystem::GetRequestDate(int32_t& year, int32_t& month, int32_t& day) {
    year = m_requestDateTime.date.year;
    month = m_requestDateTime.date.month;
    day = m_requestDateTime.date.day;
}

void HDBSystem::OpenForWriting(StoreWriteSlot slot) { m_access[static_cast<int>(slot)] = kAccessWrite; }

bool HDBSystem::HasCommandLineJob() { return ::HasCommandLineJob(); }
