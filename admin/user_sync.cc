// The groupware's user synchronisation: the backup of the users store and the merge of the
// pushed lists into it.
#include "admin/user_sync.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "admin/user_sync_reader.h"
#include "model/library_names.h"
#include "model/system_users.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/stored_list.h"
#include "pages/form_readers.h"
#include "platform/random.h"
#include "server/cgi_args.h"
#include "server/data_stores.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/system_log.h"
#include "tktools/cfx.h"
#include "tktools/cfxfile.h"
#include "tktools/collection.h"
#include "tktools/digest.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

// "その他のエラー": the message until the request frame names a page.
constexpr char kOtherError[] = "\x82\xBB\x82\xCC\x91\xBC\x82\xCC\x83\x47\x83\x89\x81\x5B";
// "dbuser.odb." and "YYYYMMDDhhmmss".
constexpr size_t kBackupStampLength = 14;
// A new user's password: its length and alphabet.
constexpr int32_t kSyncPasswordLength = 10;
constexpr char kSyncPasswordAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Runs step until it succeeds, tries times in all with waitMs between; then failCode. A quit
// request during a wait ends it as busy.
void RetryFileStep(const std::function<bool()>& step, int32_t tries, int32_t waitMs, HErrorCode failCode) {
    for (int32_t i = 0;; ++i) {
        if (step()) return;
        if (i + 1 >= tries) throw HServerException(failCode);
        try {
            PumpMessages(waitMs);
        } catch (const HServerException&) {
            throw;
        } catch (const HException&) {
            throw HServerException(HErrorCode::kStoreBusy);
        }
    }
}

std::string SyncPropertyText(HObject* object, const char* name) { return ValueText(object->GetProperty(name)); }

std::string RecordText(const HString& text) { return std::string(text.GetText(), static_cast<size_t>(text.GetLength())); }

HValue RecordValue(const HString& text) {
    HValue value;
    value.SetString(text);
    return value;
}

// The members of a list in list order, taken before any of them changes.
std::vector<HObject*> ListMembers(HCollection* list) {
    std::vector<HObject*> members;
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* member = it->Next()) members.push_back(member);
    return members;
}

HCollection* SystemList(HObject* list) {
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return collection;
}

HCollection* PeerRelation(HObject* owner, const char* name, const char* reverse) {
    return AsCollection(GetOrCreateRelation(owner, name, RelationKind::PeerList, reverse, "Relation"));
}

// The objects of a list waiting to be claimed by their key property: a record claims the first
// unclaimed object of its key in list order, without a walk of the list per record.
class HUnclaimed {
public:
    HUnclaimed(HCollection* list, const char* keyName) : m_members(ListMembers(list)), m_claimed(m_members.size()) {
        for (size_t i = 0; i < m_members.size(); ++i) {
            const HValue& key = m_members[i]->GetProperty(keyName);
            // An object without the key never matches.
            if (!key.IsEmpty()) m_byKey[ValueText(key)].push_back(i);
        }
    }
    HObject* Claim(const HString& key) {
        auto found = m_byKey.find(RecordText(key));
        if (found == m_byKey.end() || found->second.empty()) return nullptr;
        size_t index = found->second.front();
        found->second.pop_front();
        m_claimed[index] = true;
        return m_members[index];
    }
    // The objects nobody claimed, in list order.
    std::vector<HObject*> Left() const {
        std::vector<HObject*> left;
        for (size_t i = 0; i < m_members.size(); ++i)
            if (!m_claimed[i]) left.push_back(m_members[i]);
        return left;
    }

private:
    std::vector<HObject*> m_members;
    std::vector<bool> m_claimed;
    std::unordered_map<std::string, std::deque<size_t>> m_byKey;
};

struct SyncCounts {
    int32_t all = 0, add = 0, update = 0, remove = 0;
};

void WriteSyncLog(HDBSystem& system, int32_t operation, const SyncCounts& counts) {
    HObject* entry = system.WriteSystemLog(operation);
    entry->SetProperty("AllCount", LongValue(counts.all));
    entry->SetProperty("AddCount", LongValue(counts.add));
    entry->SetProperty("UpdateCount", LongValue(counts.update));
    entry->SetProperty("DeleteCount", LongValue(counts.remove));
}

// The record's name trimmed of blanks and full-width spaces set as "Name" when it differs: 1 when
// set. A name of blanks only raises kNameEmpty. A user keeps his old name among his former ones.
int32_t ApplyName(HObject* object, const HString& name, bool user = false) {
    HString trimmed = name;
    TrimBlanks(trimmed);
    if (trimmed.IsEmpty()) throw HServerException(HErrorCode::kNameEmpty);
    if (SyncPropertyText(object, "Name") == RecordText(trimmed)) return 0;
    if (user) HDBUserTable::NoteRename(object, trimmed.GetText());
    object->SetProperty("Name", RecordValue(trimmed));
    return 1;
}

int32_t ApplyGroupRecord(HObject* group, const HDBSyncGroupRecord& record, bool existing) {
    if (!existing) group->SetProperty("GGFK", RecordValue(record.m_foreignKey));
    return ApplyName(group, record.m_name);
}

// A password nobody is told, so that the account opens only through the shared login until an
// administrator sets one: drawn from the operating system's random source, since a predictable
// one would open the account by its digest.
void SetUnknownPassword(HDBSystem& system, HObject* user) {
    char password[kSyncPasswordLength];
    for (char& c : password) c = kSyncPasswordAlphabet[platform::SecureRandomBelow(sizeof kSyncPasswordAlphabet - 1)];
    HString digest;
    MD5Hex(digest, password, kSyncPasswordLength);
    std::memset(password, 0, sizeof password);
    user->SetProperty("_md5", RecordValue(digest));
    HValue now;
    now.SetDateTime(system.GetRequestDateTime());
    user->SetProperty("PasswordChangeDate", now);
}

int32_t ApplyUserRecord(HDBSystem& system, HObject* user, const HDBSyncUserRecord& record, bool existing) {
    if (!existing) {
        user->SetProperty("Account", RecordValue(record.m_foreignKey));
        SetUnknownPassword(system, user);
    }
    int32_t changed = ApplyName(user, record.m_name, true);
    if (SyncPropertyText(user, "Mail") != RecordText(record.m_mail)) {
        if (record.m_mail.IsEmpty()) user->RemoveProperty("Mail");
        else user->SetProperty("Mail", RecordValue(record.m_mail));
        changed = 1;
    }
    return changed;
}

// The users a synchronisation left out, kept whole (number, rights by number, own store) under
// the users store's root so that the key coming back brings the same user back; made on first
// need. Null when none was ever left out and make is false.
constexpr char kFormerUsersName[] = "FormerUsers";

HCollection* FormerUserList(HDBSystem& system, bool make) {
    HDatabase* store = system.GetStores().m_usersStore.store.get();
    if (store == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (HObject* list = store->GetRootChild(kFormerUsersName)) return SystemList(list);
    if (!make) return nullptr;
    HPersist* list = store->CreateObject(HContainerList::kClassTag);
    if (list == nullptr || !store->SetRootChild(kFormerUsersName, list))
        throw HServerException(HErrorCode::kObjectNotCreated);
    return SystemList(list);
}

HObject* NewListMember(HCollection* list, HObject* listObject, const char* className) {
    HObject* object = CreateObjectOfClass(className, listObject);
    if (!list->Add(object)) throw HServerException(HErrorCode::kObjectNotCreated);
    return object;
}

}  // namespace

// ---- the backup

void CopyUserStoreFile(const std::string& storePath, const std::string& backupPath, int32_t tries, int32_t waitMs) {
    RetryFileStep(
        [&] {
            // The shared lock: a writer holds the store deny-all from its open to its close, so no
            // commit is under way while it is read.
            HFile source;
            HFileException status;
            if (!source.Open(storePath.c_str(), OpenRead | OpenBinary | ShareDenyWrite, &status)) return false;
            return CopyFileContents(source, backupPath.c_str(), 0) != 0;
        },
        tries, waitMs, HErrorCode::kFileCopyFailed);
}

void BackupUserStore(HDBSystem& system) {
    HUsersStore& users = system.GetUsersStore();
    // Opening puts back a store whose commit was cut; the copy is then of a whole store.
    if (!users.Open()) throw HServerException(HErrorCode::kStoreOpenFailed);
    users.UseOwnStore();
    const std::string program = system.GetProgramDirectory();
    const std::string storePath = MakeUsersStorePath(program);
    const HDateTime& at = system.GetRequestDateTime();
    HString backupPath;
    backupPath.Format("%s.%04d%02d%02d%02d%02d%02d", storePath.c_str(), at.date.year, at.date.month, at.date.day,
                      at.time.hour, at.time.minute, at.time.second);
    CopyUserStoreFile(storePath, backupPath.GetText());
    PruneUserStoreBackups(MakeDataRootPath(program), kUserStoreBackupsKept);
}

bool IsUserStoreBackupName(const std::string& name) {
    const size_t prefix = std::strlen(kUserStoreFileName) + 1;
    if (name.size() != prefix + kBackupStampLength || name.compare(0, prefix - 1, kUserStoreFileName) != 0 ||
        name[prefix - 1] != '.')
        return false;
    const std::string stamp = name.substr(prefix);
    if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    auto number = [&](size_t at, size_t length) { return std::stoi(stamp.substr(at, length)); };
    HDateTime at{};
    at.date = {static_cast<int16_t>(number(0, 4)), static_cast<int8_t>(number(4, 2)), static_cast<int8_t>(number(6, 2))};
    at.time = {static_cast<int8_t>(number(8, 2)), static_cast<int8_t>(number(10, 2)), static_cast<int8_t>(number(12, 2)), 0};
    return at.IsValid() && at.time.hour < 24;
}

void PruneUserStoreBackups(const std::string& dataRoot, int32_t keep, int32_t tries, int32_t waitMs) {
    if (keep < 1) throw HServerException(HErrorCode::kInvalidArgument);
    HStringList listed;
    const std::string pattern = dataRoot + "/" + kUserStoreFileName + ".*";
    ListDirectory(pattern.c_str(), &listed, kListFiles);
    std::vector<std::string> backups;
    for (auto* node = listed.GetHeadPosition(); node != nullptr; node = node->next) {
        std::string path(node->data.GetText(), static_cast<size_t>(node->data.GetLength()));
        if (path.size() > dataRoot.size() + 1 && IsUserStoreBackupName(path.substr(dataRoot.size() + 1)))
            backups.push_back(path);
    }
    // The stamps sort as their times do: oldest first.
    std::sort(backups.begin(), backups.end());
    for (size_t i = 0; i + static_cast<size_t>(keep) < backups.size(); ++i)
        RetryFileStep([&] { return RemoveFile(backups[i].c_str()) != 0 || !FileExists(backups[i].c_str()); }, tries,
                      waitMs, HErrorCode::kFileMoveFailed);
}

// ---- the merge

HDBGroupKeyIndex::HDBGroupKeyIndex(HDBSystem& system) {
    for (HObject* group : ListMembers(SystemList(system.GetGroupList()))) {
        std::string key = SyncPropertyText(group, "GGFK");
        if (!key.empty()) m_groups.emplace(key, group);  // the first of a key stays
    }
}

HObject* HDBGroupKeyIndex::Find(const HString& key) const {
    auto found = m_groups.find(RecordText(key));
    return found != m_groups.end() ? found->second : nullptr;
}

void SyncGroups(HDBSystem& system, const std::vector<std::unique_ptr<HDBSyncGroupRecord>>& records) {
    HObject* listObject = system.GetGroupList();
    HCollection* list = SystemList(listObject);
    HUnclaimed unclaimed(list, "GGFK");
    SyncCounts counts;
    counts.all = static_cast<int32_t>(records.size());
    for (const auto& record : records) {
        if (HObject* group = unclaimed.Claim(record->m_foreignKey)) {
            counts.update += ApplyGroupRecord(group, *record, true);
            continue;
        }
        HObject* group = NewListMember(list, listObject, "Group");
        ApplyGroupRecord(group, *record, false);
        PeerRelation(group, "Users", "Groups");
        ++counts.add;
    }
    for (HObject* group : unclaimed.Left()) {
        list->RemoveByID(static_cast<int32_t>(group->GetID()));
        ++counts.remove;
    }
    WriteSyncLog(system, kSyslogGroupSync, counts);
}

int32_t SyncUserGroups(HObject* user, const HDBSyncUserRecord& record, const HDBGroupKeyIndex& groups) {
    HCollection* relation = PeerRelation(user, "Groups", "Users");
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    std::vector<HObject*> unclaimed = ListMembers(relation);
    int32_t changed = 0;
    for (auto* node = record.m_groupKeys.GetHeadPosition(); node != nullptr; node = node->next) {
        HObject* group = groups.Find(HString(node->data.GetString(), node->data.GetStringLength()));
        if (group == nullptr) continue;
        // A membership held already is claimed; a key given twice is passed over the second time
        // instead of failing the whole sync on a second link.
        if (relation->ContainsID(static_cast<int32_t>(group->GetID()))) {
            std::erase_if(unclaimed, [&](HObject* member) { return member->GetID() == group->GetID(); });
            continue;
        }
        PeerRelation(group, "Users", "Groups");
        if (!relation->Add(group)) throw HServerException(HErrorCode::kInvalidArgument);
        changed = 1;
    }
    for (HObject* group : unclaimed) {
        relation->RemoveByID(static_cast<int32_t>(group->GetID()));
        changed = 1;
    }
    return changed;
}

void SyncUsers(HDBSystem& system, const std::vector<std::unique_ptr<HDBSyncUserRecord>>& records) {
    HObject* listObject = system.GetUserList();
    HCollection* list = SystemList(listObject);
    HDBGroupKeyIndex groups(system);
    HUnclaimed unclaimed(list, "Account");
    SyncCounts counts;
    counts.all = static_cast<int32_t>(records.size());
    HCollection* former = FormerUserList(system, false);
    std::optional<HUnclaimed> returning;
    if (former != nullptr) returning.emplace(former, "Account");
    for (const auto& record : records) {
        if (HObject* user = unclaimed.Claim(record->m_foreignKey)) {
            int32_t changed = ApplyUserRecord(system, user, *record, true);
            changed |= SyncUserGroups(user, *record, groups);
            counts.update += changed;
            continue;
        }
        // A key an earlier list left out is the same user again: his number is what records,
        // rights and creator rights hold.
        HObject* user = returning ? returning->Claim(record->m_foreignKey) : nullptr;
        if (user != nullptr) {
            if (!former->Detach(user) || !list->Attach(user)) throw HServerException(HErrorCode::kObjectNotCreated);
            ApplyUserRecord(system, user, *record, true);
        } else {
            user = NewListMember(list, listObject, "User");
            ApplyUserRecord(system, user, *record, false);
        }
        SyncUserGroups(user, *record, groups);
        ++counts.add;
    }
    const std::string program = system.GetProgramDirectory();
    for (HObject* user : unclaimed.Left()) {
        const int32_t id = static_cast<int32_t>(user->GetID());
        if (!SyncPropertyText(user, "Account").empty()) {
            // A list may leave a user out by mistake (a cut export): he cannot log in while he is
            // away, keeps his own store, and leaves his groups, which his next record names again.
            HCollection* memberships = PeerRelation(user, "Groups", "Users");
            for (HObject* group : ListMembers(memberships)) memberships->RemoveByID(static_cast<int32_t>(group->GetID()));
            if (!list->Detach(user) || !FormerUserList(system, true)->Attach(user))
                throw HServerException(HErrorCode::kObjectNotCreated);
        } else {
            // No key can ever bring him back.
            list->RemoveByID(id);
            system.GetStores().QueueStoreFileRemoval(MakeUserStorePath(program, id), true);
        }
        ++counts.remove;
    }
    WriteSyncLog(system, kSyslogUserSync, counts);
}

// ---- the page object

HDBPellamUserSyncCommand::HDBPellamUserSyncCommand() : m_errorMessage(kOtherError) {}

#define USER_SYNC_ROW(name, fn) {name, &HDBPellamUserSyncCommand::fn},
#define USER_SYNC_PROPERTY_ROWS(X) X("ErrorMsg", ErrorMsgProperty)

const HValue& HDBPellamUserSyncCommand::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBPellamUserSyncCommand> kRows[] = {USER_SYNC_PROPERTY_ROWS(USER_SYNC_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HValue::Empty();
}

const HValue& HDBPellamUserSyncCommand::ErrorMsgProperty() { return m_answer(m_errorMessage.GetText()); }

std::span<const char* const> HDBPellamUserSyncCommand::PropertyNames() {
    static constexpr const char* kNames[] = {USER_SYNC_PROPERTY_ROWS(ROW_NAME)};
    return kNames;
}

#define USER_SYNC_METHOD_ROWS(X) X("UserSync", UserSyncMethod)

const HValue& HDBPellamUserSyncCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBPellamUserSyncCommand> kRows[] = {USER_SYNC_METHOD_ROWS(USER_SYNC_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

std::span<const char* const> HDBPellamUserSyncCommand::MethodNames() {
    static constexpr const char* kNames[] = {USER_SYNC_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

void HDBPellamUserSyncCommand::SetErrorMessage(const std::string& pageName) { m_errorMessage = pageName.c_str(); }

const HValue& HDBPellamUserSyncCommand::UserSyncMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& args = system.GetRequest().GetArgs();
    auto* server = dynamic_cast<HDBServer*>(system.m_server);
    if (server == nullptr) throw HServerException(HErrorCode::kNotWired);
    HValue* auth = args.FindValue("auth");
    server->CheckUserSyncLogin(auth != nullptr ? ValueText(*auth).c_str() : "");

    HDBUserSyncReader reader;
    // An argument that is no text (missing, or a number) is no document.
    auto read = [&](const char* name, int32_t (HDBUserSyncReader::*readList)()) {
        HValue* value = args.FindValue(name);
        if (value == nullptr || value->GetType() != kValueString) return;
        reader.ParseText(value->GetString(), value->GetStringLength());
        if (!(reader.*readList)()) throw HServerException(HErrorCode::kUserSyncRecordInvalid);
    };
    try {
        read("users", &HDBUserSyncReader::ReadUsers);
        read("groups", &HDBUserSyncReader::ReadGroups);
    } catch (const XMLParserException& e) {
        // Reported to the page, which decides what to show; nothing changed.
        system.SetError(ToInt(HErrorCode::kUserSyncXmlError) + e.getCode());
        return HValue::Empty();
    }
    if (reader.UsersRead() || reader.GroupsRead()) {
        BackupUserStore(system);
        if (reader.GroupsRead()) SyncGroups(system, reader.Groups());
        if (reader.UsersRead()) {
            if (reader.Users().empty()) throw HServerException(HErrorCode::kUserSyncRecordInvalid);
            SyncUsers(system, reader.Users());
        }
    }
    system.SetError(0);
    return HValue::Empty();
}
