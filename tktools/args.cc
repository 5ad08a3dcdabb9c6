// The call argument list: value copies read by index or walked once per GetIterator.
#include "tktools/args.h"

#include <cstring>

// Holds the values of a call in a list and serves as its own iterator. GetIterator puts the shared
// m_pos at the head and returns this object, so a second call restarts a walk already under way;
// RemoveAll clears m_pos so that it does not point into the emptied list.
bool HArgs::Add(const HValue& v) {
    *m_values.NewItem() = v;
    return true;
}

void HArgs::RemoveAll() {
    m_values.RemoveAll();
    m_pos = nullptr;
}

bool HArgs::Contains(const HValue& v) {
    for (auto* p = m_values.GetHeadPosition(); p;)
        if (m_values.GetNext(p)->Compare(v) == 0) return true;
    return false;
}

const HValue& HArgs::GetAt(int32_t i) {
    auto* node = m_values.FindIndex(i);
    return node ? *m_values.GetAt(node) : HValue::Empty();
}

HVectorIterator* HArgs::GetIterator() {
    m_pos = m_values.GetHeadPosition();
    return this;
}

const HValue& HArgs::Next() {
    return *m_values.GetNext(m_pos);
}

void FillVectorFromLines(HVector& vector, const char* text) {
    vector.RemoveAll();
    if (!text) return;
    HValue line;
    for (const char* start = text; *start;) {
        const char* end = std::strchr(start, '\n');
        // Fixed before a CR is trimmed, so the walk still passes the whole line end. "a\r\n\r\nb"
        // adds "a" and "b"; a last line without LF leaves next on the final NUL, which ends the
        // loop.
        const char* next = end ? end + 1 : start + std::strlen(start);
        if (!end) end = next;
        else if (end > start && end[-1] == '\r') --end;
        if (end > start) {
            line.SetString(start, static_cast<int32_t>(end - start));
            vector.Add(line);
        }
        start = next;
    }
}
