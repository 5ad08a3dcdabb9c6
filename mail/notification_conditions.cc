// Notification conditions: the stored settings, their checks, matching a change and collecting
// the recipients.
#include "mail/notification_conditions.h"

#include <cstring>

#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/notification_form.h"
#include "model/system_users.h"
#include "objstore/object_lookups.h"
#include "query/condition_format_conditions.h"
#include "tktools/exceptions.h"

// ---- The address set ----

size_t HDBStringBinarySearchTree::Probe(const std::string& text) const {
    // Works on a non-empty list; both callers test for that first, since size() - 1 would wrap
    // around on an empty one. The last item is never compared inside the loop, so the result may
    // still be smaller than the text: with "a", "c" and the text "d" it is 1, the place of "c".
    // Callers therefore compare the item at the result once more.
    size_t low = 0;
    size_t high = m_items.size() - 1;
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (m_items[middle] < text)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int32_t HDBStringBinarySearchTree::Insert(const char* text) {
    std::string item(text != nullptr ? text : "");
    // The first item needs no search, and Probe must not run on an empty list.
    if (m_items.empty()) {
        m_items.push_back(std::move(item));
        return 1;
    }
    size_t at = Probe(item);
    int order = m_items[at].compare(item);
    if (order == 0 && m_unique) return 0;
    // The new item goes before the one found when that is greater, else after it. With "a", "c":
    // "b" stops at 1, where "c" is greater, and is put at 1; "d" also stops at 1, but "c" is
    // smaller, so it is put at 2. In a set that is not unique, an equal text lands behind the one
    // found.
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(order <= 0 ? at + 1 : at), std::move(item));
    return 1;
}

bool HDBStringBinarySearchTree::Contains(const char* text) const {
    if (m_items.empty()) return false;
    std::string item(text != nullptr ? text : "");
    return m_items[Probe(item)] == item;
}

// ---- One condition ----

const HValue& HDBNotificationCondition::GetProperty(const char* name) {
    // The result is a reference, so the computed answer is held by the member m_answer and not by
    // a local. The class's own getters go through Stored, which passes by this override.
    if (IsName(name, "IsValid")) return m_answer.TrueOrEmpty(IsValid());
    return HTarget::GetProperty(name);
}

int32_t HDBNotificationCondition::GetType() {
    int32_t type = Stored("Type").AsInt();
    // A condition with no stored "Type" reads as 0 and so counts as type 1, as does 11. The unused
    // kinds 4 to 7 are passed through unchanged and match nothing later.
    return type >= 1 && type <= 10 ? type : 1;
}

SearchOperator HDBNotificationCondition::GetOperator() { return NotificationOperatorOf(Stored("Expr").AsString()); }

SearchOperator NotificationOperatorOf(const char* code) {
    if (code == nullptr || *code == '\0') return SearchOperator::kEqual;
    return SearchOperatorFromName(code);
}

HVector& HDBNotificationCondition::ItemList(const char* name) {
    // Reading can write: the first call for a missing list adds it to the condition as a child,
    // even when the caller wanted just a count.
    HVector* list = AsVector(GetOrCreateChild(this, name, "Items"));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return *list;
}

void HDBNotificationCondition::SetName(const char* text) {
    if (m_draft) {
        HTarget::SetProperty("Name", text != nullptr ? text : "");
        return;
    }
    HString name;
    // Trimming raises on an empty result before the property is touched, so the former name stays
    // stored.
    SetTrimmedText(name, text);
    HTarget::SetProperty("Name", name.GetText());
}

void HDBNotificationCondition::SetCreator(int32_t on) {
    // GetCreator tests for emptiness and not for a number, so "off" has to be stored as the empty
    // value; a stored number is how "on" is told.
    if (on != 0)
        HTarget::SetProperty("Creator", LongValue(1));
    else
        HTarget::SetProperty("Creator", HValue());
}

void HDBNotificationCondition::SetSubject(const char* text) {
    if ((text == nullptr || *text == '\0') && !m_draft)
        throw HServerException(HErrorCode::kNotificationSubjectEmpty);
    HTarget::SetProperty("Subject", text != nullptr ? text : "");
}

bool HDBNotificationCondition::WouldExceedRecipients() {
    // Asked before an entry is added, so equality already counts as full: the creator, 60 users
    // and 39 addresses make 100, and one more is refused.
    return GetCreator() + GetUserIds().GetCount() + GetAddresses().GetCount() >= kMaxNotificationRecipients;
}

void HDBNotificationCondition::AddUserId(int32_t uid) {
    HValue id = LongValue(uid);
    // The test for a known entry comes before the limit, so adding a listed user again to a full
    // condition passes quietly and does not raise.
    if (GetUserIds().Contains(id)) return;
    if (WouldExceedRecipients()) throw HServerException(HErrorCode::kNotificationRecipientLimit);
    GetUserIds().Add(id);
}

void HDBNotificationCondition::AddAddress(const char* address) {
    // A null address is taken as the empty text, the same key RemoveAddress uses for null. An
    // empty entry fills a place in the list, though TakeAddress later passes over it.
    HValue text = TextValue(address != nullptr ? address : "");
    if (GetAddresses().Contains(text)) return;
    if (WouldExceedRecipients()) throw HServerException(HErrorCode::kNotificationRecipientLimit);
    GetAddresses().Add(text);
}

void HDBNotificationCondition::AddFieldId(int32_t fid) {
    HValue id = LongValue(fid);
    // Fields are no recipients, so the limit does not apply to them.
    if (!GetFieldIds().Contains(id)) GetFieldIds().Add(id);
}

void HDBNotificationCondition::RemoveUserId(int32_t uid) { GetUserIds().Remove(LongValue(uid)); }

void HDBNotificationCondition::RemoveAddress(const char* address) {
    GetAddresses().Remove(TextValue(address != nullptr ? address : ""));
}

void HDBNotificationCondition::SetFromForm(HDBNotificationCGIParameter& reader) {
    // On a condition that is not a draft, this call and SetSubject below can raise on empty text,
    // before the lists have been touched.
    SetName(reader.GetName().GetText());
    SetType(reader.GetType());
    SetFieldId(reader.GetFID());
    SetValue(reader.GetValue());
    SetExpr(reader.GetExpr().GetText());
    // Set before the lists are filled, because the creator takes one of the 100 places that
    // AddUserId and AddAddress count.
    SetCreator(reader.GetCreator());
    SetEvent(reader.GetEvent());
    SetURL(reader.GetURL());
    SetRecord(reader.GetRecord());
    SetRecordComment(reader.GetRecordComment());
    SetSubject(reader.GetSubject().GetText());
    SetFooter(reader.GetMailFooter().GetText());
    SetDaySpanValue(reader.GetDaySpanValue());
    SetDaySpanExpr(reader.GetDaySpanExpr().GetText());

    // Both lists are emptied before either is filled, so the limit counts the form's entries alone
    // and old addresses do not take places from new users.
    GetUserIds().RemoveAll();
    GetAddresses().RemoveAll();
    // The reader's walks share one cursor: each list is read whole before the next starts.
    std::vector<int32_t> uids;
    for (HVectorIterator* it = reader.GetUIDs(); it != nullptr && it->HasMore();) uids.push_back(it->Next().AsInt());
    for (int32_t uid : uids) AddUserId(uid);
    std::vector<HString> addresses;
    for (HVectorIterator* it = reader.GetAddresses(); it != nullptr && it->HasMore();)
        addresses.emplace_back(it->Next().AsString());
    for (const HString& address : addresses) AddAddress(address.GetText());

    GetFieldIds().RemoveAll();
    std::vector<int32_t> fids;
    for (HVectorIterator* it = reader.GetNFIDs(); it != nullptr && it->HasMore();) fids.push_back(it->Next().AsInt());
    for (int32_t fid : fids) AddFieldId(fid);
    // A condition built for the old settings would go on answering for them.
    m_condition.reset();
    // Clearing the flag makes FieldConditionAccepts build again from the new settings at the next
    // match; resetting the pointer alone would leave a condition that accepts nothing.
    m_built = false;
    // Stamped last, so a raise above leaves the old time. IsValid compares this time with the
    // connect time, so saving the form makes an outdated condition count again.
    StampMTime(this);
}

bool HDBNotificationCondition::IsValid() { return IsCurrentSinceConnect(this) != 0; }

bool HDBNotificationCondition::FieldConditionAccepts(HObject* record) {
    if (!m_built) {
        // Set before the build, so a missing field is looked up once and not again for each
        // record; m_condition then stays null and no record is accepted. Once built, the condition
        // keeps its settings until SetFromForm clears the flag.
        m_built = true;
        HDBField* field = GetFieldById(GetOwningInner(this), GetFieldId());
        if (field != nullptr) {
            HString unit(GetDaySpanExpr());
            HDBFieldValueCondition settings{GetValue(), GetOperator(), GetDaySpanValue(), unit.GetText(), false};
            m_condition = BuildFieldValueCondition(*field, settings);
        }
    }
    return m_condition != nullptr && record != nullptr && m_condition->Match(record) != 0;
}

bool HDBNotificationCondition::MatchAdded(HObject* record) {
    switch (static_cast<NotificationConditionType>(GetType())) {
        case NotificationConditionType::kAdded: return true;
        // A new record has no list of changed fields, so its value alone decides.
        case NotificationConditionType::kFieldValue: return FieldConditionAccepts(record);
        default: return false;
    }
}

namespace {
bool ListsField(const HDWordArray& fields, int32_t fid) {
    // The array's entries are cast to match the signed field id; an empty array lists nothing.
    for (int32_t i = 0; i < fields.GetSize(); ++i)
        if (static_cast<int32_t>(fields.GetAt(i)) == fid) return true;
    return false;
}
}  // namespace

bool HDBNotificationCondition::MatchEdited(HObject* record, const HDWordArray& changedFields) {
    switch (static_cast<NotificationConditionType>(GetType())) {
        case NotificationConditionType::kEdited: return true;
        case NotificationConditionType::kFieldUpdated: return ListsField(changedFields, GetFieldId());
        case NotificationConditionType::kFieldValue:
            // The field must be among the changed ones first. A record that already held the value
            // is thus not told again when some other field is edited, and the value condition is
            // not even built for such an edit.
            return ListsField(changedFields, GetFieldId()) && FieldConditionAccepts(record);
        default: return false;
    }
}

bool HDBNotificationCondition::MatchEvent(NotificationEvent event) {
    NotificationConditionType wanted;
    // Bulk events are mapped to the plain kind they resemble: a CSV import (event 6) is told by
    // conditions of type 1, a replacement (event 4) by those of type 2. Conditions on a field,
    // types 8 and 9, are never reached from here.
    switch (event) {
        case NotificationEvent::kDeleted:
        case NotificationEvent::kAllDeleted: wanted = NotificationConditionType::kDeleted; break;
        case NotificationEvent::kReplaced:
        case NotificationEvent::kReLookup: wanted = NotificationConditionType::kEdited; break;
        case NotificationEvent::kCsvImport:
        case NotificationEvent::kCopy:
        case NotificationEvent::kMailImport: wanted = NotificationConditionType::kAdded; break;
        case NotificationEvent::kComment: wanted = NotificationConditionType::kComment; break;
        // kAdded and kEdited end here, as they need the record or its changed fields; MatchAdded
        // and MatchEdited answer for them.
        default: return false;
    }
    return GetType() == static_cast<int32_t>(wanted);
}

namespace {
// Appends the address when it is not empty and not yet told; false once the list is full.
bool TakeAddress(const char* address, std::vector<std::string>& list, HDBStringBinarySearchTree& sent) {
    // A known or empty address adds nothing, but the answer below still depends on the list's
    // length, so the caller goes on.
    if (address != nullptr && *address != '\0' && !sent.Contains(address)) {
        list.emplace_back(address);
        sent.Insert(address);
    }
    // The limit counts this list and not sent, which may already hold addresses from other
    // conditions. Taking the 100th address gives false.
    return static_cast<int32_t>(list.size()) < kMaxNotificationRecipients;
}

HObject* SystemUsers() {
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    return system != nullptr ? system->GetObject("Users") : nullptr;
}
}  // namespace

// The order creator, users, addresses decides who is left out when the list fills up, because each
// step returns at once when TakeAddress says false.
void HDBNotificationCondition::CollectRecipients(int32_t creatorId, std::vector<std::string>& list,
                                                 HDBStringBinarySearchTree& sent) {
    // Without the user list the user ids cannot be resolved, but the plain addresses below are
    // still collected.
    if (SystemUsers() != nullptr) {
        if (GetCreator() != 0 && creatorId != 0) {
            if (HObject* user = HDBUserTable::FindUserById(creatorId)) {
                HString mail(user->GetProperty("Mail").AsString());
                if (!TakeAddress(mail.GetText(), list, sent)) return;
            }
        }
        HVector& uids = GetUserIds();
        for (int32_t i = 0; i < uids.GetCount(); ++i) {
            HObject* user = HDBUserTable::FindUserById(uids.GetAt(i).AsInt());
            // An unknown user is passed over, and the remaining ones are still told.
            if (user == nullptr) continue;
            HString mail(user->GetProperty("Mail").AsString());
            if (!TakeAddress(mail.GetText(), list, sent)) return;
        }
    }
    HVector& addresses = GetAddresses();
    for (int32_t i = 0; i < addresses.GetCount(); ++i) {
        HString address(addresses.GetAt(i).AsString());
        if (!TakeAddress(address.GetText(), list, sent)) return;
    }
}

// ---- The list ----

HDBNotificationCondition* HDBNotificationConditionList::GetCondition(int32_t id) {
    return dynamic_cast<HDBNotificationCondition*>(GetByID(id));
}

HDBNotificationCondition* HDBNotificationConditionList::AddNew() {
    auto* condition =
        dynamic_cast<HDBNotificationCondition*>(CreateObjectOfClass(HDBNotificationCondition::kClassTag, this));
    // A condition that could not be made and one that could not be appended raise the same error.
    if (condition == nullptr || !AddTail(condition)) throw HServerException(HErrorCode::kObjectNotCreated);
    return condition;
}

int32_t HDBNotificationConditionList::CheckDuplicate(int32_t id) {
    HDBNotificationCondition* condition = GetCondition(id);
    if (condition == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Its own id goes along, otherwise the condition would be found as its own duplicate.
    return CheckDuplicateOfProposal(condition->GetType(), condition->GetFieldId(), condition->GetValue(),
                                    condition->GetOperator(), id);
}

int32_t HDBNotificationConditionList::CheckDuplicateOfProposal(int32_t type, int32_t fid, const HValue& value,
                                                               SearchOperator op, int32_t id) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        int32_t otherId = static_cast<int32_t>(GetIDAt(i));
        if (otherId == id) continue;
        HDBNotificationCondition* other = GetCondition(otherId);
        // GetType stays within 1 to 10, so a proposed type outside that range matches no stored
        // condition.
        if (other == nullptr || other->GetType() != type) continue;
        bool same;
        switch (static_cast<NotificationConditionType>(type)) {
            case NotificationConditionType::kFieldUpdated: same = other->GetFieldId() == fid; break;
            case NotificationConditionType::kFieldValue:
                // Operators are compared and not the stored codes, so the empty code equals EQ and
                // two unknown codes equal each other. The day span takes no part.
                same = other->GetFieldId() == fid && other->GetValue() == value && other->GetOperator() == op;
                break;
            case NotificationConditionType::kAdded:
            case NotificationConditionType::kEdited:
            case NotificationConditionType::kDeleted:
            case NotificationConditionType::kComment: same = true; break;
            // Kinds 4 to 7 are never duplicates, even of each other.
            default: same = false;
        }
        if (same) throw HServerException(HErrorCode::kNotificationConditionDuplicate);
    }
    return 0;
}

void CheckConditionName(HDBNotificationConditionList* list, const char* text, int32_t id) {
    HString name;
    SetTrimmedText(name, text);
    // The trimmed text is what is compared, so a name differing from a taken one just by outer
    // spaces is refused too.
    CheckUniqueName(list, name.GetText(), HErrorCode::kNotificationNameTaken, static_cast<uint32_t>(id));
}

// ---- Where the list lives ----

HDBNotificationConditionList* GetNotificationConditions(HObject* inner) {
    if (inner == nullptr) return nullptr;
    HObject* notification = inner->GetObject("Notification");
    if (notification == nullptr) return nullptr;
    // The cast also turns a missing child into null, which callers have to expect.
    return dynamic_cast<HDBNotificationConditionList*>(
        GetChildOfClass(notification, "Conditions", HDBNotificationConditionList::kClassTag));
}

HDBNotificationConditionList* GetOrCreateNotificationConditions(HObject* inner) {
    HObject* notification = GetOrCreateChild(inner, "Notification", "Object");
    auto* list = dynamic_cast<HDBNotificationConditionList*>(
        GetOrCreateChild(notification, "Conditions", HDBNotificationConditionList::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

HDBNotificationConditionList* GetConditionsOfDatabase(int32_t library) {
    return GetNotificationConditions(ReadInner(library));
}

HDBNotificationConditionList* GetOrCreateConditionsOfDatabase(int32_t library) {
    // Goes through WriteInner because children may be created; the reading form above makes
    // nothing.
    return GetOrCreateNotificationConditions(WriteInner(library));
}

bool IsNotificationEnabled(HObject* inner) {
    HObject* notification = inner != nullptr ? inner->GetObject("Notification") : nullptr;
    // Just emptiness is tested; which value "Exec" holds does not matter here.
    return notification != nullptr && !notification->GetProperty("Exec").IsEmpty();
}
