// The notification conditions of a library: which changes of its records are told by mail and
// to whom. Kept in the library's content root under "Notification" / "Conditions"; matched by
// the senders against each change, which also collect each condition's recipients here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/search_condition.h"
#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "query/search_dates.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"

class HDBNotificationCGIParameter;

// The kinds of condition as stored in "Type"; 4 to 7 have no meaning and match no event.
enum class NotificationConditionType : int32_t {
    kAdded = 1,
    kEdited = 2,
    kDeleted = 3,
    kFieldValue = 8,    // a record added or edited now has a value of the field
    kFieldUpdated = 9,  // an edit changed the field
    kComment = 10,
};

// The changes of records that the senders tell about.
enum class NotificationEvent : int32_t {
    kAdded = 0,
    kEdited = 1,
    kDeleted = 2,
    kAllDeleted = 3,
    kReplaced = 4,
    kReLookup = 5,
    kCsvImport = 6,
    kCopy = 7,
    kMailImport = 8,
    kComment = 9,
};

// The most recipients one condition may hold (the creator counted when "Creator" is set), and
// the most addresses one mail of it carries.
inline constexpr int32_t kMaxNotificationRecipients = 100;

// The recipients' addresses already told of one change: a list sorted by byte value, so that
// addresses differing only in letter case are different.
class HDBStringBinarySearchTree {
public:
    // unique: an equal text is not inserted twice.
    explicit HDBStringBinarySearchTree(bool unique) : m_unique(unique) {}
    // 1 when the text was inserted; 0 for a text already held by a unique set.
    int32_t Insert(const char* text);
    bool Contains(const char* text) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    const std::string& GetAt(int32_t index) const { return m_items[static_cast<size_t>(index)]; }

private:
    // The position a binary search ends on (0 for an empty list).
    size_t Probe(const std::string& text) const;
    bool m_unique;
    std::vector<std::string> m_items;
};

class HDBNotificationCondition : public HTarget {
public:
    static constexpr const char* kClassTag = "DBNotificationCondition";
    explicit HDBNotificationCondition(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // "IsValid" (any case): the true value when IsValid holds, else the empty value; every
    // other name is a stored property.
    const HValue& GetProperty(const char* name) override;
    using HTarget::SetProperty;

    // ---- Reading; a missing property reads as the empty value, 0 or the empty text.
    const char* GetName() { return Stored("Name").AsString(); }
    // The stored kind; anything outside 1-10 reads as 1.
    int32_t GetType();
    int32_t GetFieldId() { return Stored("FID").AsInt(); }
    const HValue& GetValue() { return Stored("Value"); }
    // "Expr" as an operator; the empty text is EQ, an unknown code CO.
    SearchOperator GetOperator();
    int32_t GetCreator() { return Stored("Creator").IsEmpty() ? 0 : 1; }
    int32_t GetEvent() { return Stored("Event").AsInt(); }
    int32_t GetURL() { return Stored("URL").AsInt(); }
    int32_t GetRecord() { return Stored("Record").AsInt(); }
    int32_t GetRecordComment() { return Stored("RecordComment").AsInt(); }
    const char* GetSubject() { return Stored("Subject").AsString(); }
    const char* GetFooter() { return Stored("Footer").AsString(); }
    int32_t GetDaySpanValue() { return Stored("DaySpanValue").AsInt(); }
    const char* GetDaySpanExpr() { return Stored("DaySpanExpr").AsString(); }
    // The item lists "UIDs" (longs), "Addresses" (texts) and "FIDs" (longs), made as "Items"
    // when missing (HServerException 502 when they cannot be made).
    HVector& GetUserIds() { return ItemList("UIDs"); }
    HVector& GetAddresses() { return ItemList("Addresses"); }
    HVector& GetFieldIds() { return ItemList("FIDs"); }

    // ---- Writing
    // The trimmed name; HServerException kNameEmpty when nothing is left. A draft keeps the
    // text as given.
    void SetName(const char* text);
    void SetType(int32_t type) { HTarget::SetProperty("Type", type); }
    void SetFieldId(int32_t fid) { HTarget::SetProperty("FID", fid); }
    void SetValue(const HValue& value) { HTarget::SetProperty("Value", value); }
    void SetExpr(const char* code) { HTarget::SetProperty("Expr", code != nullptr ? code : ""); }
    void SetCreator(int32_t on);
    void SetEvent(int32_t on) { HTarget::SetProperty("Event", on); }
    void SetURL(int32_t on) { HTarget::SetProperty("URL", on); }
    void SetRecord(int32_t on) { HTarget::SetProperty("Record", on); }
    void SetRecordComment(int32_t on) { HTarget::SetProperty("RecordComment", on); }
    // kNotificationSubjectEmpty for a null or empty text, unless the condition is a draft.
    void SetSubject(const char* text);
    void SetFooter(const char* text) { HTarget::SetProperty("Footer", text != nullptr ? text : ""); }
    void SetDaySpanValue(int32_t count) { HTarget::SetProperty("DaySpanValue", count); }
    void SetDaySpanExpr(const char* code) { HTarget::SetProperty("DaySpanExpr", code != nullptr ? code : ""); }
    // Each does nothing for an entry already listed; a new user or address raises
    // kNotificationRecipientLimit when WouldExceedRecipients.
    void AddUserId(int32_t uid);
    void AddAddress(const char* address);
    void AddFieldId(int32_t fid);
    void RemoveUserId(int32_t uid);
    void RemoveAddress(const char* address);
    // Whether the creator (when "Creator" is set), the users and the addresses number 100 or
    // more already.
    bool WouldExceedRecipients();

    // The whole condition from the form, in the form's order (a raise leaves what was set before
    // it); then the users and addresses (the limit applies in form order), the listed fields,
    // and "MTime" stamped with the request time.
    void SetFromForm(HDBNotificationCGIParameter& reader);

    // The settings page marks the condition of a settings draft before filling it.
    void SetDraft(bool on) { m_draft = on; }
    bool IsDraft() const { return m_draft; }

    // ---- Matching
    // False when "MTime" and the DB root's "ConnectTime" are both timestamps and "MTime" is the
    // earlier: conditions saved before the system was connected are skipped.
    bool IsValid();
    // A record was added (type 1; type 8 when the field's condition accepts the record).
    bool MatchAdded(HObject* record);
    // A record was edited: type 2; type 9 when the field is among the changed; type 8 when it
    // is and the field's condition accepts the record.
    bool MatchEdited(HObject* record, const HDWordArray& changedFields);
    // The events that test the kind alone (2 to 9).
    bool MatchEvent(NotificationEvent event);

    // Appends to list (emptied by the caller) the addresses of the creator (when "Creator" is
    // set), of the listed users and the listed addresses, each one not yet in sent, which takes
    // it; stops at 100. Users are looked up only when the system's user list exists; unknown
    // users and users without "Mail" add nobody.
    void CollectRecipients(int32_t creatorId, std::vector<std::string>& list, HDBStringBinarySearchTree& sent);

protected:
    ~HDBNotificationCondition() override = default;

private:
    const HValue& Stored(const char* name) { return HTarget::GetProperty(name); }
    HVector& ItemList(const char* name);
    // Whether the field "FID" has a value condition that accepts the record; built once.
    bool FieldConditionAccepts(HObject* record);

    bool m_draft = false;
    bool m_built = false;
    std::unique_ptr<HDBSearchCondition> m_condition;
    HAnswer m_answer;
};

class HDBNotificationConditionList : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBNotificationConditionList";
    explicit HDBNotificationConditionList(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The member id when it is a condition; null otherwise.
    HDBNotificationCondition* GetCondition(int32_t id);
    // A new condition appended to the list (HServerException 502 when it cannot be made).
    HDBNotificationCondition* AddNew();
    // 0 when no other condition of the list is of the same kind as condition id: for type 9
    // the same field, for type 8 the same field, value and operator, for 1, 2, 3 and 10 the type
    // alone. HServerException kObjectMissing when id names no condition; a duplicate raises
    // kNotificationConditionDuplicate.
    int32_t CheckDuplicate(int32_t id);
    // The same for a condition not yet stored, as the form gives it; the condition id (the one
    // being edited) is passed over.
    int32_t CheckDuplicateOfProposal(int32_t type, int32_t fid, const HValue& value, SearchOperator op, int32_t id);

protected:
    ~HDBNotificationConditionList() override = default;
};

// Held by the process wiring for the life of the process.
struct HDBNotificationRegistrars {
    HObjectRegister<HDBNotificationCondition> condition;
    HObjectRegister<HDBNotificationConditionList> list;
};

// The trimmed name (kNameEmpty when nothing is left); kNotificationNameTaken when a condition
// of the list other than id has it.
void CheckConditionName(HDBNotificationConditionList* list, const char* text, int32_t id);

// The content root's "Notification" / "Conditions"; null when either is missing. The OrCreate
// forms make them ("Object" and the list class). The OfDatabase forms go through the library's
// content root in the request's mode.
HDBNotificationConditionList* GetNotificationConditions(HObject* inner);
HDBNotificationConditionList* GetOrCreateNotificationConditions(HObject* inner);
HDBNotificationConditionList* GetConditionsOfDatabase(int32_t library);
HDBNotificationConditionList* GetOrCreateConditionsOfDatabase(int32_t library);
// A condition's "Expr" code as an operator: the empty text is EQ, an unknown code CO.
SearchOperator NotificationOperatorOf(const char* code);
// Whether "Notification" exists and its "Exec" is not empty.
bool IsNotificationEnabled(HObject* inner);
