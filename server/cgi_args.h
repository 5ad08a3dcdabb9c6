// The process-wide store of request arguments, which are also the template's global variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tktools/property.h"

class HCGIArgs {
public:
    // Adds an argument; never replaces one of the same name. In sorted mode it goes behind the
    // others of its name, otherwise at the end.
    HProperty& Add(std::string_view name);
    // Appends at the end whatever the mode; the store is then unsorted for good.
    HProperty& AddUnsorted(std::string_view name);
    // The first argument of the name (ASCII case ignored), or null.
    HProperty* FindByName(std::string_view name);
    HValue* FindValue(std::string_view name);

    void SetSortedMode(bool on) { m_sorted = on ? 1 : 0; }
    bool IsSorted() const { return m_sorted && !m_unsortedAdditions; }
    bool HasUnsortedAdditions() const { return m_unsortedAdditions != 0; }

    size_t GetCount() const { return m_items.size(); }
    HProperty& GetAt(size_t i) { return m_items[i]; }
    void RemoveAll();
    // Removes the first argument of the name; false when there is none.
    bool Remove(std::string_view name);
    // Stable sort by name (ASCII case ignored); lookups binary-search from then on.
    void Sort();

    // A walk over every argument of one name.
    void SetNameFilter(const char* name);
    bool HasNextNamed();
    HProperty& NextNamed();

private:
    size_t LowerBound(std::string_view name, bool after) const;

    std::vector<HProperty> m_items;
    int32_t m_sorted = 0;
    int32_t m_unsortedAdditions = 0;
    std::string m_filter;
    size_t m_position = 0;
};

extern HCGIArgs g_cgiArgs;

// Compares names ignoring ASCII case; the second byte of a Shift_JIS character is never folded.
int CompareArgNames(std::string_view a, std::string_view b);
