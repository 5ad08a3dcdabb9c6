// The request argument store: a list in the system's order and a name index beside it.
#include "server/cgi_args.h"

#include <bit>
#include <cstring>

#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
}  // namespace

int CompareArgNames(std::string_view a, std::string_view b) {
    // The name index compares some ten names for each of the thousands of lookups of a page:
    // equal bytes, the usual case, skip the folding.
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    bool trail = false;
    for (size_t i = 0; i < common; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y) {
            trail = !trail && IsSjisLeadByte(x);
            continue;
        }
        // A trail byte compares as it stands; elsewhere ASCII letters fold.
        if (!trail) {
            x = Fold(x);
            y = Fold(y);
        }
        if (x != y) return x < y ? -1 : 1;
        // Equal once folded: two letters, so no lead byte.
        trail = false;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

HCGIArgs::Key HCGIArgs::Probe(std::string_view name, Item item) {
    // Eight ASCII bytes, the usual case, fold at once: a byte below 0x80 plus 0x3f reaches the
    // high bit from 'A' on, plus 0x25 from past 'Z', and no sum carries into the next byte.
    static_assert(std::endian::native == std::endian::little, "the key takes the first byte as the highest");
    if (name.size() >= 8) {
        uint64_t bytes;
        std::memcpy(&bytes, name.data(), 8);
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        if ((bytes & kHigh) == 0) {
            const uint64_t upper = (bytes + 0x3f * kOnes) & ~(bytes + 0x25 * kOnes) & kHigh;
            return Key{name, item, __builtin_bswap64(bytes | upper >> 2)};
        }
    }
    uint64_t head = 0;
    bool trail = false;
    for (size_t i = 0; i < 8; ++i) {
        unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        if (trail) {
            trail = false;
        } else {
            c = Fold(c);
            trail = IsSjisLeadByte(c);
        }
        head = head << 8 | c;
    }
    return Key{name, item, head};
}

std::string_view HCGIArgs::NameOf(const HProperty& p) {
    const HString& name = p.GetName();
    return std::string_view(name.GetText(), static_cast<size_t>(name.GetLength()));
}

HProperty& HCGIArgs::Insert(Item before, std::string_view name) {
    Item item = m_items.emplace(before);
    try {
        item->SetName(std::string(name).c_str());
        m_index.insert(Probe(NameOf(*item), item));
    } catch (...) {
        m_items.erase(item);
        throw;
    }
    m_cursor = m_items.end();
    return *item;
}

HProperty& HCGIArgs::Add(std::string_view name) {
    if (!IsSorted()) return Insert(m_items.end(), name);
    // Behind the last of equal name; without one, before the first greater name.
    const Key probe = Probe(name);
    auto after = m_index.upper_bound(probe);
    if (after != m_index.begin()) {
        const Key& last = *std::prev(after);
        if (SameName(last, probe)) return Insert(std::next(last.item), name);
    }
    return Insert(after == m_index.end() ? m_items.end() : after->item, name);
}

HProperty& HCGIArgs::AddUnsorted(std::string_view name) {
    m_unsortedAdditions = 1;
    return Insert(m_items.end(), name);
}

HProperty* HCGIArgs::FindByName(std::string_view name) {
    const Key probe = Probe(name);
    auto at = m_index.lower_bound(probe);
    if (at == m_index.end() || !SameName(*at, probe)) return nullptr;
    return &*at->item;
}

bool HCGIArgs::HasNameStartingWith(std::string_view prefix) {
    // The names that begin with the prefix follow it at once in the index's order.
    auto at = m_index.lower_bound(Probe(prefix));
    return at != m_index.end() && at->name.size() >= prefix.size() &&
           CompareArgNames(at->name.substr(0, prefix.size()), prefix) == 0;
}

HValue* HCGIArgs::FindValue(std::string_view name) {
    HProperty* p = FindByName(name);
    return p != nullptr ? &p->GetValue() : nullptr;
}

const HValue& HCGIArgs::GetFieldArg(int32_t fid, const char* suffix) {
    const HValue* value = FindValue(std::to_string(fid) + "_" + suffix);
    return value != nullptr ? *value : HValue::Empty();
}

HProperty& HCGIArgs::GetAt(size_t i) {
    if (i >= m_items.size()) throw HInvalidArgumentException("ServerGlobal", __LINE__);
    // Walk from the last position, the start or the end, whichever is nearest.
    if (m_cursor == m_items.end()) {
        m_cursor = m_items.begin();
        m_cursorIndex = 0;
    }
    size_t fromCursor = i > m_cursorIndex ? i - m_cursorIndex : m_cursorIndex - i;
    if (i < fromCursor) {
        m_cursor = m_items.begin();
        m_cursorIndex = 0;
        fromCursor = i;
    }
    if (m_items.size() - i < fromCursor) {
        m_cursor = m_items.end();
        m_cursorIndex = m_items.size();
    }
    for (; m_cursorIndex < i; ++m_cursorIndex) ++m_cursor;
    for (; m_cursorIndex > i; --m_cursorIndex) --m_cursor;
    return *m_cursor;
}

void HCGIArgs::Forget(Item item) {
    auto range = m_index.equal_range(Probe(NameOf(*item)));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->item == item) {
            m_index.erase(it);
            break;
        }
    }
    if (m_position == item) ++m_position;
    m_cursor = m_items.end();
    m_items.erase(item);
}

void HCGIArgs::RemoveAll() {
    m_index.clear();
    m_items.clear();
    m_position = m_items.end();
    m_cursor = m_items.end();
}

bool HCGIArgs::Remove(std::string_view name) {
    const Key probe = Probe(name);
    auto at = m_index.lower_bound(probe);
    if (at == m_index.end() || !SameName(*at, probe)) return false;
    Forget(at->item);
    return true;
}

void HCGIArgs::Sort() {
    // A stable sort keeps equal names in list order, so the index stays as it is.
    m_items.sort([](const HProperty& a, const HProperty& b) { return CompareArgNames(NameOf(a), NameOf(b)) < 0; });
    m_cursor = m_items.end();
    m_sorted = 1;
    m_unsortedAdditions = 0;
}

void HCGIArgs::SetNameFilter(const char* name) {
    m_filter = name != nullptr ? name : "";
    m_position = m_items.begin();
}

bool HCGIArgs::HasNextNamed() {
    if (m_filter.empty()) return false;
    while (m_position != m_items.end()) {
        if (CompareArgNames(NameOf(*m_position), m_filter) == 0) return true;
        ++m_position;
    }
    return false;
}

HProperty& HCGIArgs::NextNamed() {
    if (m_position == m_items.end()) throw HInvalidArgumentException("ServerGlobal", __LINE__);
    return *m_position++;
}
