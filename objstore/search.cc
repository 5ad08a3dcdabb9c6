// The search-text scanner and the term tests.
#include "objstore/search.h"

#include "objstore/record.h"
#include "tktools/char_class.h"
#include "tktools/value.h"

// Splits a search text into terms and tests objects against them. Add sorts what is to be
// searched: long values become field identifiers, others property names. Parse fills m_terms, or
// leaves it empty when the whole text is one term, and Match reads that result, so Parse has to
// run again after the text changes.
bool HSearchItems::Add(const HValue& value) {
    if (value.GetType() == kValueLong)
        m_fieldIds.Add(static_cast<uint32_t>(value.AsInt()));
    else
        m_names.AddTail(value.AsString());
    return true;
}

namespace {
bool Contains(const HValue& value, const HBaseString& term) {
    if (value.IsEmpty()) return false;
    return StrFindNoCase(value.AsString(), term.GetText(), -1, term.GetLength()) >= 0;
}
}  // namespace

// State 0 is between terms, 1 inside a bare word, 2 inside quotes. Bare words end at 0x20 or at
// the two-byte wide space 0x81 0x40.
void HSearch::Parse() {
    m_terms.RemoveAll();
    const unsigned char* text = reinterpret_cast<const unsigned char*>(m_searchText.GetText());
    int32_t length = m_searchText.GetLength();
    int32_t state = 0;
    int32_t start = 0;
    bool trail = false;
    auto term = [&](int32_t from, int32_t to) { return HString(reinterpret_cast<const char*>(text) + from, to - from); };
    for (int32_t j = 0; j < length; ++j) {
        unsigned char c = text[j];
        bool last = j + 1 == length;
        bool space = false, wide = false, quote = false;
        // A second byte can have the value of a lead byte, so it is passed over untested.
        if (trail) {
            trail = false;
        } else if (c == 0x81 && !last && text[j + 1] == 0x40) {
            wide = true;
            trail = true;
        } else if (IsJisLeadByte(c)) {  // terms step by JIS X 0208 characters
            trail = true;
        } else {
            space = c == 0x20;
            quote = c == 0x22;
        }
        if (state == 1) {
            if (space || wide) {
                // Terms may be added at either end, since Match needs all of them and their order
                // has no effect.
                if (j > start) m_terms.AddHead(term(start, j));
                // Both bytes of the wide space are consumed here; leaving trail set would swallow
                // the next word's first byte.
                if (wide) ++j, trail = false;
                // A word running from offset 0 to the end is not added: "abc" leaves m_terms empty
                // and is matched as the whole text.
                state = 0;
            } else if (last && start > 0 && j > start) {
                m_terms.AddHead(term(start, length));
            }
        } else if (state == 2) {
            if (quote) {
                // Other quotes belong to the term: "a"b" gives a"b, because the middle quote is
                // followed by b.
                bool closes = last || text[j + 1] == 0x20 || (text[j + 1] == 0x81 && j + 2 < length && text[j + 2] == 0x40);
                if (closes) {
                    if (j > start) m_terms.AddTail(term(start, j));
                    if (last) break;
                    state = 0;
                }
            }
        } else {
            if (quote) {
                start = j + 1;
                state = 2;
            } else if (wide) {
                ++j;
                trail = false;
            } else if (!space) {
                start = j;
                state = 1;
                // A one-byte word at the very end gets no further pass in state 1, so it is added
                // now.
                if (last) {
                    m_terms.AddTail(term(j, length));
                    break;
                }
            }
        }
    }
    if (m_terms.GetCount() == 1) {
        // Copied before the list is cleared. The text pointer refers to the old string and must
        // not be read after this.
        m_searchText = m_terms.GetHead();
        m_terms.RemoveAll();
    }
}

int32_t HSearch::Match(HObject* object) {
    bool record = object && object->QueryKind(kKindRecord);
    auto found = [&](const HBaseString& term) {
        for (auto* p = m_searchItems.m_names.GetHeadPosition(); p; p = p->next)
            if (MatchProperty(object, p->data, term)) return true;
        if (!record) return false;
        for (int32_t i = 0; i < m_searchItems.m_fieldIds.GetSize(); ++i)
            if (MatchField(object, m_searchItems.m_fieldIds.GetAt(i), term)) return true;
        return false;
    };
    // An empty search text matches nothing. With several terms each must be found, but each may be
    // found in a different property or field.
    if (m_terms.IsEmpty()) return !m_searchText.IsEmpty() && found(m_searchText) ? 1 : 0;
    for (auto* p = m_terms.GetHeadPosition(); p; p = p->next)
        if (!found(p->data)) return 0;
    return 1;
}

int32_t HSearch::MatchField(HObject* object, uint32_t fieldId, const HBaseString& term) {
    HRecord* record = AsRecord(object);
    if (fieldId == 0 || !record) return 0;
    return Contains(record->GetValue(static_cast<int32_t>(fieldId)), term) ? 1 : 0;
}

int32_t HSearch::MatchProperty(HObject* object, const HBaseString& name, const HBaseString& term) {
    if (name.IsEmpty() || !object) return 0;
    const HValue& value = object->GetProperty(name.GetText());
    // A non-empty property decides alone; the vector of that name is tried only when the property
    // is empty, and one matching element is enough.
    if (!value.IsEmpty()) return Contains(value, term) ? 1 : 0;
    HVector* vector = AsVector(object->GetObject(name.GetText()));
    if (!vector) return 0;
    for (HVectorIterator* it = vector->GetIterator(); it && it->HasMore();)
        if (Contains(it->Next(), term)) return 1;
    return 0;
}
