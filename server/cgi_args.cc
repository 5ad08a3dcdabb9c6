// The request argument store.
#include "server/cgi_args.h"

#include <algorithm>

#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {
std::string_view NameOf(const HProperty& p) {
    return std::string_view(p.GetName().GetText(), static_cast<size_t>(p.GetName().GetLength()));
}

HProperty Named(std::string_view name) {
    HProperty p;
    p.SetName(std::string(name).c_str());
    return p;
}
}  // namespace

HCGIArgs g_cgiArgs;

namespace {
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
}  // namespace

int CompareArgNames(std::string_view a, std::string_view b) {
    size_t i = 0;
    bool trail = false;
    for (; i < a.size() && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!trail) {
            x = Fold(x);
            y = Fold(y);
        }
        if (x != y) return x < y ? -1 : 1;
        trail = !trail && IsSjisLeadByte(a[i]);
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

size_t HCGIArgs::LowerBound(std::string_view name, bool after) const {
    size_t lo = 0, hi = m_items.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareArgNames(NameOf(m_items[mid]), name);
        if (c < 0 || (after && c == 0)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

HProperty& HCGIArgs::Add(std::string_view name) {
    size_t at = IsSorted() ? LowerBound(name, true) : m_items.size();
    auto it = m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Named(name));
    return *it;
}

HProperty& HCGIArgs::AddUnsorted(std::string_view name) {
    m_unsortedAdditions = 1;
    m_items.push_back(Named(name));
    return m_items.back();
}

HProperty* HCGIArgs::FindByName(std::string_view name) {
    if (IsSorted()) {
        size_t at = LowerBound(name, false);
        if (at < m_items.size() && CompareArgNames(NameOf(m_items[at]), name) == 0) return &m_items[at];
        return nullptr;
    }
    for (auto& item : m_items)
        if (CompareArgNames(NameOf(item), name) == 0) return &item;
    return nullptr;
}

HValue* HCGIArgs::FindValue(std::string_view name) {
    HProperty* p = FindByName(name);
    return p != nullptr ? &p->GetValue() : nullptr;
}

void HCGIArgs::RemoveAll() {
    m_items.clear();
    m_position = 0;
}

bool HCGIArgs::Remove(std::string_view name) {
    HProperty* p = FindByName(name);
    if (p == nullptr) return false;
    size_t at = static_cast<size_t>(p - m_items.data());
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(at));
    // A walk of one name keeps its place among the arguments that are left.
    if (m_position > at) --m_position;
    return true;
}

void HCGIArgs::Sort() {
    std::stable_sort(m_items.begin(), m_items.end(), [](const HProperty& a, const HProperty& b) {
        return CompareArgNames(NameOf(a), NameOf(b)) < 0;
    });
    m_sorted = 1;
    m_unsortedAdditions = 0;
}

void HCGIArgs::SetNameFilter(const char* name) {
    m_filter = name != nullptr ? name : "";
    m_position = 0;
}

bool HCGIArgs::HasNextNamed() {
    if (m_filter.empty()) return false;
    while (m_position < m_items.size()) {
        if (CompareArgNames(NameOf(m_items[m_position]), m_filter) == 0) return true;
        ++m_position;
    }
    return false;
}

HProperty& HCGIArgs::NextNamed() {
    if (m_position >= m_items.size()) throw HInvalidArgumentException("ServerGlobal", __LINE__);
    return m_items[m_position++];
}
