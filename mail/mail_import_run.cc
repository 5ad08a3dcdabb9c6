// The mail import's folder, its file names, the receiver that fills the folder from the
// library's mailbox, and the remover of messages on the server.
#include "mail/mail_import_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <map>
#include <thread>

#include "mail/mail_address.h"
#include "mail/mail_buffer.h"
#include "mail/mail_data.h"
#include "mail/mail_date.h"
#include "mail/mail_record_conf.h"
#include "mail/mail_record_editor.h"
#include "mail/received_mail.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/notification.h"
#include "model/library_store.h"
#include "objstore/commit_log.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "platform/share_file.h"
#include "server/db_system.h"
#include "server/file_actions.h"
#include "server/store_open.h"
#include "server/system_log.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

// ---- The folder ----

std::string HDBMailFolder::LibraryFolder() const {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    if (services.GetSystemObject() == nullptr) throw HServerException(HErrorCode::kNotWired);
    return services.GetProgramDirectory() + "tva/file/DB/" + std::to_string(m_library);
}

int32_t HDBMailFolder::MakeMailFolder() {
    m_made = false;
    std::string library = LibraryFolder();
    std::string db = library.substr(0, library.rfind('/'));
    m_path = library + "/" + kMailName;
    // A level another import (or a file save) made between the look and the make is as good.
    for (const std::string& level : {db, library, m_path})
        if (!MakeDirectory(level.c_str(), 0) && !IsDirectory(level.c_str())) return 0;
    m_made = true;
    return 1;
}

std::string HDBMailFolder::SiblingPath(const char* name, bool make) const {
    std::string path = LibraryFolder() + "/" + name;
    if (make && !MakeDirectory(path.c_str(), 1) && !IsDirectory(path.c_str())) return {};
    return path;
}

bool HDBMailFolder::IsPartName(const char* name) {
    size_t length = std::strlen(name);
    size_t suffix = std::strlen(kPartSuffix);
    return length >= suffix && std::strcmp(name + length - suffix, kPartSuffix) == 0;
}

std::string BuildMailFilePath(const char* folder, const HDateTime& when, const char* key, int32_t index) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", when.GetYear(), when.GetMonth(), when.GetDay(),
                  when.GetHour(), when.GetMinute(), when.GetSecond());
    return std::string(folder != nullptr ? folder : "") + "/" + stamp + "-" + (key != nullptr ? key : "") + "-" +
           std::to_string(index);
}

int32_t CountPendingFiles(int32_t library) {
    HDBMailFolder folder(library);
    if (!folder.MakeMailFolder()) return 0;
    int32_t count = 0;
    for (HDBFileIterator it(folder.GetMailFolderPath()); it.HasNext();)
        if (!HDBMailFolder::IsPartName(it.Next())) ++count;
    return count;
}

void QueueMailFileDelete(int32_t library, const char* name) {
    HDBMailFolder folder(library);
    HDBLibraryServices::Require().GetFileActions().AddFileDeleteAction(folder.SiblingPath(HDBMailFolder::kMailName, false) + "/" +
                                                          (name != nullptr ? name : ""));
}

// ---- The marks of stored messages ----

namespace {
// A mark's name: the UID in hexadecimal, so that any UID makes a plain file name.
std::string MarkName(const char* uid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (const char* c = uid; *c != '\0'; ++c) {
        name += kDigits[static_cast<unsigned char>(*c) >> 4];
        name += kDigits[static_cast<unsigned char>(*c) & 15];
    }
    return name;
}

// The UID a mark's name holds; empty for a name that is no mark.
std::string UidOfMark(const std::string& name) {
    if (name.empty() || name.size() % 2 != 0) return {};
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    std::string uid;
    for (size_t i = 0; i < name.size(); i += 2) {
        int high = digit(name[i]), low = digit(name[i + 1]);
        if (high < 0 || low < 0) return {};
        uid += static_cast<char>(high * 16 + low);
    }
    return uid;
}

// The marks of a folder: UID to the name of its mail file.
std::map<std::string, std::string> ReadMarks(const std::string& taken) {
    std::map<std::string, std::string> marks;
    if (taken.empty()) return marks;
    for (HDBFileIterator it(taken.c_str()); it.HasNext();) {
        const std::string name = it.Next();
        std::string uid = UidOfMark(name);
        if (uid.empty()) continue;
        FILE* file = std::fopen((taken + "/" + name).c_str(), "rb");
        if (file == nullptr) continue;
        char text[256];
        size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        marks[uid] = std::string(text, length);
    }
    return marks;
}
}  // namespace

// ---- The iterator ----

namespace {
// Where the digits that end a name after a '-' begin (npos when it ends otherwise).
size_t TrailingNumber(const std::string& name) {
    size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size()) return std::string::npos;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return std::string::npos;
    return dash + 1;
}
}  // namespace

int HDBFileIterator::CompareFileNames(const std::string& a, const std::string& b) {
    // Ordered as (stem, digit count, digits), stems by unsigned bytes; a name without a trailing
    // number is all stem. A total order, so that sorting is well defined for any names.
    size_t na = TrailingNumber(a), nb = TrailingNumber(b);
    size_t sa = na == std::string::npos ? a.size() : na, sb = nb == std::string::npos ? b.size() : nb;
    if (int order = a.compare(0, sa, b, 0, sb); order != 0) return order;
    size_t da = a.size() - sa, db = b.size() - sb;
    if (da != db) return da < db ? -1 : 1;
    return a.compare(sa, da, b, sb, db);
}

HDBFileIterator::HDBFileIterator(const char* folder, bool includeFolders) {
    if (folder == nullptr) return;
    DIR* dir = opendir(folder);
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info {};
        bool isFolder = stat((std::string(folder) + "/" + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (isFolder && !includeFolders) continue;
        m_names.push_back({entry->d_name, isFolder});
    }
    closedir(dir);
    std::sort(m_names.begin(), m_names.end(),
              [](const Entry& a, const Entry& b) { return CompareFileNames(a.name, b.name) < 0; });
}

const char* HDBFileIterator::Next() {
    if (m_index >= m_names.size()) return nullptr;
    return m_names[m_index++].name.c_str();
}

const char* HDBFileIterator::CurrentName() { return m_index < m_names.size() ? m_names[m_index].name.c_str() : nullptr; }

bool HDBFileIterator::IsDirectory() { return m_index < m_names.size() && m_names[m_index].folder; }

// ---- What the receiver reads of the settings ----

HMailFetchSettings HMailFetchSettings::Of(HDBMailRecordConf& conf) {
    HMailFetchSettings out;
    out.server = conf.GetPOP3Server();
    out.account = conf.GetPOP3Account();
    out.password = conf.GetPOP3Password();
    out.port = conf.GetPOP3PortNumber();
    out.apop = conf.IsAPOP();
    out.limitKB = conf.GetLimittedMailSize();
    out.receiveAdmittedOnly = conf.IsReceiveAdmittedAddress();
    out.notDeleteServerMail = conf.IsNotDeleteServerMail();
    out.deleteNotAdmitted = conf.IsDeleteServerMailNotAdmitted();
    if (HVector* kept = AsVector(GetChildOfClass(&conf, "NotDeletedMailUIDs", "Items")))
        for (int32_t i = 0; i < kept->GetCount(); ++i) out.keptUIDs.insert(kept->GetAt(i).AsString());
    conf.CollectAdmitted(out.admittedUserMails, out.admittedAddresses);
    return out;
}

bool HMailFetchSettings::IsAdmitted(const char* address) const {
    if (address == nullptr) return false;
    for (const std::string& mail : admittedUserMails)
        if (HDBMailRecordConf::UserMailAdmits(mail.c_str(), address)) return true;
    for (const std::string& entry : admittedAddresses)
        if (HDBMailRecordConf::AddressEntryAdmits(entry.c_str(), address)) return true;
    return false;
}

void HMailFetchSettings::PrepareClient(CPop3Client& client) const {
    HDBMailRecordConf::PrepareClientFor(client, server.c_str(), account.c_str(), password.c_str(), port);
}

void HMailFetchSettings::TestConnection() const {
    HDBMailRecordConf::TestConnectionTo(server.c_str(), account.c_str(), password.c_str(), port, apop);
}

void LetGoOfStoresForMail(int32_t library) {
    ReleaseDatabaseStore(library);
    CommitAndLetGoOfMainStore();
    // The user's own store too: the same user's other request (a library made from a file keeps
    // its draft there) would wait on this mailbox, holding the main store meanwhile. It opens
    // again, in its place in the order of stores, when the request next needs it.
    HSystem* wired = GetSystem();
    HDBSystem* system = wired != nullptr ? wired->AsDBSystem() : nullptr;
    if (system == nullptr) return;
    HRequestStores& stores = system->GetStores();
    if (stores.m_users.store.GetMode() == kStoreClosed) return;
    if (stores.m_users.store.GetMode() == kStoreReadWrite) stores.CheckFreeSpace();
    stores.CommitSlot(stores.m_users);
    stores.m_users.store.Close(nullptr);
}

// ---- A message left on the server ----

void HDBMailRecordNotReceived::FillFromHeaders(CMailData& mail) {
    CMailBuffer text;
    if (mail.GetDecodedHeader("From", text)) m_from = text.GetText() != nullptr ? text.GetText() : "";
    text.Clear();
    if (mail.GetDecodedHeader("Subject", text)) m_subject = text.GetText() != nullptr ? text.GetText() : "";
    text.Clear();
    if (mail.GetDecodedHeader("Date", text)) {
        int64_t seconds = 0;
        if (ParseMailDate(text.GetText(), &seconds))
            m_date.SetFromTime(static_cast<time_t>(seconds));
        else
            m_date = {kEmptyDate, kEmptyTime};
    }
}

// ---- The receiver ----

namespace {
// Opens a POP3 session of the settings on client: the count of STAT, or 0 (QUIT sent) for an
// empty mailbox. 1121, HToolsException 2 and 1102 as the receiver and the remover raise them.
uint32_t OpenMailbox(CPop3Client& client, const HMailFetchSettings& conf) {
    conf.PrepareClient(client);
    uint32_t count = client.Stat(conf.apop);
    if (count == 0) {
        if (client.GetError() != MailLibError::kNone) throw HServerException(HErrorCode::kPop3StatFailed);
        client.Quit();
    }
    return count;
}

// Tells the error words that the run stored mails before it failed.
void SetMailsReceived() {
    HSystem* wired = GetSystem();
    HDBSystem* system = wired != nullptr ? wired->AsDBSystem() : nullptr;
    if (system == nullptr) return;
    HCGIArgs& args = system->GetRequest().GetArgs();
    HProperty* received = args.FindByName("MailsReceived");
    if (received == nullptr) received = &args.Add("MailsReceived");
    received->GetValue().SetLong(1);
}

// Removes what a killed run left of unfinished transfers: only this run may write the folder,
// as it holds the import's claim. A transfer whose mark was made is whole (the mark
// follows the sync of its bytes and name) and its message may be gone from the server: it is put
// in place instead.
void RemovePartFiles(const char* folder, const std::string& taken) {
    std::map<std::string, bool> marked;
    for (const auto& [uid, file] : ReadMarks(taken)) marked[file] = true;
    bool changed = false;
    for (HDBFileIterator it(folder); it.HasNext();) {
        const std::string name = it.Next();
        if (!HDBMailFolder::IsPartName(name.c_str())) continue;
        const std::string path = std::string(folder) + "/" + name;
        const std::string whole = name.substr(0, name.size() - std::strlen(HDBMailFolder::kPartSuffix));
        if (!marked.count(whole) ||
            platform::FileIO().Rename(path.c_str(), (std::string(folder) + "/" + whole).c_str(), false) != 0)
            platform::FileIO().Unlink(path.c_str());
        changed = true;
    }
    if (changed) platform::SyncFolder(folder);
}
}  // namespace

HDBMailRecordReceiver::~HDBMailRecordReceiver() {
    if (m_claim >= 0) ::close(m_claim);
}

void HDBMailRecordReceiver::Claim() {
    if (m_claim >= 0) return;
    HDBMailFolder folder(m_library);
    if (!folder.MakeMailFolder()) throw HToolsException(ToInt(HErrorCode::kFileFailed));
    const std::string path = folder.SiblingPath(kClaimName, false);
    platform::OpenRequest request;
    request.access = O_RDWR;
    request.create = true;
    request.permission = 0600;
    request.share = platform::ShareMode::kDenyAll;
    // Another import of the library fetches or writes: waited for as a store is, within the
    // same limit; the claim goes with its holder, also a killed one.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStoreWaitSeconds);
    for (;;) {
        m_claim = platform::OpenShared(path.c_str(), request);
        if (m_claim >= 0) return;
        if (errno != EWOULDBLOCK && errno != EAGAIN) throw HToolsException(ToInt(HErrorCode::kFileFailed));
        if (std::chrono::steady_clock::now() >= until) throw HServerException(HErrorCode::kStoreBusy);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int32_t HDBMailRecordReceiver::Run(const char* draftKey) {
    m_overMailCount = m_overTotalSize = false;
    m_deletedNotAdmitted = 0;
    m_stored = 0;
    m_overSize.clear();
    m_notAdmitted.clear();
    m_states.clear();
    m_listed = false;
    m_listedUIDs.clear();

    // Imports of one library exclude each other through the claim, taken before anything is
    // connected or written; no store is held from here on while the mailbox talks.
    Claim();
    m_conf.TestConnection();
    HDBMailFolder folder(m_library);
    if (folder.MakeMailFolder()) {
        m_folder = folder.GetMailFolderPath();
        m_taken = folder.SiblingPath(HDBMailFolder::kTakenName, true);
        RemovePartFiles(m_folder.c_str(), m_taken);
    }
    if (int32_t pending = CountPendingFiles(m_library); pending > 0) return pending;

    m_count = OpenMailbox(m_client, m_conf);
    if (m_count == 0) {
        // An empty box lists no UID: every kept one is gone from the server.
        m_listed = true;
        return 0;
    }
    try {
        Fetch(draftKey);
        // The new names are durable before any message they hold can go from the server; until
        // then a lost name only means the message is fetched again.
        if (m_stored > 0 && platform::SyncFolder(m_folder) != 0) throw HServerException(HErrorCode::kMailFetchFailed);
    } catch (...) {
        m_client.Quit();
        throw;
    }
    m_open = true;
    return m_stored;
}

void HDBMailRecordReceiver::FinishOnServer() {
    if (!m_open) return;
    m_open = false;
    try {
        DeleteOrKeep();
    } catch (...) {
        m_client.Quit();
        throw;
    }
    m_client.Quit();
    CommitStep("mail-quit");
}

HDBMailRecordNotReceived& HDBMailRecordReceiver::NoteNotReceived(
    std::vector<std::unique_ptr<HDBMailRecordNotReceived>>& list, uint32_t index, CMailData& header) {
    auto& entry = *list.emplace_back(std::make_unique<HDBMailRecordNotReceived>());
    if (m_uids != nullptr) entry.SetUID(m_uids[index]);
    entry.SetSize(m_sizes != nullptr ? m_sizes[index] : 0);
    entry.FillFromHeaders(header);
    return entry;
}

bool HDBMailRecordReceiver::IsSenderAdmitted(CMailData& header) {
    CMailBuffer from;
    if (!header.GetDecodedHeader("From", from)) return false;
    HString name, address;
    SplitMailAddress(from.GetText(), name, address);
    return m_conf.IsAdmitted(address.GetText());
}

void HDBMailRecordReceiver::Fetch(const char* key) {
    try {
        m_states.assign(m_count, MailState::kNotLookedAt);
    } catch (const std::bad_alloc&) {
        throw HToolsException(HToolsCode::kNoMemory);
    }
    m_uids = m_client.Uidl();
    m_sizes = m_client.List();
    // Marks of messages the server no longer lists have done their work.
    std::map<std::string, std::string> marks;
    if (m_uids != nullptr) {
        marks = ReadMarks(m_taken);
        std::map<std::string, bool> listed;
        for (uint32_t i = 0; i < m_count && m_uids[i] != nullptr; ++i) {
            listed[m_uids[i]] = true;
            m_listedUIDs.insert(m_uids[i]);
        }
        m_listed = true;
        bool removed = false;
        for (auto it = marks.begin(); it != marks.end();) {
            if (listed.count(it->first)) {
                ++it;
                continue;
            }
            platform::FileIO().Unlink((m_taken + "/" + MarkName(it->first.c_str())).c_str());
            it = marks.erase(it);
            removed = true;
        }
        if (removed) platform::SyncFolder(m_taken);
    }
    const int64_t limit = static_cast<int64_t>(m_conf.limitKB) * 1024;
    int64_t total = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (total >= kMaxBytesPerRun) {
            m_overTotalSize = true;
            break;
        }
        if (m_states[i] != MailState::kNotLookedAt) continue;
        if (m_uids != nullptr && (m_conf.keptUIDs.count(m_uids[i]) || (*m_uids[i] != '\0' && marks.count(m_uids[i])))) {
            m_states[i] = MailState::kKept;
            continue;
        }
        CMailData header;
        if (!m_client.Retrieve(i, header, true)) throw HServerException(HErrorCode::kMailFetchFailed);
        // Sizes are only trusted beside UIDs, as they always were.
        if (limit > 0 && m_uids != nullptr && m_sizes != nullptr && static_cast<int64_t>(m_sizes[i]) > limit) {
            NoteNotReceived(m_overSize, i, header);
            m_states[i] = MailState::kOverSize;
            continue;
        }
        if (m_conf.receiveAdmittedOnly && !IsSenderAdmitted(header)) {
            NoteNotReceived(m_notAdmitted, i, header);
            m_states[i] = MailState::kNotAdmitted;
            continue;
        }
        if (m_stored >= kMaxMailsPerRun) {
            m_overMailCount = true;
            break;
        }
        StoreMail(i, key);
        m_states[i] = MailState::kStored;
        ++m_stored;
        total += m_sizes != nullptr ? m_sizes[i] : 0;
    }
}

void HDBMailRecordReceiver::StoreMail(uint32_t index, const char* key) {
    if (m_folder.empty()) throw HToolsException(ToInt(HErrorCode::kFileFailed));
    const std::string path =
        BuildMailFilePath(m_folder.c_str(), HDBLibraryServices::Require().GetRequestDateTime(), key, static_cast<int32_t>(index));
    const std::string part = path + HDBMailFolder::kPartSuffix;
    platform::HFileIO& io = platform::FileIO();
    int fd = io.Open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw HToolsException(ToInt(HErrorCode::kFileFailed));
    CommitStep("mail-part-open");
    CMailData data;
    bool written = m_client.RetrieveToFile(index, fd, data, false) != 0;
    CommitStep("mail-part-written");
    written = written && io.Sync(fd) == 0;
    written = io.Close(fd) == 0 && written;
    if (!written) {
        io.Unlink(part.c_str());
        throw HServerException(HErrorCode::kMailFetchFailed);
    }
    // The mark is made once the transfer and its name are on the disk, so that a marked message
    // always has its file; a run killed before the rename below finishes it (RemovePartFiles).
    const char* uid = m_uids != nullptr ? m_uids[index] : nullptr;
    std::string mark;
    if (uid != nullptr && *uid != '\0') {
        const std::string name = path.substr(path.rfind('/') + 1);
        mark = m_taken.empty() ? std::string() : m_taken + "/" + MarkName(uid);
        if (mark.empty() || platform::SyncFolder(m_folder) != 0 || platform::ReplaceFileContent(mark, name, 0600) != 0) {
            io.Unlink(part.c_str());
            throw HToolsException(ToInt(HErrorCode::kFileFailed));
        }
        CommitStep("mail-marked");
    }
    // The finished name appears only once the bytes are on the disk, and the name itself before
    // any message is deleted on the server.
    if (io.Rename(part.c_str(), path.c_str(), false) != 0) {
        io.Unlink(part.c_str());
        if (!mark.empty()) io.Unlink(mark.c_str());
        throw HServerException(HErrorCode::kMailFetchFailed);
    }
    CommitStep("mail-renamed");
}

void HDBMailRecordReceiver::DeleteOrKeep() {
    if (!m_conf.notDeleteServerMail) {
        const bool deleteNotAdmitted = m_conf.deleteNotAdmitted;
        std::vector<uint32_t> indexes;
        for (uint32_t i = 0; i < m_count; ++i) {
            MailState state = m_states[i];
            if (state == MailState::kStored || state == MailState::kKept ||
                (state == MailState::kNotAdmitted && deleteNotAdmitted))
                indexes.push_back(i);
        }
        CommitStep("mail-before-dele");
        for (uint32_t i : indexes) {
            if (!m_client.Delete(&i, 1)) {
                // The stored mails are records and marked: the next run deletes them again.
                if (m_stored > 0) SetMailsReceived();
                throw HServerException(HErrorCode::kMailDeleteRefused);
            }
            if (m_states[i] == MailState::kNotAdmitted) ++m_deletedNotAdmitted;
            m_states[i] = MailState::kDeleted;
        }
        CommitStep("mail-after-dele");
    }
    // A stored mail joins the kept list with its record (the writer adds it); the next run drops
    // it from the list once the server no longer lists it.
}

// ---- The writer ----

HDBMailRecordWriter::HDBMailRecordWriter(int32_t library, HDBMailRecordConf& conf)
    : m_library(library), m_conf(&conf) {}

HDBMailRecordWriter::~HDBMailRecordWriter() = default;

void HDBMailRecordWriter::WriteFile(const char* path) {
    if (!m_editor) m_editor = std::make_unique<HDBMailRecordEditor>(m_library, m_conf);
    CDBMailData data(path);
    HDBMailData mail(&data, path);
    m_editor->AddRecordFromMail(&mail);
}

std::string HDBMailRecordWriter::TriesPath(const std::string& triesFolder, const char* name) const {
    return triesFolder + "/" + m_triesPrefix + name;
}

int32_t HDBMailRecordWriter::ReadTries(const std::string& triesFolder, const char* name) {
    FILE* file = std::fopen(TriesPath(triesFolder, name).c_str(), "rb");
    if (file == nullptr) return 0;
    int32_t count = 0;
    if (std::fscanf(file, "%d", &count) != 1) count = 0;
    std::fclose(file);
    return count;
}

void HDBMailRecordWriter::NoteFailure(const std::string& triesFolder, const char* name, int32_t count) {
    if (triesFolder.empty()) return;
    platform::ReplaceFileContent(TriesPath(triesFolder, name), std::to_string(count), 0600);
}

void HDBMailRecordWriter::MoveAside(const HDBMailFolder& folder, const std::string& triesFolder, const char* name) {
    HFileQueues& files = HDBLibraryServices::Require().GetFileActions();
    files.AddFileMoveAction(std::string(folder.GetMailFolderPath()) + "/" + name,
                            folder.SiblingPath(HDBMailFolder::kFailedName, false) + "/" + name);
    files.AddFileDeleteAction(TriesPath(triesFolder, name));
    if (HObject* entry = WriteLibrarySystemLog(kSyslogMailError, m_library)) {
        entry->SetProperty("MailError", kMovedAsideError);
        entry->SetProperty("Factor", name);
    }
    ++m_movedAside;
}

void HDBMailRecordWriter::EndBatch(int32_t& heldBatches) {
    // Others waiting for the library get in between batches; every object of it is fetched anew.
    m_editor.reset();
    FlushDatabaseLettingOthersIn(m_library, heldBatches);
    m_conf = GetMailRecordConf(WriteInner(m_library));
    if (m_conf == nullptr) throw HServerException(HErrorCode::kMailImportNotSet);
}

int32_t HDBMailRecordWriter::Run() {
    m_movedAside = 0;
    int32_t count = 0;
    int32_t heldBatches = 0;
    HDBMailFolder folder(m_library);
    if (folder.MakeMailFolder()) {
        std::string tries = folder.SiblingPath(HDBMailFolder::kTriesName, true);
        m_triesPrefix.clear();
        if (tries.empty()) {
            // Without its folder no failure would be counted, and a mail that always fails would
            // hold up every later one: the counts go to the temporary folder, named by library.
            if (HObject* entry = WriteLibrarySystemLog(kSyslogMailError, m_library)) {
                entry->SetProperty("MailError", kTriesFolderError);
                entry->SetProperty("Factor", HDBMailFolder::kTriesName);
            }
            HDBLibraryServices& services = HDBLibraryServices::Require();
            if (services.GetSystemObject() == nullptr) throw HServerException(HErrorCode::kNotWired);
            tries = services.GetProgramDirectory() + "tva/tmp";
            if (!MakeDirectory(tries.c_str(), 1)) tries.clear();
            m_triesPrefix = std::string(HDBMailFolder::kTriesName) + "-" + std::to_string(m_library) + "-";
        }
        std::map<std::string, std::string> uids;  // file name to the UID of its mark
        for (const auto& [uid, file] : ReadMarks(folder.SiblingPath(HDBMailFolder::kTakenName, false))) uids[file] = uid;
        for (HDBFileIterator it(folder.GetMailFolderPath()); it.HasNext();) {
            const std::string name = it.Next();
            if (HDBMailFolder::IsPartName(name.c_str())) continue;
            auto marked = uids.find(name);
            const char* uid = marked != uids.end() ? marked->second.c_str() : nullptr;
            if (uid != nullptr && m_conf->IsKeptUID(uid)) {
                // Its record was committed, and the request was stopped before the file went.
                QueueMailFileDelete(m_library, name.c_str());
                continue;
            }
            const int32_t failures = tries.empty() ? 0 : ReadTries(tries, name.c_str());
            if (failures >= kMaxTries) {
                MoveAside(folder, tries, name.c_str());
                continue;
            }
            try {
                WriteFile((std::string(folder.GetMailFolderPath()) + "/" + name).c_str());
            } catch (...) {
                NoteFailure(tries, name.c_str(), failures + 1);
                throw;
            }
            QueueMailFileDelete(m_library, name.c_str());
            if (uid != nullptr) m_conf->AddKeptUID(uid);
            if (failures > 0) HDBLibraryServices::Require().GetFileActions().AddFileDeleteAction(TriesPath(tries, name.c_str()));
            if (++count % kMailsPerBatch == 0) EndBatch(heldBatches);
        }
    }
    Notify(count);
    return count;
}

void HDBMailRecordWriter::Notify(int32_t count) {
    if (count <= 0) return;
    // The sender releases the store the editor works in.
    m_editor.reset();
    HDBNotifier::Require().SendMailImportNotification(m_library, count);
}

int32_t WriteReceivedMail(int32_t library, HDBMailRecordReceiver& receiver,
                          const std::function<int32_t(HDBMailRecordConf& conf)>& write) {
    HDBMailRecordConf* conf = GetMailRecordConf(WriteInner(library));
    if (conf == nullptr) throw HServerException(HErrorCode::kMailImportNotSet);
    if (const std::set<std::string>* listed = receiver.GetListedUIDs()) conf->KeepOnlyListedUIDs(*listed);
    const int32_t added = write(*conf);
    // The records and the kept UIDs are durable, and no store is held, before any DELE.
    LetGoOfStoresForMail(library);
    receiver.FinishOnServer();
    return added;
}

// ---- The remover ----

int32_t HDBMailRecordRemover::Run(const std::vector<std::string>& uids) {
    CPop3Client client;
    uint32_t count = OpenMailbox(client, m_conf);
    if (count == 0) return 0;
    const char* const* ids = client.Uidl();
    if (ids == nullptr) {
        client.Quit();
        return 0;
    }
    std::vector<uint32_t> chosen;
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(uids.begin(), uids.end(), ids[i]) != uids.end()) chosen.push_back(i);
    if (!chosen.empty() && !client.Delete(chosen.data(), chosen.size())) {
        client.Quit();
        throw HServerException(HErrorCode::kMailDeleteRefused);
    }
    client.Quit();
    return static_cast<int32_t>(chosen.size());
}
