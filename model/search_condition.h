// The search conditions that row sets filter records with, as the library model sees them:
// the condition's test and the process's factory that builds and owns conditions.
// Direction: the queries library implements the factory and installs it at start-up.
#pragma once

#include <cstdint>

#include "tktools/cfxcoll.h"

class HObject;

class HDBSearchCondition {
public:
    virtual ~HDBSearchCondition() = default;
    // 1 when the record matches, else 0.
    virtual int32_t Match(HObject* record) = 0;
};

class HDBSearchConditionFactory {
public:
    virtual ~HDBSearchConditionFactory() = default;
    // Conditions stay owned by the factory until Release; null when nothing can be built.
    virtual HDBSearchCondition* CreateFromText(int32_t library, const char* text, int32_t access) = 0;
    virtual HDBSearchCondition* CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) = 0;
    virtual HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) = 0;
    virtual void Release(HDBSearchCondition* condition) = 0;

    // The process's factory (null until one is installed).
    static HDBSearchConditionFactory* Get() { return s_instance; }
    static void Install(HDBSearchConditionFactory* factory) { s_instance = factory; }

private:
    static inline HDBSearchConditionFactory* s_instance = nullptr;
};
