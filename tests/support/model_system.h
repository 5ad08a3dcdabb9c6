// The application's system object of the tests and fuzz targets that put a whole request behind
// the library model's door: its "DB" root and user "Profile" are objects the world gives (no gtest
// here).
#pragma once

#include "objstore/dispatch.h"
#include "server/db_system.h"

class HModelTestSystem : public HDBSystem {
public:
    HObject* GetObject(const char* name) override {
        if (IsName(name, "DB")) return m_db;
        if (IsName(name, "Profile")) return m_profile;
        return HDBSystem::GetObject(name);
    }
    HObject* m_db = nullptr;
    HObject* m_profile = nullptr;
};
