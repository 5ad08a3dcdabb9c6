// The store of request arguments, which are also the template's global variables. One belongs
// to each request (server/request.h).
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>

#include "tktools/property.h"

// Compares names ignoring ASCII case; the second byte of a Shift_JIS character is never folded.
int CompareArgNames(std::string_view a, std::string_view b);

// The arguments in list order: in sorted mode by name (equal names in the order they were
// added), otherwise in the order they were added. A name index beside the list makes adding,
// finding and removing cost O(log n), so that a body of many names costs O(n log n).
// The name of an argument is fixed once it is added.
class HCGIArgs {
public:
    HCGIArgs() = default;
    HCGIArgs(const HCGIArgs&) = delete;
    HCGIArgs& operator=(const HCGIArgs&) = delete;

    // Adds an argument; never replaces one of the same name. In sorted mode it goes behind the
    // others of its name, otherwise at the end. The reference stays valid until it is removed.
    HProperty& Add(std::string_view name);
    // Appends at the end whatever the mode; the store is then unsorted for good.
    HProperty& AddUnsorted(std::string_view name);
    // The first argument of the name in list order (ASCII case ignored), or null.
    HProperty* FindByName(std::string_view name);
    // Whether an argument's name begins with prefix (ASCII case ignored); the prefix ends at a
    // character boundary.
    bool HasNameStartingWith(std::string_view prefix);
    HValue* FindValue(std::string_view name);
    // The value of the argument named "<fid>_<suffix>" (a record form's per-field extras, such
    // as "Delete" and "Name" of a file field); the shared empty value when there is none.
    const HValue& GetFieldArg(int32_t fid, const char* suffix);

    void SetSortedMode(bool on) { m_sorted = on ? 1 : 0; }
    bool IsSorted() const { return m_sorted && !m_unsortedAdditions; }
    bool HasUnsortedAdditions() const { return m_unsortedAdditions != 0; }

    size_t GetCount() const { return m_items.size(); }
    // The argument at a list position; walking the positions in order costs O(1) a step.
    // A position past the end raises HInvalidArgumentException.
    HProperty& GetAt(size_t i);
    void RemoveAll();
    // Removes the first argument of the name; false when there is none.
    bool Remove(std::string_view name);
    // Stable sort by name (ASCII case ignored).
    void Sort();

    // A walk over every argument of one name, in list order.
    void SetNameFilter(const char* name);
    bool HasNextNamed();
    HProperty& NextNamed();

private:
    using Item = std::list<HProperty>::iterator;
    // An index entry holds a view of the argument's name (whose bytes stay where they are while
    // the argument lives), so that a comparison reads the name without visiting the argument, and
    // the name's first eight bytes as compared (letters folded outside two-byte characters, zero
    // past the end) in one number: template names differ mostly within them ("tvSel", "tvSort"),
    // and two numbers that differ order the names as CompareArgNames does.
    struct Key {
        std::string_view name;
        Item item;
        uint64_t head;
    };
    struct NameLess {
        bool operator()(const Key& a, const Key& b) const {
            if (a.head != b.head) return a.head < b.head;
            return CompareArgNames(a.name, b.name) < 0;
        }
    };
    static Key Probe(std::string_view name, Item item = {});
    static bool SameName(const Key& a, const Key& b) { return a.head == b.head && CompareArgNames(a.name, b.name) == 0; }
    static std::string_view NameOf(const HProperty& p);

    HProperty& Insert(Item before, std::string_view name);
    void Forget(Item item);

    std::list<HProperty> m_items;
    // Every item once; among equal names in list order (an insertion goes to the end of its
    // equal range, and every insertion into the list goes behind the others of its name).
    std::multiset<Key, NameLess> m_index;
    int32_t m_sorted = 0;
    int32_t m_unsortedAdditions = 0;
    std::string m_filter;
    Item m_position = m_items.end();
    // The last position GetAt reached.
    size_t m_cursorIndex = 0;
    Item m_cursor = m_items.end();
};
