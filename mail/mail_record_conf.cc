// The mail-to-record settings of a library and their draft: checked field ids, header mappings,
// admitted senders, kept UIDs and the log-in test of the mailbox.
#include "mail/mail_record_conf.h"

#include <cstring>
#include <string>
#include <vector>

#include "mail/pop3_client.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/system_users.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "server/request.h"
#include "server/system.h"
#include "tktools/cfx.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {
// These texts are the names under which the three lists are stored as children, so lists already
// saved are found only while the texts stay as they are. HeaderRowsOf spells the first one out
// again, so a change must reach it too.
constexpr const char* kFieldHeadersName = "FieldHeaders";
constexpr const char* kAdmittedName = "Admitted";
constexpr const char* kKeptUIDsName = "NotDeletedMailUIDs";
// Fills the second type slot of CheckedFieldId for setters that accept one type. It works as long
// as no FieldType has this value.
constexpr int32_t kNoSecondType = -2;

int32_t TypeCode(FieldType type) { return static_cast<int32_t>(type); }

// The member objects of a stored list in list order.
template <class T>
std::vector<T*> MembersOf(HContainerList* list) {
    // The result is a snapshot, so a caller may append to the list or remove from it without
    // upsetting its own loop. A null list gives no members, which lets callers pass on a failed
    // lookup unchecked, and members of another class are passed over silently. The pointers are
    // borrowed from the list.
    std::vector<T*> members;
    if (list == nullptr) return members;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (T* member = dynamic_cast<T*>(list->GetByID(static_cast<int32_t>(list->GetIDAt(i)))))
            members.push_back(member);
    return members;
}

// The text trimmed of blanks at both ends; empty for null.
HString TrimmedText(const char* text) {
    HString trimmed(text != nullptr ? text : "");
    TrimBlanks(trimmed);
    return trimmed;
}

// A new member of the list's class T appended to it (502 when it cannot be made).
template <class T>
T* AppendMember(HContainerList* list) {
    // The cast gives null both when nothing was made and when the object is of another class.
    // AddTail then does not run, and callers can use the result without a check.
    auto* member = dynamic_cast<T*>(CreateObjectOfClass(T::kClassTag, list));
    if (member == nullptr || !list->AddTail(member)) throw HServerException(HErrorCode::kObjectNotCreated);
    return member;
}

// Byte-wise order of two texts, as the kept-UID list is sorted.
int CompareBytes(const char* a, const char* b) {
    // The comparison ignores locale and letter case. FindKeptUID searches and places entries by
    // this order, so a list saved under one order could not be searched reliably under another.
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}
}  // namespace

// ---- The list members ----

const char* HDBMailRecordFieldConf::GetHeader() {
    const char* header = HTarget::GetProperty("Header").AsString();
    return header != nullptr ? header : "";
}

const char* HDBMailRecordAdmitted::GetAddress() {
    const char* text = HTarget::GetProperty("Address").AsString();
    return text != nullptr ? text : "";
}

void HDBMailRecordAdmittedList::RemoveUserEntries() {
    std::vector<int32_t> ids;
    // Ids are kept instead of pointers, so the second loop does not touch an entry object after a
    // removal.
    for (HDBMailRecordAdmitted* entry : MembersOf<HDBMailRecordAdmitted>(this))
        if (entry->IsUserEntry()) ids.push_back(static_cast<int32_t>(entry->GetID()));
    for (int32_t id : ids) RemoveByID(id);
}

// ---- Reading ----

const HValue& HDBMailRecordConf::GetProperty(const char* name) {
    // These two names are worked out on request, so a stored property of the same name would be
    // hidden behind them. The class's own getters read through HTarget::GetProperty and bypass
    // this method.
    if (IsName(name, "NoField")) return m_answer.TrueOrEmpty(HasNoField());
    if (IsName(name, "IsValidAdmittedUser")) return m_answer.TrueOrEmpty(IsValidAdmittedUser());
    return HTarget::GetProperty(name);
}

const char* HDBMailRecordConf::Text(const char* name) {
    const char* text = HTarget::GetProperty(name).AsString();
    return text != nullptr ? text : "";
}

uint16_t HDBMailRecordConf::GetPOP3PortNumber() {
    // The cast keeps the low 16 bits: a stored "70000" connects to port 4464, while "65536"
    // becomes 0 and so falls back to 110.
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(HTarget::GetProperty("POP3Port").AsInt()));
    return port != 0 ? port : kDefaultPop3Port;
}

// The field checks and HasNoField ask this virtual method for the library, which is how the same
// code serves the draft, whose override finds its library through the request.
HObject* HDBMailRecordConf::GetInner() { return GetOwningInner(this); }

bool HDBMailRecordConf::HasNoField() {
    // An id whose field has since been deleted counts like no id at all. If "FromFieldID" is 12,
    // field 12 is gone and nothing else is mapped, the answer is true.
    HObject* inner = GetInner();
    auto exists = [inner](int32_t fid) { return fid != 0 && GetFieldById(inner, fid) != nullptr; };
    for (int32_t fid : {GetFromFieldID(), GetSubjectFieldID(), GetDateFieldID(), GetContentFieldID(),
                        GetFileFieldID(), GetMailSourceFieldID()})
        if (exists(fid)) return false;
    // Looked up with GetChildOfClass because GetFieldHeaders would make a missing list, and a mere
    // question must not change the store.
    HDBMailRecordFieldConfList* headers = dynamic_cast<HDBMailRecordFieldConfList*>(
        GetChildOfClass(this, kFieldHeadersName, HDBMailRecordFieldConfList::kClassTag));
    for (HDBMailRecordFieldConf* mapping : MembersOf<HDBMailRecordFieldConf>(headers))
        if (exists(mapping->GetFieldId())) return false;
    return true;
}

// ---- Checked field ids ----

void HDBMailRecordConf::CheckedFieldId(const char* name, int32_t fid, int32_t allowed1, int32_t allowed2,
                                       int32_t error) {
    // Zero means "not mapped" and is stored as the absence of the property, which the getters read
    // back as 0. This path needs no library, so clearing a field id works even when its field no
    // longer exists.
    if (fid == 0) {
        HTarget::RemoveProperty(name);
        return;
    }
    // Both checks come before the write, so a refused id leaves the earlier one in place.
    // Existence is tested first: a deleted field raises kObjectMissing whichever setter was
    // called, and only an existing field of the wrong type raises the setter's own code.
    HDBField* field = GetFieldById(GetInner(), fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    int32_t type = TypeCode(field->GetType());
    if (type != allowed1 && type != allowed2) throw HServerException(error);
    HTarget::SetProperty(name, fid);
}

void HDBMailRecordConf::SetFromFieldID(int32_t fid) {
    CheckedFieldId("FromFieldID", fid, TypeCode(FieldType::kString), kNoSecondType,
                   ToInt(HErrorCode::kMailFromFieldType));
}

void HDBMailRecordConf::SetSubjectFieldID(int32_t fid) {
    CheckedFieldId("SubjectFieldID", fid, TypeCode(FieldType::kString), kNoSecondType,
                   ToInt(HErrorCode::kMailSubjectFieldType));
}

void HDBMailRecordConf::SetDateFieldID(int32_t fid) {
    // The one setter that uses both type slots: a date may go into a String field as well as a
    // DateTime field.
    CheckedFieldId("DateFieldID", fid, TypeCode(FieldType::kString), TypeCode(FieldType::kDateTime),
                   ToInt(HErrorCode::kMailDateFieldType));
}

void HDBMailRecordConf::SetContentFieldID(int32_t fid) {
    CheckedFieldId("ContentFieldID", fid, TypeCode(FieldType::kText), kNoSecondType,
                   ToInt(HErrorCode::kMailContentFieldType));
}

void HDBMailRecordConf::SetFileFieldID(int32_t fid) {
    CheckedFieldId("FileFieldID", fid, TypeCode(FieldType::kFile), kNoSecondType,
                   ToInt(HErrorCode::kMailFileFieldType));
}

void HDBMailRecordConf::SetMailSourceFieldID(int32_t fid) {
    CheckedFieldId("MailSourceFieldID", fid, TypeCode(FieldType::kFile), kNoSecondType,
                   ToInt(HErrorCode::kMailSourceFieldType));
}

// ---- Header mappings ----

HDBMailRecordFieldConfList* HDBMailRecordConf::GetFieldHeaders() {
    // This makes the list when it is missing, so the store must be open for writing; readers use
    // GetChildOfClass instead. A child of another class fails the cast and raises kObjectMissing,
    // so callers use the result unchecked.
    auto* list = dynamic_cast<HDBMailRecordFieldConfList*>(
        GetOrCreateChild(this, kFieldHeadersName, HDBMailRecordFieldConfList::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

// Stores the row without any check. The two versions of AddFieldHeader put their own conditions in
// front of it, because the draft must be able to hold rows that the settings refuse.
void HDBMailRecordConf::AppendFieldHeader(int32_t fid, const char* header) {
    HDBMailRecordFieldConf* mapping = AppendMember<HDBMailRecordFieldConf>(GetFieldHeaders());
    mapping->SetProperty("FID", fid);
    mapping->SetProperty("Header", header != nullptr ? header : "");
}

namespace {
// 501 for a missing field, 13684 for one that takes no header text.
void CheckHeaderField(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    FieldType type = field->GetType();
    if (type != FieldType::kString && type != FieldType::kText)
        throw HServerException(HErrorCode::kMailHeaderFieldType);
}
}  // namespace

void HDBMailRecordConf::AddFieldHeader(int32_t fid, const char* header) {
    // Incomplete rows are skipped before the field is looked up, so they raise nothing. This is
    // how half-filled draft rows vanish on saving: {0, "To"} and {12, ""} are dropped, while {12,
    // "To"} goes on to the check.
    if (fid == 0 || header == nullptr || *header == '\0') return;
    CheckHeaderField(GetInner(), fid);
    AppendFieldHeader(fid, header);
}

void HDBMailRecordConf::ClearFieldHeaders() { GetFieldHeaders()->RemoveAll(); }

// Null means that the field has no mapping, while an empty text means a mapping without a header,
// which a draft may hold. With several mappings of one field, the first in insertion order
// answers.
const char* HDBMailRecordConf::GetHeaderOfField(int32_t fid) {
    auto* list = dynamic_cast<HDBMailRecordFieldConfList*>(
        GetChildOfClass(this, kFieldHeadersName, HDBMailRecordFieldConfList::kClassTag));
    for (HDBMailRecordFieldConf* mapping : MembersOf<HDBMailRecordFieldConf>(list))
        if (mapping->GetFieldId() == fid) return mapping->GetHeader();
    return nullptr;
}

// ---- Admitted senders ----

HDBMailRecordAdmittedList* HDBMailRecordConf::GetAdmitted() {
    auto* list = dynamic_cast<HDBMailRecordAdmittedList*>(
        GetOrCreateChild(this, kAdmittedName, HDBMailRecordAdmittedList::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

bool HDBMailRecordConf::IsValidAdmittedUser() {
    // The answer is kept for the life of the object, so a change of "MTime" has no effect on it
    // until StampAdmitted resets the member to -1.
    if (m_validAdmittedUser < 0) m_validAdmittedUser = IsCurrentSinceConnect(this) != 0 ? 1 : 0;
    return m_validAdmittedUser != 0;
}

void HDBMailRecordConf::StampAdmitted() {
    StampMTime(this);
    // Entries written from now on are current again: a kept "no" would drop them at the next change.
    m_validAdmittedUser = -1;
}

// Must run before StampAdmitted in every change. The stamp makes "MTime" new, so outdated user
// entries still in the list at that moment would count again.
HDBMailRecordAdmittedList* HDBMailRecordConf::AdmittedForChange() {
    HDBMailRecordAdmittedList* list = GetAdmitted();
    if (!IsValidAdmittedUser()) list->RemoveUserEntries();
    return list;
}

// The whole address must match, unlike the substring rule for address entries. An empty "Mail" is
// refused first, so it cannot match an empty address.
bool HDBMailRecordConf::UserMailAdmits(const char* userMail, const char* address) {
    return userMail != nullptr && address != nullptr && *userMail != '\0' && StrCompareNoCase(userMail, address) == 0;
}

bool HDBMailRecordConf::AddressEntryAdmits(const char* entry, const char* address) {
    // A substring match, so that an entry of a domain admits its every address; letter case is
    // ignored because the import hands the sender over in lower case.
    return entry != nullptr && address != nullptr && StrFindNoCase(address, entry) >= 0;
}

// The texts are handed out as copies, so they can be matched later without the settings object.
// They are appended to the vectors, which are not cleared here.
void HDBMailRecordConf::CollectAdmitted(std::vector<std::string>& userMails, std::vector<std::string>& addresses) {
    auto* list = dynamic_cast<HDBMailRecordAdmittedList*>(
        GetChildOfClass(this, kAdmittedName, HDBMailRecordAdmittedList::kClassTag));
    for (HDBMailRecordAdmitted* entry : MembersOf<HDBMailRecordAdmitted>(list)) {
        if (entry->IsUserEntry()) {
            // Outdated user entries are passed over here but stay in the list; the next change
            // removes them through AdmittedForChange. Entries whose user no longer exists are
            // passed over as well.
            if (!IsValidAdmittedUser()) continue;
            HObject* user = HDBUserTable::FindUserById(entry->GetUserId());
            if (user == nullptr) continue;
            HString mail(user->GetProperty("Mail").AsString());
            if (!mail.IsEmpty()) userMails.emplace_back(mail.GetText());
        } else {
            addresses.emplace_back(entry->GetAddress());
        }
    }
}

// Applies the same two matchers that are public as static methods, so a caller working on the
// collected texts gets the same answer. A null address is not admitted.
bool HDBMailRecordConf::IsAdmitted(const char* address) {
    if (address == nullptr) return false;
    std::vector<std::string> userMails, addresses;
    CollectAdmitted(userMails, addresses);
    for (const std::string& mail : userMails)
        if (UserMailAdmits(mail.c_str(), address)) return true;
    for (const std::string& entry : addresses)
        if (AddressEntryAdmits(entry.c_str(), address)) return true;
    return false;
}

void HDBMailRecordConf::AddAdmittedAddress(const char* text) {
    // A blank text returns before the list is touched, so it neither drops outdated user entries
    // nor stamps "MTime".
    HString address = TrimmedText(text);
    if (address.IsEmpty()) return;
    HDBMailRecordAdmittedList* list = AdmittedForChange();
    bool held = false;
    for (HDBMailRecordAdmitted* entry : MembersOf<HDBMailRecordAdmitted>(list))
        if (!entry->IsUserEntry() && StrCompareNoCase(entry->GetAddress(), address.GetText()) == 0) held = true;
    if (!held) AppendMember<HDBMailRecordAdmitted>(list)->SetProperty("Address", address.GetText());
    StampAdmitted();
}

void HDBMailRecordConf::AddAdmittedUser(int32_t userId) {
    // A user without a mail address is turned away because such an entry could not admit a sender.
    // As with a blank address, this return comes before any change or stamp.
    HObject* user = userId != 0 ? HDBUserTable::FindUserById(userId) : nullptr;
    if (user == nullptr || TrimmedText(user->GetProperty("Mail").AsString()).IsEmpty()) return;
    HDBMailRecordAdmittedList* list = AdmittedForChange();
    bool held = false;
    // No test for the entry kind is needed: address entries report user id 0, and userId is not 0
    // at this point.
    for (HDBMailRecordAdmitted* entry : MembersOf<HDBMailRecordAdmitted>(list))
        if (entry->GetUserId() == userId) held = true;
    if (!held) AppendMember<HDBMailRecordAdmitted>(list)->SetProperty("UID", userId);
    StampAdmitted();
}

void HDBMailRecordConf::RemoveAdmitted(int32_t objectId) {
    // This step may already have dropped the entry in question if it was an outdated user entry;
    // RemoveByID then finds nothing to remove, and the stamp is still set.
    HDBMailRecordAdmittedList* list = AdmittedForChange();
    list->RemoveByID(objectId);
    StampAdmitted();
}

void HDBMailRecordConf::ClearAdmitted() {
    // AdmittedForChange is not needed here, since RemoveAll takes the user entries along with the
    // rest.
    GetAdmitted()->RemoveAll();
    StampAdmitted();
}

// ---- Kept UIDs ----

HVector* HDBMailRecordConf::GetKeptUIDs() {
    HVector* list = AsVector(GetOrCreateChild(this, kKeptUIDsName, "Items"));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

// A binary search that needs the list sorted by CompareBytes. When uid is missing, the result is
// its insertion index, from 0 to the count. Example: in "a1", "b2", "d4" the uid "c3" meets "b2"
// first (low becomes 2), then "d4" (high becomes 2), and the answer is 2 with found false.
int32_t HDBMailRecordConf::FindKeptUID(HVector& list, const char* uid, bool& found) {
    int32_t low = 0;
    int32_t high = list.GetCount();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int order = CompareBytes(list.GetAt(middle).AsString(), uid);
        if (order == 0) {
            found = true;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    found = false;
    return low;
}

bool HDBMailRecordConf::IsKeptUID(const char* uid) {
    // A missing list means that no UID is kept; it is not made here, so the question leaves the
    // store unchanged.
    HVector* list = AsVector(GetChildOfClass(this, kKeptUIDsName, "Items"));
    if (list == nullptr || uid == nullptr) return false;
    bool found = false;
    FindKeptUID(*list, uid, found);
    return found;
}

void HDBMailRecordConf::AddKeptUID(const char* uid) {
    if (uid == nullptr) return;
    HVector* list = GetKeptUIDs();
    bool found = false;
    int32_t at = FindKeptUID(*list, uid, found);
    if (found) return;
    HValue text;
    text.SetString(uid);
    // Inserting at the index just found keeps the list sorted, which the next search depends on.
    // An index equal to the count lies behind the last element, so that text is appended: "e5"
    // after "a1", "b2", "d4" gets index 3.
    if (at >= list->GetCount())
        list->Add(text);
    else
        list->InsertAt(at, text);
}

void HDBMailRecordConf::RemoveKeptUID(const char* uid) {
    HVector* list = AsVector(GetChildOfClass(this, kKeptUIDsName, "Items"));
    if (list == nullptr || uid == nullptr) return;
    bool found = false;
    int32_t at = FindKeptUID(*list, uid, found);
    if (found) list->RemoveAt(at);
}

void HDBMailRecordConf::ClearKeptUIDs() { GetKeptUIDs()->RemoveAll(); }

void HDBMailRecordConf::KeepOnlyListedUIDs(const std::set<std::string>& listed) {
    HVector* list = AsVector(GetChildOfClass(this, kKeptUIDsName, "Items"));
    if (list == nullptr) return;
    // Runs from the end so that a removal shifts only elements already visited. The set must be
    // the server's complete listing: a UID absent from it is dropped, and an empty set empties the
    // list.
    for (int32_t at = list->GetCount() - 1; at >= 0; --at)
        if (!listed.count(list->GetAt(at).AsString())) list->RemoveAt(at);
}

// ---- Reset and copies ----

void HDBMailRecordConf::Reset() {
    // With this flag off, the import and the deletion on the server refuse with kMailImportNotSet
    // until valid settings are stored again.
    SetValid(false);
    SetPOP3Server("");
    SetPOP3Port("");
    SetPOP3Account("");
    SetPOP3Password("");
    SetAPOP(false);
    for (const char* name : {"FromFieldID", "SubjectFieldID", "DateFieldID", "ContentFieldID", "FileFieldID",
                             "MailSourceFieldID"})
        HTarget::RemoveProperty(name);
    SetReceiveAdmittedAddress(false);
    SetLimittedMailSize(kDefaultMailSizeKB);
    SetNotDeleteServerMail(false);
    SetDeleteServerMailNotAdmitted(false);
    ClearFieldHeaders();
    // The list is emptied directly because ClearAdmitted would also stamp "MTime", which a reset
    // leaves as it is.
    GetAdmitted()->RemoveAll();
    ClearKeptUIDs();
}

void HDBMailRecordConf::CopyMailbox(HDBMailRecordConf& source) {
    SetValid(source.IsValid());
    SetPOP3Server(source.GetPOP3Server());
    // The port is copied as typed, not as a number, so an empty port stays empty and the fallback
    // to 110 is still made at connection time.
    SetPOP3Port(source.GetPOP3Port());
    SetPOP3Account(source.GetPOP3Account());
    SetPOP3Password(source.GetPOP3Password());
    SetAPOP(source.IsAPOP());
}

void HDBMailRecordConf::CopyOptions(HDBMailRecordConf& source) {
    SetReceiveAdmittedAddress(source.IsReceiveAdmittedAddress());
    SetLimittedMailSize(source.GetLimittedMailSize());
    SetNotDeleteServerMail(source.IsNotDeleteServerMail());
    SetDeleteServerMailNotAdmitted(source.IsDeleteServerMailNotAdmitted());
}

// Rebuilds the list through the two Add methods, so the copies are new members, trimmed and
// without repeats, and users who are gone or have no mail fall out. Each Add that gets past its
// checks stamps the destination's "MTime", so copied user entries count as current there.
void HDBMailRecordConf::CopyAdmitted(HDBMailRecordConf& source) {
    GetAdmitted()->RemoveAll();
    auto* from = dynamic_cast<HDBMailRecordAdmittedList*>(
        GetChildOfClass(&source, kAdmittedName, HDBMailRecordAdmittedList::kClassTag));
    // The source decides whether its user entries still count. Copying outdated ones would revive
    // them, because the destination is stamped afresh.
    bool usersCount = source.IsValidAdmittedUser();
    for (HDBMailRecordAdmitted* entry : MembersOf<HDBMailRecordAdmitted>(from)) {
        if (!entry->IsUserEntry()) {
            HString address(entry->GetAddress());
            AddAdmittedAddress(address.GetText());
        } else if (usersCount) {
            AddAdmittedUser(entry->GetUserId());
        }
    }
}

namespace {
// Holds its own copy of the header text, so the row stays usable while the stored lists are
// emptied and refilled.
struct HeaderRow {
    int32_t fid;
    HString header;
};
// The source's mappings, copied out before the destination's list changes.
std::vector<HeaderRow> HeaderRowsOf(HDBMailRecordConf& source) {
    std::vector<HeaderRow> rows;
    auto* list = dynamic_cast<HDBMailRecordFieldConfList*>(
        GetChildOfClass(&source, "FieldHeaders", HDBMailRecordFieldConfList::kClassTag));
    for (HDBMailRecordFieldConf* mapping : MembersOf<HDBMailRecordFieldConf>(list)) {
        rows.push_back({mapping->GetFieldId(), HString(mapping->GetHeader())});
    }
    return rows;
}
}  // namespace

// The field ids are checked against the library of the destination, not of the source, and a 0 in
// the source clears the destination's id. Draft rows {0, ""} and {7, "To"} leave one mapping,
// since the base AddFieldHeader skips the first. The destination's kept UIDs are not touched.
void HDBMailRecordConf::CopyFrom(HDBMailRecordConf& source) {
    CopyMailbox(source);
    SetFromFieldID(source.GetFromFieldID());
    SetSubjectFieldID(source.GetSubjectFieldID());
    SetDateFieldID(source.GetDateFieldID());
    SetContentFieldID(source.GetContentFieldID());
    SetFileFieldID(source.GetFileFieldID());
    SetMailSourceFieldID(source.GetMailSourceFieldID());
    CopyOptions(source);
    std::vector<HeaderRow> rows = HeaderRowsOf(source);
    ClearFieldHeaders();
    for (const HeaderRow& row : rows) AddFieldHeader(row.fid, row.header.GetText());
    CopyAdmitted(source);
}

// ---- The draft ----

HObject* HDBMailRecordConfDraft::GetInner() {
    HSystem* system = GetSystem();
    if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
    // The library comes from the current request and is not stored in the draft, so a draft's
    // field checks work only inside a request that carries "DID". A missing argument is read as
    // library number 0.
    const HValue* library = system->GetRequest().GetArgs().FindValue("DID");
    return ReadInner(library != nullptr ? library->AsInt() : 0);
}

void HDBMailRecordConfDraft::AddFieldHeader(int32_t fid, const char* header) {
    // An id that is not 0 must still name a String or Text field, so a draft can be incomplete but
    // cannot hold a header mapped to an unsuitable field at the time of adding. The header itself
    // may be null or empty.
    if (fid != 0) CheckHeaderField(GetInner(), fid);
    AppendFieldHeader(fid, header);
}

void HDBMailRecordConfDraft::CopyFrom(HDBMailRecordConf& source) {
    HObject* inner = GetInner();
    // Turns the id of a vanished field into 0 so that the setters clear it instead of raising
    // kObjectMissing; otherwise one deleted field would keep the settings from being opened for
    // editing. Example: "SubjectFieldID" 9 with field 9 deleted gives a draft without a subject
    // field. The type check of the setters still applies.
    auto existing = [inner](int32_t fid) { return fid != 0 && GetFieldById(inner, fid) != nullptr ? fid : 0; };
    CopyMailbox(source);
    SetFromFieldID(existing(source.GetFromFieldID()));
    SetSubjectFieldID(existing(source.GetSubjectFieldID()));
    SetDateFieldID(existing(source.GetDateFieldID()));
    SetContentFieldID(existing(source.GetContentFieldID()));
    SetFileFieldID(existing(source.GetFileFieldID()));
    SetMailSourceFieldID(existing(source.GetMailSourceFieldID()));
    CopyOptions(source);
    std::vector<HeaderRow> rows = HeaderRowsOf(source);
    ClearFieldHeaders();
    // The test also leaves out rows with id 0, because existing(0) is 0, even though the draft's
    // own AddFieldHeader would accept them.
    for (const HeaderRow& row : rows)
        if (existing(row.fid) != 0) AddFieldHeader(row.fid, row.header.GetText());
    CopyAdmitted(source);
}

// ---- The log-in test ----

void HDBMailRecordConf::PrepareClientFor(CPop3Client& client, const char* server, const char* account,
                                         const char* password, uint16_t port) {
    // Sockets must be started before the client can connect, so this comes first on the path of
    // both the import and the log-in test.
    if (InitWinsock() == 0) throw HServerException(HErrorCode::kSocketsUnavailable);
    // SetAccount takes account, password, server and port, while this method takes the server
    // first. The three texts have the same type, so a mix-up would compile without complaint.
    if (client.SetAccount(account, password, server, port) == 0) throw HToolsException(HToolsCode::kNoMemory);
}

// Works on plain values and reads no settings object, so a caller can let go of its stores before
// the wait for the server begins.
void HDBMailRecordConf::TestConnectionTo(const char* server, const char* account, const char* password, uint16_t port,
                                         bool apop) {
    CPop3Client client;
    PrepareClientFor(client, server, account, password, port);
    if (client.Connect(apop) != 0) return;
    // The client's own error is translated into the codes the pages show. A refused user and a
    // refused password share one code, and a cause not listed ends in kPop3LoginRefused.
    switch (client.GetError()) {
        case MailLibError::kTransferFailed: throw HServerException(HErrorCode::kPop3Unreachable);
        case MailLibError::kHostNotFound: throw HServerException(HErrorCode::kMailHostUnknown);
        case MailLibError::kUserRefused:
        case MailLibError::kPasswordRefused: throw HServerException(HErrorCode::kPop3AccountRefused);
        default: throw HServerException(HErrorCode::kPop3LoginRefused);
    }
}

void HDBMailRecordConf::PrepareClient(CPop3Client& client) {
    // The getters hand out borrowed text, so the three values are copied before further properties
    // are read.
    HString account(GetPOP3Account()), password(GetPOP3Password()), server(GetPOP3Server());
    PrepareClientFor(client, server.GetText(), account.GetText(), password.GetText(), GetPOP3PortNumber());
}

void HDBMailRecordConf::TestConnection() {
    HString account(GetPOP3Account()), password(GetPOP3Password()), server(GetPOP3Server());
    // The fallback to port 110 is made here by GetPOP3PortNumber; TestConnectionTo uses the port
    // exactly as given.
    TestConnectionTo(server.GetText(), account.GetText(), password.GetText(), GetPOP3PortNumber(), IsAPOP());
}

// ---- Where the settings live ----

HDBMailRecordConf* GetMailRecordConf(HObject* inner) {
    if (inner == nullptr) return nullptr;
    HPersist* child = AsPersist(inner->GetObject("MailRecord"));
    // The tag is compared because the cast alone is not enough: the draft class derives from
    // HDBMailRecordConf and would pass it, but its tag "DBMailRecordConfDraft" is refused here.
    if (child == nullptr || StrCompareNoCase(child->GetClassTag(), HDBMailRecordConf::kClassTag) != 0)
        return nullptr;
    return dynamic_cast<HDBMailRecordConf*>(child);
}

HDBMailRecordConf* GetMailRecordConf(int32_t library) { return GetMailRecordConf(ReadInner(library)); }

HDBMailRecordConf* GetOrCreateMailRecordConf(HObject* inner) {
    if (HDBMailRecordConf* conf = GetMailRecordConf(inner)) return conf;
    auto* conf = dynamic_cast<HDBMailRecordConf*>(GetOrCreateChild(inner, "MailRecord", HDBMailRecordConf::kClassTag));
    // The first lookup also gives null for a child of another kind, so the tag is tested again.
    // Such a child raises kObjectMissing and is not used as settings.
    if (conf == nullptr || StrCompareNoCase(conf->GetClassTag(), HDBMailRecordConf::kClassTag) != 0)
        throw HServerException(HErrorCode::kObjectMissing);
    return conf;
}

// Goes through WriteInner even when the settings exist already, since they may have to be made and
// the caller is about to change them.
HDBMailRecordConf* GetOrCreateMailRecordConf(int32_t library) { return GetOrCreateMailRecordConf(WriteInner(library)); }

void RemoveMailRecordConf(HObject* inner) {
    // Removes the child by name without looking at its tag, so a "MailRecord" that
    // GetMailRecordConf would not accept is removed too.
    if (inner != nullptr) inner->RemoveObject("MailRecord");
}

void RemoveMailRecordConf(int32_t library) { RemoveMailRecordConf(WriteInner(library)); }
