// "Mail": request arguments into the mail-server settings, the notification conditions and
// their drafts, and the mail preview.
#include "mail/mail_command.h"

#include <string>
#include <vector>

#include "mail/mail_server_settings.h"
#include "mail/notification_conditions.h"
#include "mail/notification_preview.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

// Maps the method names of a request to handlers that store mail-server settings, edit a draft
// condition, change a library's stored conditions or render a preview. MakeDraft answers a key,
// and the methods that edit a draft take that key as their first argument and reach the draft
// through DraftCondition. Methods on stored conditions work on the library named by the request's
// "DID" and stamp its modification time once a change has gone through. Refusals travel as
// HServerException, and methods with nothing to report answer the empty value. The row list is
// expanded once into the dispatch table and once into the list of names, so one added row serves
// both.
#define MAIL_METHOD_ROWS(X)                                    \
    X("SetServer", SetServerMethod)                            \
    X("GetCode", GetCodeMethod)                                \
    X("GetSMTPCode", GetSMTPCodeMethod)                        \
    X("MakeDraft", MakeDraftMethod)                            \
    X("AddAddress", AddAddressMethod)                          \
    X("AddUser", AddUserMethod)                                \
    X("RemoveAddress", RemoveAddressMethod)                    \
    X("AddField", AddFieldMethod)                              \
    X("RemoveField", RemoveFieldMethod)                        \
    X("AddCondition", AddConditionMethod)                      \
    X("ModifyCondition", ModifyConditionMethod)                \
    X("DeleteCondition", DeleteConditionMethod)                \
    X("CheckConditionName", CheckConditionNameMethod)          \
    X("CheckDuplicateCondition", CheckDuplicateConditionMethod) \
    X("PreviewSubject", PreviewSubjectMethod)                  \
    X("PreviewMail", PreviewMailMethod)                        \
    X("PreviewEvent", PreviewEventMethod)                      \
    X("PreviewURL", PreviewURLMethod)                          \
    X("PreviewComment", PreviewCommentMethod)                  \
    X("SetNotificationEnabled", SetNotificationEnabledMethod)

#define MAIL_ROW(name, fn) {name, &HDBMailCommand::fn},

namespace {

// The object of an object value when it answers the kind; else null.
HObject* MailObjectOfKind(const HValue& value, int32_t kind) {
    // The static_cast below has no run-time check, so the value's type must be tested first; a
    // number or a text would otherwise be used as an object address. QueryKind then sorts out
    // objects of another kind.
    if (value.GetType() != kValuePointer) return nullptr;
    auto* object = static_cast<HObject*>(value.GetPointer());
    return object != nullptr && object->QueryKind(kind) != nullptr ? object : nullptr;
}

// Every value of the repeated argument, each a number (kInputInvalid before anything changes
// when one is not); an empty value names nothing.
std::vector<int32_t> NumbersOfArgument(HCGIArgs& request, const char* name) {
    std::vector<int32_t> numbers;
    for (const HValue& value : RepeatedArgument(request, name)) {
        const std::string text = ValueText(value);
        if (text.empty()) continue;
        int64_t number = 0;
        // The upper bound keeps the narrowing cast below exact: 2147483647 is accepted and
        // 2147483648 is refused.
        if (!ParseNonNegative(text, number) || number > INT32_MAX)
            throw HServerException(HErrorCode::kInputInvalid);
        numbers.push_back(static_cast<int32_t>(number));
    }
    return numbers;
}

// The mask of a password kept in the DB root's "MailServer".
const char* StoredPasswordMask(const char* key) {
    HObject* settings = GetChildOfClass(GetDBRoot(), "MailServer", "Object");
    const HValue* stored = settings != nullptr ? &settings->GetProperty(key) : nullptr;
    // A missing settings object and an empty property both reach PasswordMask as null, so "no
    // password stored" has a single form there.
    return PasswordMask(stored != nullptr && !stored->IsEmpty() ? stored->AsString() : nullptr);
}

}  // namespace

// Looks the name up in the static row table and calls the member function found there. A name
// without a row goes on to HObject::Call, so the base class's own methods stay reachable.
const HValue& HDBMailCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBMailCommand> kRows[] = {MAIL_METHOD_ROWS(MAIL_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

// The span points into a static array and therefore stays valid after the return.
std::span<const char* const> HDBMailCommand::MethodNames() {
    static constexpr const char* kNames[] = {MAIL_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBMailCommand::Library() { return ArgumentValue(System().GetRequest().GetArgs(), "DID").AsInt(); }

// ---- Server settings

const HValue& HDBMailCommand::SetServerMethod(HArgs&) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    auto text = [&](const char* name) { return ValueText(ArgumentValue(request, name)); };
    auto number = [&](const char* name) { return ArgumentValue(request, name).AsInt(); };
    // Exactly one of the four branches runs. An empty "SMTP" is tested first and clears the
    // settings whatever authentication or POP arguments came along. The switches "SMTPAuth" and
    // "POPBeforeSMTP" are tested for being empty, not for a particular value.
    if (text("SMTP").empty()) {
        ClearMailServerSettings();
    } else if (!text("SMTPAuth").empty()) {
        // Authentication wins over POP before SMTP when a form sends both.
        SaveSmtpAuthSettings(text("Address"), text("SMTP"), text("SMTPPORT"), number("SMTPType"), text("SMTPCode"),
                             text("SMTPAccount"), text("SMTPPassword"));
    } else if (!text("POPBeforeSMTP").empty()) {
        SavePopBeforeSmtpSettings(text("Address"), text("SMTP"), text("SMTPPORT"), number("WaitingTimeBeforeSMTP"),
                                  text("POP3"), text("POP3port"), number("APOP"), text("Code"), text("Account"),
                                  text("Password"));
    } else {
        SaveSmtpSettings(text("Address"), text("SMTP"), text("SMTPPORT"));
    }
    // Independent of the branch taken above: a form that clears the server can still set the
    // notification URL. "NotifyURL" is only the switch; the text stored comes from
    // "NotifyURLString".
    if (text("NotifyURL").empty())
        ClearMailNotifyURL();
    else
        SetMailNotifyURL(text("NotifyURLString"));
    return HValue::Empty();
}

const HValue& HDBMailCommand::GetCodeMethod(HArgs&) {
    System();
    return m_answer(StoredPasswordMask("_Password"));
}

const HValue& HDBMailCommand::GetSMTPCodeMethod(HArgs&) {
    System();
    return m_answer(StoredPasswordMask("_SMTPPassword"));
}

// ---- The draft condition

HDBNotificationCondition& HDBMailCommand::DraftCondition(const HValue& keyValue, HErrorCode missingCode) {
    // Finds the draft of the key and the condition in its "Cond" child, which is created when the
    // draft has none yet. An empty key, a key the request does not own and a draft that is not
    // found all end in the caller's missingCode, so the caller chooses the error and never
    // receives null.
    HDBSystem& system = System();
    const std::string key = ValueText(keyValue);
    HObject* draft = nullptr;
    // Another user's or another guest session's key reaches nothing.
    if (!key.empty() && DraftKey(system.GetDrafts().GetDraftContext(), key.c_str()).IsOwnedByRequest())
        draft = system.GetDrafts().GetDraftObject(key.c_str());
    if (draft == nullptr) throw HServerException(missingCode);
    // The child may already exist, so its class is checked rather than assumed; a "Cond" of
    // another class is refused like a missing draft.
    auto* condition =
        dynamic_cast<HDBNotificationCondition*>(GetOrCreateChild(draft, "Cond", HDBNotificationCondition::kClassTag));
    if (condition == nullptr) throw HServerException(missingCode);
    return *condition;
}

// Fills a draft condition from the form, under the key in the first argument or under a new one.
// The second argument is a flag handed to the form reader. The key is answered in both cases, for
// use in the later calls that edit the draft.
const HValue& HDBMailCommand::MakeDraftMethod(HArgs& args) {
    HDBSystem& system = System();
    std::string key = ValueText(args.GetAt(0));
    if (key.empty()) {
        DraftKey fresh(system.GetDrafts().GetDraftContext(), nullptr);
        // This has to come before DraftCondition, which refuses a key that the request does not
        // own.
        fresh.RememberForGuest();
        key = fresh.GetKeyText();
    }
    HValue keyValue;
    keyValue.SetString(key.c_str());
    // A failure here is reported as kObjectNotCreated, while the methods that expect an existing
    // draft report kObjectMissing.
    HDBNotificationCondition& condition = DraftCondition(keyValue, HErrorCode::kObjectNotCreated);
    condition.SetDraft(true);
    HDBTolvaNotificationCGIParameter reader(system, args.GetAt(1).AsInt() != 0);
    condition.SetFromForm(reader);
    return m_answer(key.c_str());
}

const HValue& HDBMailCommand::AddAddressMethod(HArgs& args) {
    const HValue& address = args.GetAt(1);
    if (ValueText(address).empty()) return HValue::Empty();
    // RemoveAddress reads an all-digit value as a user id, so an address such as "12" could be
    // added but not taken out again by that method.
    if (IsDigitString(address)) throw HServerException(HErrorCode::kNotificationAddressDigits);
    DraftCondition(args.GetAt(0), HErrorCode::kObjectMissing).AddAddress(ValueText(address).c_str());
    return HValue::Empty();
}

const HValue& HDBMailCommand::AddUserMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    if (request.FindByName("AddUID") == nullptr) return HValue::Empty();
    // The numbers are parsed before the draft is touched: with the values 5 and x the call is
    // refused and user 5 is not added either.
    const std::vector<int32_t> users = NumbersOfArgument(request, "AddUID");
    HDBNotificationCondition& condition = DraftCondition(args.GetAt(0), HErrorCode::kObjectMissing);
    for (int32_t uid : users) condition.AddUserId(uid);
    return HValue::Empty();
}

const HValue& HDBMailCommand::RemoveAddressMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    if (request.FindByName("RemoveAddress") == nullptr) return HValue::Empty();
    const std::vector<HValue> values = RepeatedArgument(request, "RemoveAddress");
    HDBNotificationCondition& condition = DraftCondition(args.GetAt(0), HErrorCode::kObjectMissing);
    for (const HValue& value : values) {
        // One argument name carries both kinds of recipient: "12" removes user id 12, while a
        // value that is not all digits is removed as an address.
        if (IsDigitString(value))
            condition.RemoveUserId(value.AsInt());
        else
            condition.RemoveAddress(ValueText(value).c_str());
    }
    return HValue::Empty();
}

const HValue& HDBMailCommand::AddFieldMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    if (request.FindByName("AFID") == nullptr) return HValue::Empty();
    const std::vector<int32_t> fields = NumbersOfArgument(request, "AFID");
    // This is a reference to the condition's own list, so the additions below change the draft
    // directly and need no step to write them back.
    HVector& listed = DraftCondition(args.GetAt(0), HErrorCode::kObjectMissing).GetFieldIds();
    for (int32_t fid : fields) {
        HValue value;
        value.SetLong(fid);
        // Keeps each id from being added twice, also within one request: a list holding 3 that is
        // sent 3, 7 and 7 ends as 3, 7.
        if (!listed.Contains(value)) listed.Add(value);
    }
    return HValue::Empty();
}

const HValue& HDBMailCommand::RemoveFieldMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    if (request.FindByName("RFID") == nullptr) return HValue::Empty();
    const std::vector<HValue> values = RepeatedArgument(request, "RFID");
    HVector& listed = DraftCondition(args.GetAt(0), HErrorCode::kObjectMissing).GetFieldIds();
    for (const HValue& value : values) {
        // AddField stores the ids as longs, so the request value is turned into a long before it
        // is matched against the list.
        HValue fid;
        fid.SetLong(value.AsInt());
        listed.Remove(fid);
    }
    return HValue::Empty();
}

// ---- Stored conditions

HDBNotificationConditionList& HDBMailCommand::ExistingConditions() {
    System();
    // Unlike AddCondition, this does not create a list: modifying or deleting needs a condition
    // that is already there, and a library without a list is refused.
    HDBNotificationConditionList* list = GetNotificationConditions(WriteInner(Library()));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return *list;
}

const HValue& HDBMailCommand::AddConditionMethod(HArgs&) {
    HDBSystem& system = System();
    const int32_t library = Library();
    // The library in the request's mode from the first look on: it is what the new condition joins.
    HObject* inner = WriteInner(library);
    HDBNotificationConditionList* list = GetNotificationConditions(inner);
    if (list == nullptr) list = GetOrCreateNotificationConditions(inner);
    HDBTolvaNotificationCGIParameter reader(system, false);
    // Checked before AddNew, so a refused name adds no condition. The 0 stands where
    // ModifyCondition passes the id of an existing condition, since the new one has no id yet.
    CheckConditionName(list, reader.GetName().GetText(), 0);
    HDBNotificationCondition* condition = list->AddNew();
    condition->SetFromForm(reader);
    const int32_t id = static_cast<int32_t>(condition->GetID());
    // CheckDuplicate is given only an id, so the condition must already be in the list and hold
    // its form values when this runs.
    list->CheckDuplicate(id);
    StampMTime(inner);
    return m_answer(id);
}

const HValue& HDBMailCommand::ModifyConditionMethod(HArgs& args) {
    HDBNotificationConditionList& list = ExistingConditions();
    const int32_t id = args.GetAt(0).AsInt();
    HDBNotificationCondition* condition = list.GetCondition(id);
    if (condition == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBTolvaNotificationCGIParameter reader(System(), false);
    // The form is read and its name checked before SetFromForm, so a refused name leaves the
    // stored condition as it was.
    CheckConditionName(&list, reader.GetName().GetText(), id);
    condition->SetFromForm(reader);
    list.CheckDuplicate(id);
    StampMTime(WriteInner(Library()));
    return HValue::Empty();
}

const HValue& HDBMailCommand::DeleteConditionMethod(HArgs& args) {
    HDBNotificationConditionList& list = ExistingConditions();
    const int32_t id = args.GetAt(0).AsInt();
    // An id that names no condition of the list removes nothing and says so.
    if (list.GetCondition(id) == nullptr || !list.RemoveByID(id)) throw HServerException(HErrorCode::kObjectMissing);
    // Reached only after a condition was really removed; a refused id leaves the time stamp alone.
    StampMTime(WriteInner(Library()));
    return HValue::Empty();
}

const HValue& HDBMailCommand::SetNotificationEnabledMethod(HArgs& args) {
    System();
    HObject* inner = WriteInner(Library());
    const bool on = args.GetAt(0).AsInt() != 0;
    HObject* notification = inner->GetObject("Notification");
    // Off needs no settings object: without one the library sends nothing already.
    if (notification == nullptr && !on) return HValue::Empty();
    if (notification == nullptr) notification = GetOrCreateChild(inner, "Notification", "Object");
    // The off state is the absence of "Exec", not a stored 0, and the settings object itself
    // stays. The stamp below is set even when the state was already the wanted one; only the early
    // return above skips it.
    if (on)
        notification->SetProperty("Exec", 1);
    else
        notification->RemoveProperty("Exec");
    StampMTime(inner);
    return HValue::Empty();
}

// Takes the name and the id of the condition it is meant for. The result of the check is not read,
// so a refusal can reach the caller only as an exception.
const HValue& HDBMailCommand::CheckConditionNameMethod(HArgs& args) {
    System();
    CheckConditionName(GetOrCreateConditionsOfDatabase(Library()), ValueText(args.GetAt(0)).c_str(),
                       args.GetAt(1).AsInt());
    return HValue::Empty();
}

const HValue& HDBMailCommand::CheckDuplicateConditionMethod(HArgs& args) {
    HDBSystem& system = System();
    // The library in the request's mode: a read-only open here would leave it unwritable for an
    // "AddCondition" later in the same request.
    HDBNotificationConditionList* list = GetNotificationConditions(WriteInner(Library()));
    // Without a list there is no stored condition the proposal could repeat.
    if (list == nullptr) return HValue::Empty();
    HDBTolvaNotificationCGIParameter reader(system, false);
    // The proposal is compared by its parts straight from the form, so nothing is added to the
    // list, whereas AddCondition and ModifyCondition check a condition already stored there.
    list->CheckDuplicateOfProposal(reader.GetType(), reader.GetFID(), reader.GetValue(),
                                   NotificationOperatorOf(reader.GetExpr().GetText()), args.GetAt(0).AsInt());
    return HValue::Empty();
}

// ---- Previews

const HValue& HDBMailCommand::PreviewSubjectMethod(HArgs&) {
    HDBTolvaNotificationCGIParameter reader(System(), false);
    // The subject is made without a record, which is why this preview reads no method arguments.
    HDBPreviewMailWriter writer(reader, nullptr);
    HString out;
    return m_answer(writer.MakeSubject(out).GetText());
}

// Shared body of the previews that need a record; part is the HDBPreviewMailWriter member function
// that produces the wanted text. The first argument must hold a record object. The second may hold
// a vector, and anything else there reaches the reader as null.
template <class Part>
const HValue& HDBMailCommand::Preview(HArgs& args, Part part) {
    HObject* record = MailObjectOfKind(args.GetAt(0), kKindRecord);
    if (record == nullptr) return HValue::Empty();
    HDBTolvaNotificationMailPreviewParameter reader(System(), MailObjectOfKind(args.GetAt(1), kKindVector));
    HDBPreviewMailWriter writer(reader, record);
    HString out;
    return m_answer((writer.*part)(out).GetText());
}

// Without a record, this method and the three below answer the empty value instead of throwing.
const HValue& HDBMailCommand::PreviewMailMethod(HArgs& args) { return Preview(args, &HDBPreviewMailWriter::MakeBody); }

const HValue& HDBMailCommand::PreviewEventMethod(HArgs& args) {
    return Preview(args, &HDBPreviewMailWriter::GetEventText);
}

const HValue& HDBMailCommand::PreviewURLMethod(HArgs& args) { return Preview(args, &HDBPreviewMailWriter::GetURLText); }

const HValue& HDBMailCommand::PreviewCommentMethod(HArgs& args) {
    return Preview(args, &HDBPreviewMailWriter::GetCommentText);
}
