// Free-text conditions and the factory that owns them.
#include "query/search_conditions.h"

#include "objstore/record.h"
#include "tktools/char_class.h"
#include "tktools/value.h"

namespace {
const char* const kRecordInfo[] = {"RNumber", "CTime", "Creater", "MTime", "Modifier"};

bool Holds(const HValue& value, const HString& text) {
    return !value.IsEmpty() && StrFindNoCase(value.AsString(), text.GetText(), -1, text.GetLength()) >= 0;
}

// The text in one of the record's information columns or in the record's own text.
bool RecordHolds(HObject* record, const HString& text) {
    for (const char* name : kRecordInfo)
        if (Holds(record->GetProperty(name), text)) return true;
    return false;
}
}  // namespace

int32_t HDBTextCondition::Match(HObject* record) {
    if (!record) return 0;
    for (const HString& text : m_texts) {
        bool held = RecordHolds(record, text);
        if (m_any && held) return 1;
        if (!m_any && !held) return 0;
    }
    return m_any ? 0 : 1;
}

HDBSearchCondition* HDBTextConditionFactory::Own(std::unique_ptr<HDBSearchCondition> condition) {
    m_owned.push_back(std::move(condition));
    ++m_built;
    return m_owned.back().get();
}

HDBSearchCondition* HDBTextConditionFactory::CreateFromText(int32_t, const char* text, int32_t) {
    if (!text || !*text) return nullptr;
    return Own(std::make_unique<HDBTextCondition>(std::vector<HString>{HString(text)}, 1));
}

HDBSearchCondition* HDBTextConditionFactory::CreateFromTexts(int32_t, const HStringList& texts, int32_t) {
    if (texts.IsEmpty()) return nullptr;
    std::vector<HString> all;
    for (auto* p = texts.GetHeadPosition(); p; p = p->next) all.push_back(p->data);
    return Own(std::make_unique<HDBTextCondition>(std::move(all), 0));
}

void HDBTextConditionFactory::Release(HDBSearchCondition* condition) {
    for (auto it = m_owned.begin(); it != m_owned.end(); ++it)
        if (it->get() == condition) {
            m_owned.erase(it);
            return;
        }
}
