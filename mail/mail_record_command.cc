// "MailRecord": request arguments into a library's mail-import settings and their draft, the
// import run and the deletion of mails on the server.
#include "mail/mail_record_command.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "mail/mail_import_run.h"
#include "mail/mail_record_conf.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/system_users.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// Finds each called method by name in one table and takes its input from the request's arguments,
// with a draft key or an id often passed as a call argument. Settings move in steps: MakeDraft
// copies a library's settings into a fresh draft, later calls change that draft, and
// SetMailRecordConf or the Edit methods write to the library. Methods that talk to a mail server
// first read what they need, then let go of the stores, and fetch settings again if they still
// have something to write. References to a draft or a library's settings therefore must not be
// used across that point. Refused input leaves as an HServerException.
#define MAIL_RECORD_METHOD_ROWS(X)                          \
    X("ReceiveMail", ReceiveMailMethod)                     \
    X("SetServerConfToDraft", SetServerConfToDraftMethod)   \
    X("SetHeaderConfToDraft", SetHeaderConfToDraftMethod)   \
    X("SetContentConfToDraft", SetContentConfToDraftMethod) \
    X("SetAdmitConfToDraft", SetAdmitConfToDraftMethod)     \
    X("MakeDraft", MakeDraftMethod)                         \
    X("SetMailRecordConf", SetMailRecordConfMethod)         \
    X("EditServerConf", EditServerConfMethod)               \
    X("EditHeaderConf", EditHeaderConfMethod)               \
    X("EditAdmitConf", EditAdmitConfMethod)                 \
    X("GetCode", GetCodeMethod)                             \
    X("GetSMTPCode", GetSMTPCodeMethod)                     \
    X("AddAddress", AddAddressMethod)                       \
    X("AddUser", AddUserMethod)                             \
    X("RemoveAdmitted", RemoveAdmittedMethod)               \
    X("PreRemoveMail", PreRemoveMailMethod)                 \
    X("RemoveMail", RemoveMailMethod)                       \
    X("DeleteMailRecord", DeleteMailRecordMethod)

// Turns one entry of the list above into a table row of name and member pointer. MethodNames
// expands the same list into names alone, so an entry added there becomes callable and listed
// together.
#define MAIL_RECORD_ROW(name, fn) {name, &HDBMailRecordCommand::fn},

namespace {

// A call with fewer arguments reads the absent ones as the empty value instead of indexing past
// the end. For a draft key that matters: DraftConf takes empty as a request for a new draft.
const HValue& MailRecordArgument(HArgs& args, int32_t index) {
    return index < args.GetCount() ? args.GetAt(index) : HValue::Empty();
}

// Notes a field id of the forms as taken: 0 takes nothing, a second use of one is refused.
void MarkFieldInUse(std::vector<int32_t>& inUse, int32_t fid) {
    if (fid == 0) return;
    // Example: the ids 5, 0, 0, 7 leave {5, 7} in inUse; a further 5 throws and the list stays as
    // it was.
    if (std::find(inUse.begin(), inUse.end(), fid) != inUse.end())
        throw HServerException(HErrorCode::kMailFieldRepeated);
    inUse.push_back(fid);
}

using FieldSetter = void (HDBMailRecordConf::*)(int32_t);

// Sets a field id through its checked setter, then marks it as taken.
void SetFieldInUse(HDBMailRecordConf& target, FieldSetter setter, int32_t fid, std::vector<int32_t>& inUse) {
    (target.*setter)(fid);
    // Marking follows the setter, so an id the setter refuses is reported with the setter's own
    // error and never counts as taken.
    MarkFieldInUse(inUse, fid);
}

// The form's field ids of the named arguments into target, in the given order.
struct FormField {
    const char* name;
    FieldSetter setter;
};
// The caller owns inUse and can pass it on to further calls, which is how a repeat is found
// between separate groups of fields and not just within one group.
void SetFormFields(HCGIArgs& request, HDBMailRecordConf& target, std::initializer_list<FormField> fields,
                   std::vector<int32_t>& inUse) {
    for (const FormField& field : fields)
        SetFieldInUse(target, field.setter, ArgumentValue(request, field.name).AsInt(), inUse);
}

// The non-empty texts of a repeated request argument, in request order.
std::vector<std::string> NonEmptyTexts(HCGIArgs& request, const char* name) {
    std::vector<std::string> texts;
    // The name filter is part of the request's own state. The loop therefore copies all matching
    // texts out before the caller does anything else with the arguments.
    request.SetNameFilter(name);
    while (request.HasNextNamed()) {
        std::string text = ValueText(request.NextNamed().GetValue());
        if (!text.empty()) texts.push_back(std::move(text));
    }
    return texts;
}

// A positive id of a form: digits only and within a long, else kInputInvalid.
int32_t FormId(const std::string& text) {
    int64_t number = 0;
    // Parsing into 64 bits lets 2147483648 be refused as too large instead of wrapping to a
    // negative id. 0 gets through here, so a caller for which 0 is no valid id has to refuse it
    // itself, as AddUserMethod does.
    if (!ParseNonNegative(text, number) || number > INT32_MAX) throw HServerException(HErrorCode::kInputInvalid);
    return static_cast<int32_t>(number);
}

// The members of a stored list of the settings, in list order.
template <class T>
std::vector<T*> ListMembers(HContainerList* list) {
    // Positions are turned into ids first because members are fetched by id. A member of another
    // type is left out, so callers need no null check on the pointers they get.
    std::vector<T*> members;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (T* member = dynamic_cast<T*>(list->GetByID(static_cast<int32_t>(list->GetIDAt(i))))) members.push_back(member);
    return members;
}

// A request argument named by a format and a number.
void SetNumberedArgument(HCGIArgs& request, const char* format, int32_t n, const HValue& value) {
    char name[64];
    // The format must hold exactly one %d, for n. A name longer than 63 characters would be cut
    // off, so prefixes have to stay short.
    std::snprintf(name, sizeof name, format, n);
    SetArgumentValue(request, name, value);
}

HValue TextValueOf(const char* text) {
    HValue value;
    // A null pointer becomes the empty text, so callers can pass on what a getter returns without
    // testing it.
    value.SetString(text != nullptr ? text : "");
    return value;
}

HValue LongValueOf(int32_t number) {
    HValue value;
    value.SetLong(number);
    return value;
}

// The numbered arguments of one list of mails left on the server, then its count.
void ReportNotReceived(HCGIArgs& request, const std::vector<std::unique_ptr<HDBMailRecordNotReceived>>& list,
                       const char* prefix, const char* sizeName) {
    // Mails are numbered from 1. With the prefix "OverSize" the second mail fills OverSizeUID2,
    // OverSizeFrom2, OverSizeSubject2 and OverSizeDate2. The size has its own format because its
    // name does not follow one pattern: OverSize2 in one list, NotAdmittedSize2 in the other. The
    // count is written for an empty list too, as 0.
    const std::string base(prefix);
    int32_t n = 0;
    for (const auto& mail : list) {
        ++n;
        SetNumberedArgument(request, (base + "UID%d").c_str(), n, TextValueOf(mail->GetUID()));
        SetNumberedArgument(request, (base + "From%d").c_str(), n, TextValueOf(mail->GetFrom()));
        SetNumberedArgument(request, (base + "Subject%d").c_str(), n, TextValueOf(mail->GetSubject()));
        // A mail without a date that parses reports none, not the empty date's own text.
        HValue date;
        if (mail->GetDate().date.year != HDate::kNoYear) date.SetDateTime(mail->GetDate());
        SetNumberedArgument(request, (base + "Date%d").c_str(), n, date);
        SetNumberedArgument(request, sizeName, n, LongValueOf(static_cast<int32_t>(mail->GetSizeKB())));
    }
    SetArgumentValue(request, (base + "Count").c_str(), LongValueOf(n));
}

}  // namespace

const HValue& HDBMailRecordCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBMailRecordCommand> kRows[] = {MAIL_RECORD_METHOD_ROWS(MAIL_RECORD_ROW)};
    // A name outside the table goes on to the base class, so the methods HObject answers itself
    // stay reachable through this command.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

// The names sit in a static array, so the returned span stays valid after the call.
std::span<const char* const> HDBMailRecordCommand::MethodNames() {
    static constexpr const char* kNames[] = {MAIL_RECORD_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBMailRecordCommand::Library() { return ArgumentValue(System().GetRequest().GetArgs(), "DID").AsInt(); }

// Finds or makes the mail settings inside a draft. An empty key makes a new draft; any other key
// must belong to the request. Callers that need the draft again after letting go of the stores
// must ask for usedKey, since with an empty argument it is the only way to learn which draft was
// made.
HDBMailRecordConf& HDBMailRecordCommand::DraftConf(const HValue& keyValue, std::string* usedKey) {
    HDraftsArea& drafts = System().GetDrafts();
    std::string key = ValueText(keyValue);
    if (key.empty()) {
        DraftKey fresh(drafts.GetDraftContext(), nullptr);
        fresh.RememberForGuest();
        key = fresh.GetKeyText();
    } else if (!DraftKey(drafts.GetDraftContext(), key.c_str()).IsOwnedByRequest()) {
        // Another user's key, another guest session's, or one that names no draft at all.
        throw HServerException(HErrorCode::kObjectNotCreated);
    }
    HObject* draft = drafts.GetDraftObject(key.c_str());
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    if (usedKey != nullptr) *usedKey = key;
    // The settings are a child of the draft named "MailRecord", made on first use. If a child of
    // that name has another type, the cast gives null and the call is refused below.
    auto* conf =
        dynamic_cast<HDBMailRecordConfDraft*>(GetOrCreateChild(draft, "MailRecord", HDBMailRecordConfDraft::kClassTag));
    if (conf == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return *conf;
}

// Library without settings and library with incomplete ones end in the same error, so callers get
// a reference they can use without further tests.
HDBMailRecordConf& HDBMailRecordCommand::ValidConf(HObject* inner) {
    HDBMailRecordConf* conf = GetMailRecordConf(inner);
    if (conf == nullptr || !conf->IsValid()) throw HServerException(HErrorCode::kMailImportNotSet);
    return *conf;
}

// ---- The import and the mails left on the server

const HValue& HDBMailRecordCommand::ReceiveMailMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& request = system.GetRequest().GetArgs();
    const int32_t library = Library();
    // The library in the mode the run writes it in later; its settings are read, and it and the
    // main store are let go of before the mailbox is talked to.
    HDBMailRecordReceiver receiver(library, HMailFetchSettings::Of(ValidConf(WriteInner(library))));
    // The key only names this request's mail files.
    const std::string key = DraftKey(system.GetDrafts().GetDraftContext(), nullptr).GetKeyText();
    // The settings reference taken above ends its use here. From now on the run works with what
    // the receiver was given, and the library is reached again only through WriteReceivedMail.
    LetGoOfStoresForMail(library);
    receiver.Run(key.c_str());
    // The callback is handed the settings to write with instead of capturing the earlier ones. The
    // writer lives only inside it, so its moved-aside count has to be reported there, before the
    // writer is gone.
    const int32_t added = WriteReceivedMail(library, receiver, [&](HDBMailRecordConf& conf) {
        HDBMailRecordWriter writer(library, conf);
        const int32_t count = writer.Run();
        SetArgumentValue(request, "MovedAsideCount", LongValueOf(writer.GetMovedAsideCount()));
        return count;
    });

    // Both flags are set on each completed run: 1 when the limit was met, the empty value when
    // not. The page can test them without knowing whether an import reached its limit.
    SetArgumentValue(request, "OverMailCount", receiver.IsOverMailCount() ? LongValueOf(1) : HValue::Empty());
    SetArgumentValue(request, "OverTotalSize", receiver.IsOverTotalSize() ? LongValueOf(1) : HValue::Empty());
    ReportNotReceived(request, receiver.GetOverSizeList(), "OverSize", "OverSize%d");
    ReportNotReceived(request, receiver.GetNotAdmittedList(), "NotAdmitted", "NotAdmittedSize%d");
    // Unlike the two flags above, this argument is not set when nothing was deleted.
    if (receiver.GetDeletedNotAdmittedCount() > 0)
        SetArgumentValue(request, "DeletedNotAdmittedCount", LongValueOf(receiver.GetDeletedNotAdmittedCount()));
    return m_answer(added);
}

const HValue& HDBMailRecordCommand::PreRemoveMailMethod(HArgs&) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    // Only prepares the confirmation; no mail is deleted here. The texts are collected before the
    // loop adds arguments to the same request. Gaps close up in the numbering: "a", "", "b" become
    // RemoveUID1 = a and RemoveUID2 = b, and the answer is 2.
    const std::vector<std::string> uids = NonEmptyTexts(request, "RemoveUID");
    int32_t n = 0;
    for (const std::string& uid : uids) SetNumberedArgument(request, "RemoveUID%d", ++n, TextValueOf(uid.c_str()));
    return m_answer(n);
}

const HValue& HDBMailRecordCommand::RemoveMailMethod(HArgs&) {
    const std::vector<std::string> uids = NonEmptyTexts(System().GetRequest().GetArgs(), "RemoveUID");
    // With nothing selected the call ends before the library is opened, so it gives no error even
    // where no mail import is set up.
    if (uids.empty()) return HValue::Empty();
    const int32_t library = Library();
    // Opened for reading, unlike in ReceiveMailMethod, because nothing is written to the library
    // after the mailbox work.
    HDBMailRecordRemover remover(library, HMailFetchSettings::Of(ValidConf(ReadInner(library))));
    // The mailbox is talked to with no store held.
    LetGoOfStoresForMail(library);
    return m_answer(remover.Run(uids));
}

// ---- The draft

const HValue& HDBMailRecordCommand::MakeDraftMethod(HArgs&) {
    HDraftsArea& drafts = System().GetDrafts();
    // The library first: an id naming none makes no draft.
    HDBMailRecordConf* settings = GetMailRecordConf(ReadInner(Library()));
    // The key is made here, not left to DraftConf, because it is also the answer. It is remembered
    // for a guest before DraftConf sees it, since DraftConf checks any non-empty key for
    // ownership.
    DraftKey fresh(drafts.GetDraftContext(), nullptr);
    fresh.RememberForGuest();
    HValue key = TextValueOf(fresh.GetKeyText().c_str());
    HDBMailRecordConf& draft = DraftConf(key);
    // A library that has no mail settings yet starts from a reset draft instead of a copy.
    if (settings != nullptr)
        draft.CopyFrom(*settings);
    else
        draft.Reset();
    return m_answer(key);
}

HDBMailRecordCommand::ServerForm HDBMailRecordCommand::ReadServerForm() {
    HCGIArgs& request = System().GetRequest().GetArgs();
    ServerForm form;
    // The port is kept in two forms: the text is what gets stored, the number is what the
    // connection test uses. An empty port and a wrong one give different errors; "1" and "65535"
    // pass, "0" and "65536" do not.
    form.port = ValueText(ArgumentValue(request, "POP3port"));
    if (form.port.empty()) throw HServerException(HErrorCode::kNameEmpty);
    int64_t number = 0;
    if (!ParseNonNegative(form.port, number) || number < 1 || number > 65535)
        throw HServerException(HErrorCode::kInputInvalid);
    form.portNumber = static_cast<uint16_t>(number);
    form.server = ValueText(ArgumentValue(request, "POP3Server"));
    form.account = ValueText(ArgumentValue(request, "POP3Account"));
    form.apop = ArgumentValue(request, "APOP").AsInt() != 0;
    form.limitKB = ArgumentValue(request, "LimittedMailSize").AsInt();
    form.notDeleteServerMail = ArgumentValue(request, "NotDeleteServerMail").AsInt() != 0;
    // The form sends back the mask it was given: while the input still holds it, the stored
    // password stays.
    const std::string mask = ValueText(ArgumentValue(request, "code"));
    form.password = ValueText(ArgumentValue(request, "POP3Password"));
    // The test for an empty mask is needed because an empty input would otherwise equal it and
    // count as unchanged. As it is, an empty input without a mask means a new, empty password.
    form.keepsPassword = !mask.empty() && form.password == mask;
    return form;
}

void HDBMailRecordCommand::TestServerFormLettingGo(const ServerForm& form, const std::string& storedPassword) {
    // Any draft or library settings the caller still refers to are unusable after this line. That
    // is why the stored password comes in as a string of its own and the callers fetch their
    // target again before storing.
    LetGoOfStoresForMail(Library());
    const std::string& password = form.keepsPassword ? storedPassword : form.password;
    HDBMailRecordConf::TestConnectionTo(form.server.c_str(), form.account.c_str(), password.c_str(), form.portNumber,
                                        form.apop);
}

void HDBMailRecordCommand::StoreServerForm(HDBMailRecordConf& target, const ServerForm& form) {
    target.SetPOP3Server(form.server.c_str());
    target.SetPOP3Account(form.account.c_str());
    target.SetPOP3Port(form.port.c_str());
    target.SetAPOP(form.apop);
    target.SetLimittedMailSize(form.limitKB);
    target.SetNotDeleteServerMail(form.notDeleteServerMail);
    // When the password is kept, form.password holds the mask. Writing it would replace the real
    // password with the mask text.
    if (!form.keepsPassword) target.SetPOP3Password(form.password.c_str());
}

const HValue& HDBMailRecordCommand::SetServerConfToDraftMethod(HArgs& args) {
    std::string key;
    // The key really used is kept for the second DraftConf call. Passing the original argument
    // again would, if it is empty, make another draft and store the form there.
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0), &key);
    const ServerForm form = ReadServerForm();
    // Copied into a string while the draft is still held, and only when the form keeps the
    // password; otherwise the test uses the one typed in.
    const std::string stored = form.keepsPassword ? draft.GetPOP3Password() : "";
    TestServerFormLettingGo(form, stored);
    // The draft read above went with its store: taken again, in the order of stores.
    StoreServerForm(DraftConf(TextValueOf(key.c_str())), form);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::SetHeaderConfToDraftMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    // Each row becomes a stored object: the count is bounded before the draft changes.
    const int32_t count = ArgumentValue(request, "Count").AsInt();
    if (count < 0 || count > kMaxHeaderRows) throw HServerException(HErrorCode::kInputInvalid);
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    // One list covers the three fixed fields and the header rows together: a field chosen as
    // SubjectFID and again as HeaderFID1 is refused.
    std::vector<int32_t> inUse;
    SetFormFields(request, draft,
                  {{"FromFID", &HDBMailRecordConf::SetFromFieldID},
                   {"SubjectFID", &HDBMailRecordConf::SetSubjectFieldID},
                   {"DateFID", &HDBMailRecordConf::SetDateFieldID}},
                  inUse);
    // The rows sent replace the old ones as a whole; a count of 0 leaves the draft without header
    // rows.
    draft.ClearFieldHeaders();
    for (int32_t i = 1; i <= count; ++i) {
        char fidName[32], headerName[32];
        // Rows are numbered from 1. The longest name, "HeaderName" with a ten-digit number, needs
        // 21 bytes with its end, so 32 are enough.
        std::snprintf(fidName, sizeof fidName, "HeaderFID%d", i);
        std::snprintf(headerName, sizeof headerName, "HeaderName%d", i);
        const int32_t fid = ArgumentValue(request, fidName).AsInt();
        draft.AddFieldHeader(fid, ValueText(ArgumentValue(request, headerName)).c_str());
        MarkFieldInUse(inUse, fid);
    }
    return HValue::Empty();
}

// Shared by the draft step and EditHeaderConfMethod. It reads the ids from the request, whatever
// the target, and relies on the caller having already marked the fields used for sender, subject,
// date and headers.
void HDBMailRecordCommand::ApplyContentFields(HDBMailRecordConf& target, std::vector<int32_t>& inUse) {
    SetFormFields(System().GetRequest().GetArgs(), target,
                  {{"ContentFID", &HDBMailRecordConf::SetContentFieldID},
                   {"FileFID", &HDBMailRecordConf::SetFileFieldID},
                   {"SourceFID", &HDBMailRecordConf::SetMailSourceFieldID}},
                  inUse);
}

const HValue& HDBMailRecordCommand::SetContentConfToDraftMethod(HArgs& args) {
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    // The fields taken in the header step are marked first, since this form does not send them. If
    // the draft has its subject in field 4, a ContentFID of 4 is refused.
    std::vector<int32_t> inUse;
    MarkFieldInUse(inUse, draft.GetFromFieldID());
    MarkFieldInUse(inUse, draft.GetSubjectFieldID());
    MarkFieldInUse(inUse, draft.GetDateFieldID());
    for (HDBMailRecordFieldConf* mapping : ListMembers<HDBMailRecordFieldConf>(draft.GetFieldHeaders()))
        MarkFieldInUse(inUse, mapping->GetFieldId());
    ApplyContentFields(draft, inUse);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::SetAdmitConfToDraftMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    // Sets just the two switches. The list of admitted addresses and users is changed one call at
    // a time by AddAddress, AddUser and RemoveAdmitted.
    draft.SetReceiveAdmittedAddress(ArgumentValue(request, "ReceiveAdmittedAddress").AsInt() != 0);
    draft.SetDeleteServerMailNotAdmitted(ArgumentValue(request, "DeleteServerMailNotAdmitted").AsInt() != 0);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::AddAddressMethod(HArgs& args) {
    const std::string address = ValueText(MailRecordArgument(args, 1));
    // Tested before DraftConf, which would make a new draft for an empty key even though there is
    // nothing to add.
    if (address.empty()) return HValue::Empty();
    DraftConf(MailRecordArgument(args, 0)).AddAdmittedAddress(address.c_str());
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::AddUserMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    // Users are collected and checked first and added in a second pass, so one unknown id refuses
    // the whole selection and leaves the draft unchanged.
    std::vector<int32_t> users;
    for (const std::string& text : NonEmptyTexts(request, "AddUID")) {
        const int32_t uid = FormId(text);
        // FormId accepts 0, so it is refused here, with the same error as an id that names no
        // user.
        if (uid == 0 || HDBUserTable::FindUserById(uid) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        users.push_back(uid);
    }
    if (users.empty()) return HValue::Empty();
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    for (int32_t uid : users) draft.AddAdmittedUser(uid);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::RemoveAdmittedMethod(HArgs& args) {
    HCGIArgs& request = System().GetRequest().GetArgs();
    if (request.FindByName("RemoveAdmitted") == nullptr) return HValue::Empty();
    std::vector<int32_t> ids;
    for (const std::string& text : NonEmptyTexts(request, "RemoveAdmitted")) ids.push_back(FormId(text));
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    HDBMailRecordAdmittedList* admitted = draft.GetAdmitted();
    // Two passes on purpose: an id that is not in the list throws before the first removal, so the
    // list is either changed for the whole selection or not at all.
    for (int32_t id : ids)
        if (!admitted->ContainsID(id)) throw HServerException(HErrorCode::kObjectMissing);
    for (int32_t id : ids) draft.RemoveAdmitted(id);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::PasswordMaskOf(HArgs& args, const char* (HDBMailRecordConf::*password)()) {
    const HValue& key = MailRecordArgument(args, 0);
    // An empty key means the library's own settings, any other key a draft. The key is tested here
    // because DraftConf would answer an empty one with a new draft, not with the library.
    HDBMailRecordConf* conf = ValueText(key).empty() ? GetMailRecordConf(ReadInner(Library())) : &DraftConf(key);
    if (conf == nullptr) return HValue::Empty();
    // Only the mask leaves the server, not the password. ReadServerForm later compares it with the
    // input to see whether the password was left alone.
    return m_answer(PasswordMask((conf->*password)()));
}

const HValue& HDBMailRecordCommand::GetCodeMethod(HArgs& args) {
    return PasswordMaskOf(args, &HDBMailRecordConf::GetPOP3Password);
}

const HValue& HDBMailRecordCommand::GetSMTPCodeMethod(HArgs& args) {
    return PasswordMaskOf(args, &HDBMailRecordConf::GetSMTPPassword);
}

// ---- The library's settings

const HValue& HDBMailRecordCommand::SetMailRecordConfMethod(HArgs& args) {
    HDBSystem& system = System();
    const std::string key = ValueText(MailRecordArgument(args, 0));
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    // Replaces the library's settings as a whole, making them if there are none. The draft is
    // fetched before the library and removed only after the copy, because the copy reads from it.
    GetOrCreateMailRecordConf(Library())->CopyFrom(draft);
    system.GetDrafts().RemoveDraftObject(key.c_str());
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::EditServerConfMethod(HArgs&) {
    const int32_t library = Library();
    HObject* inner = ReadInner(library);
    const ServerForm form = ReadServerForm();
    std::string stored;
    // The library's settings are needed here only for a kept password, copied before the stores
    // are let go of. Where the library has no settings, the test runs with an empty password.
    if (HDBMailRecordConf* conf = form.keepsPassword ? GetMailRecordConf(inner) : nullptr)
        stored = conf->GetPOP3Password();
    TestServerFormLettingGo(form, stored);
    // The library for writing again, only now that the test passed.
    StoreServerForm(*GetOrCreateMailRecordConf(library), form);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::EditHeaderConfMethod(HArgs& args) {
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    HDBMailRecordConf& target = *GetOrCreateMailRecordConf(Library());
    std::vector<int32_t> inUse;
    // The ids come from the draft but go through the setters of the library's settings again, so
    // their checks also apply to the target. The list of taken fields starts empty and is built up
    // anew alongside.
    SetFieldInUse(target, &HDBMailRecordConf::SetFromFieldID, draft.GetFromFieldID(), inUse);
    SetFieldInUse(target, &HDBMailRecordConf::SetSubjectFieldID, draft.GetSubjectFieldID(), inUse);
    SetFieldInUse(target, &HDBMailRecordConf::SetDateFieldID, draft.GetDateFieldID(), inUse);
    // The old header rows go before the draft's are added; otherwise each save would append to
    // them.
    target.ClearFieldHeaders();
    for (HDBMailRecordFieldConf* mapping : ListMembers<HDBMailRecordFieldConf>(draft.GetFieldHeaders())) {
        const HString header(mapping->GetHeader());
        target.AddFieldHeader(mapping->GetFieldId(), header.GetText());
        MarkFieldInUse(inUse, mapping->GetFieldId());
    }
    // Runs last because the content fields come from this request, not from the draft, and must be
    // checked against the header fields marked above.
    ApplyContentFields(target, inUse);
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::EditAdmitConfMethod(HArgs& args) {
    HDBMailRecordConf& draft = DraftConf(MailRecordArgument(args, 0));
    HDBMailRecordConf& target = *GetOrCreateMailRecordConf(Library());
    target.SetReceiveAdmittedAddress(draft.IsReceiveAdmittedAddress());
    target.SetDeleteServerMailNotAdmitted(draft.IsDeleteServerMailNotAdmitted());
    // The library's list is rebuilt from the draft, so an entry removed in the draft disappears
    // here too.
    target.ClearAdmitted();
    // When this is false, user entries are left out and addresses are still copied: a draft with
    // one address and two users then leaves one entry in the library.
    const bool usersCount = draft.IsValidAdmittedUser();
    for (HDBMailRecordAdmitted* entry : ListMembers<HDBMailRecordAdmitted>(draft.GetAdmitted())) {
        if (!entry->IsUserEntry()) {
            const HString address(entry->GetAddress());
            target.AddAdmittedAddress(address.GetText());
        } else if (usersCount) {
            target.AddAdmittedUser(entry->GetUserId());
        }
    }
    return HValue::Empty();
}

const HValue& HDBMailRecordCommand::DeleteMailRecordMethod(HArgs& args) {
    System();
    // The library is the first call argument here, not the request's "DID" that the other methods
    // read through Library().
    RemoveMailRecordConf(MailRecordArgument(args, 0).AsInt());
    return HValue::Empty();
}
