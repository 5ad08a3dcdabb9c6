// Value getters and their factory.
#include "query/value_getters.h"

#include <algorithm>
#include <cstring>

#include "model/fields.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/relations.h"
#include "objstore/record.h"

// A Relation field is settled once, here: both inner getters are made together or, when the lookup
// relation is missing, of another class or not valid, neither is. GetRecord and GetField test for
// that and answer null.
HDBFieldValueGetter::HDBFieldValueGetter(HDBField& field) {
    if (field.GetType() != FieldType::kRelation) {
        m_record = std::make_unique<RecordGetter>();
        m_field = std::make_unique<FieldGetter>(&field);
        return;
    }
    auto* relation = dynamic_cast<HDBFieldRelation*>(field.GetLookupRelation());
    if (relation == nullptr || !relation->IsValid()) return;
    m_record = std::make_unique<RelationRecordGetter>(GetOwningInner(&field), relation);
    m_field = std::make_unique<RelationFieldGetter>(&field, *relation);
}

// The row must itself be a record, since the relation is followed from it; anything else, or a
// missing inner, answers null before the relation is used.
HObject* HDBFieldValueGetter::RelationRecordGetter::GetRecord(HObject* row) {
    if (AsRecord(row) == nullptr || m_inner == nullptr) return nullptr;
    return GetRelatedRecord(m_inner, *m_relation, row);
}

// The base class keeps the Relation field itself, but GetField is overridden and gives m_related,
// which stays null when the relation has no related inner.
HDBFieldValueGetter::RelationFieldGetter::RelationFieldGetter(HDBField* field, HDBFieldRelation& relation)
    : FieldGetter(field) {
    HObject* related = relation.GetRelatedInner();
    if (related != nullptr) m_related = GetFieldById(related, field->GetProperty("RFID").AsInt());
}

HObject* HDBFieldValueGetter::GetRecord(HObject* row) { return m_record != nullptr ? m_record->GetRecord(row) : nullptr; }

HDBField* HDBFieldValueGetter::GetField() { return m_field != nullptr ? m_field->GetField() : nullptr; }

// The id must belong to the same library as the record: for a Relation field both come from the
// related side, so the row's own field id is never used there.
const HValue& HDBFieldValueGetter::GetValue(HObject* row) {
    HRecord* record = AsRecord(GetRecord(row));
    HDBField* field = GetField();
    if (record == nullptr || field == nullptr) return HValue::Empty();
    return record->GetValue(static_cast<int32_t>(field->GetID()));
}

// A Relation row without a related record answers 0 although GetValue reads empty. With a related
// record but no related field the answer is 1.
int32_t HDBFieldValueGetter::IsValueEmpty(HObject* row) {
    if (GetRecord(row) == nullptr) return 0;
    return GetValue(row).IsEmpty() ? 1 : 0;
}

// The separate flag is needed because 0 is a valid option value; a missing field also settles the
// option at 0.
int32_t HDBURLValueGetter::ReadOption(const char* name, int32_t& option, bool& read) {
    if (!read) {
        HDBField* field = GetField();
        option = field != nullptr ? field->GetProperty(name).AsInt() : 0;
        read = true;
    }
    return option;
}

int32_t HDBURLValueGetter::HasAlias() { return ReadOption("Alias", m_alias, m_aliasRead); }

int32_t HDBURLValueGetter::OpensNewWindow() { return ReadOption("OtherWindow", m_newWindow, m_newWindowRead); }

// Record and field come from the same getters as the value, so a Relation field gives the related
// record's alias under the related field's id.
HString HDBURLValueGetter::GetAlias(HObject* row) {
    if (!HasAlias()) return HString();
    HObject* record = GetRecord(row);
    HDBField* field = GetField();
    if (record == nullptr || field == nullptr) return HString();
    const HValue& alias = GetHiddenValue(record, static_cast<int32_t>(field->GetID()));
    return alias.IsEmpty() ? HString() : HString(alias.AsString());
}

const HValue& HDBNumberingValueGetter::GetNumber(HObject* row) {
    HObject* record = GetRecord(row);
    HDBField* field = GetField();
    if (record == nullptr || field == nullptr) return HValue::Empty();
    return GetHiddenValue(record, static_cast<int32_t>(field->GetID()));
}

// The kind is the index into kNames, so 3 reads "Creater". Slot 0 only fills the place below the
// first kind; a new kind needs both a name and a higher bound.
const HValue& HDBRecordInfoGetter::GetValue(HObject* row) {
    static const char* const kNames[] = {nullptr, "RNumber", "CTime", "Creater", "MTime", "Modifier", "LatestCommentTime"};
    const int32_t kind = static_cast<int32_t>(m_kind);
    if (row == nullptr || kind < 1 || kind > 6) return HValue::Empty();
    return row->GetProperty(kNames[kind]);
}

// The id is 0 without an id property or a row. The stored getter is only referred to, so it must
// live as long as values are asked for here.
const HValue& HDBPresentUserGetter::GetValue(HObject* row) {
    const HValue& stored = m_stored.GetValue(row);
    const int32_t id = m_idProperty != nullptr && row != nullptr ? row->GetProperty(m_idProperty).AsInt() : 0;
    return m_names.Present(stored, id);
}

// Resetting one by one fixes the order, which the vector's own clearing does not promise.
HDBValueGetterFactory::~HDBValueGetterFactory() {
    // In the order they were made.
    for (auto& getter : m_getters) getter.reset();
    m_getters.clear();
}

HDBRecordInfoGetter* HDBValueGetterFactory::CreateRecordInfoGetter(RecordInfoKind kind) {
    return Adopt(std::make_unique<HDBRecordInfoGetter>(kind));
}

HDBFieldValueGetter* HDBValueGetterFactory::CreateFieldGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBFieldValueGetter>(field));
}

HDBURLValueGetter* HDBValueGetterFactory::CreateURLGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBURLValueGetter>(field));
}

HDBNumberingValueGetter* HDBValueGetterFactory::CreateNumberingGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBNumberingValueGetter>(field));
}

HDBFieldValueGetter* HDBValueGetterFactory::CreateCalculateGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBCalculateValueGetter>(field));
}

// Erasing deletes the getter, so conditions that still refer to it must not be matched afterwards.
// The others keep their order.
int32_t HDBValueGetterFactory::Release(HDBValueGetter* getter) {
    auto it = std::find_if(m_getters.begin(), m_getters.end(), [&](const auto& g) { return g.get() == getter; });
    if (it == m_getters.end()) return 0;
    m_getters.erase(it);
    return 1;
}

// The prefix goes first and the suffix is sought in what remains, so the two cannot share bytes.
// With "No-" and "-A", "No-12-A" becomes "12-A", then "12". A text of nothing but the affixes also
// ends empty, just like a mismatch.
HString& StripNumberingAffixes(HDBField& field, HString& text) {
    const HValue& prefixValue = field.GetProperty("Prefix");
    const HString prefix(prefixValue.IsEmpty() ? "" : prefixValue.AsString());
    const HValue& suffixValue = field.GetProperty("Suffix");
    const HString suffix(suffixValue.IsEmpty() ? "" : suffixValue.AsString());
    if (prefix.GetLength() > 0) {
        if (text.GetLength() >= prefix.GetLength() &&
            std::memcmp(text.GetText(), prefix.GetText(), static_cast<size_t>(prefix.GetLength())) == 0)
            text.Delete(0, prefix.GetLength());
        else
            text = "";
    }
    if (suffix.GetLength() > 0) {
        // Where the suffix must start; negative when the remaining text is shorter, as after a
        // failed prefix, and then nothing is compared.
        const int32_t at = text.GetLength() - suffix.GetLength();
        if (at >= 0 && std::memcmp(text.GetText() + at, suffix.GetText(), static_cast<size_t>(suffix.GetLength())) == 0)
            text.Truncate(at);
        else
            text = "";
    }
    return text;
}
