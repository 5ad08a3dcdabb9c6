// Named values: HProperty (a name and an HValue) and HProperties, the property list kept
// sorted by name.
#pragma once

#include "tktools/cfxstring.h"
#include "tktools/named_sort_items_template.h"
#include "tktools/value.h"

class HProperty {
public:
    const HString& GetName() const { return m_name; }
    void SetName(const char* name) { m_name.Assign(name, -1); }
    HValue& GetValue() { return m_value; }
    const HValue& GetValue() const { return m_value; }
    void SetValue(const HValue& v) { m_value = v; }

private:
    HString m_name;
    HValue m_value;
};

class HProperties : public HNamedSortItems<HProperty> {
public:
    ~HProperties() override;

    // The stored form: int32 count, then per property its name (int32 length, bytes) and its
    // value in the stored form of values. Load appends; a count that the bytes left cannot
    // hold is a read overflow and loads nothing.
    void Load(HValueBuffer& buffer);
    void Save(HValueBuffer& buffer);
    int32_t GetSaveSize();
};
