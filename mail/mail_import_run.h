// The import of received mail into a library, in two halves with the library's mail folder
// between them: the receiver fetches accepted POP3 messages into files of the folder, the writer
// turns every file into one record and queues its deletion for the commit. The remover deletes
// chosen messages on the server. A request that fails leaves the files for the next import.
// No store is held while the mailbox is talked to: the receiver fetches with the library and the
// main store let go of (imports of one library exclude each other through a claim of their own),
// the library is taken only to write the files, and the DELEs go after that commit.
//
// Crash safety of a mail file: it is written under a name ending in ".part", synced, renamed
// into place and the folder synced, all before any DELE; ".part" names are never imported and the
// next receiver run removes them. So a killed run loses no mail and never imports half of one;
// Which messages are stored: before a file is renamed into place, a mark beside the folder names
// the message's UID and the file; a later run skips (and, deleting, deletes again) every marked
// message, however the run that stored it ended, and drops marks of messages the server no longer
// lists. A file whose mark names a UID of the settings' kept list was already made a record (the
// writer adds the UID in the same commit), and is only deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mail/pop3_client.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

class CMailData;
class HDBMailRecordConf;
class HDBMailRecordEditor;

// ---- The library's mail folder and its neighbours ----

// The folders of one library below "tva/file/DB/<library>": "mail" holds the fetched files,
// "mail-tries" a failure count per file the writer could not import, "mail-failed" the files
// moved aside after three failures, "mail-taken" the mark of each message stored (named by its
// UID in hexadecimal, holding the file's name).
class HDBMailFolder {
public:
    static constexpr const char* kMailName = "mail";
    static constexpr const char* kTakenName = "mail-taken";
    static constexpr const char* kTriesName = "mail-tries";
    static constexpr const char* kFailedName = "mail-failed";
    static constexpr const char* kPartSuffix = ".part";

    explicit HDBMailFolder(int32_t library) : m_library(library) {}
    // Makes "tva/file/DB", the library's folder and "mail" one level at a time (a level that
    // exists is fine). 1, or 0 when a level cannot be made.
    int32_t MakeMailFolder();
    // The path of "mail" after MakeMailFolder succeeded; null before or after a failure.
    const char* GetMailFolderPath() const { return m_made ? m_path.c_str() : nullptr; }
    // The path of a folder beside "mail" (made, with its parents, when make is set; empty when
    // that fails).
    std::string SiblingPath(const char* name, bool make) const;

    // Whether a name in the folder is a transfer not finished.
    static bool IsPartName(const char* name);

private:
    std::string LibraryFolder() const;
    int32_t m_library;
    bool m_made = false;
    std::string m_path;
};

// "<folder>/<YYYYMMDDhhmmss>-<key>-<index>": the time of the request, the key of this import
// and the message's 0-based index in this POP3 session.
std::string BuildMailFilePath(const char* folder, const HDateTime& when, const char* key, int32_t index);
// The finished files waiting in the library's mail folder (0 when it cannot be made).
int32_t CountPendingFiles(int32_t library);
// Queues the deletion of the mail file name for the commit, among the file actions of the
// library's attachments (which a release of the library's store runs at once).
void QueueMailFileDelete(int32_t library, const char* name);

// The names in one folder, sorted so that mail files follow the order they were fetched in: by
// byte value, except that names differing only in the number after their last '-' go by that
// number (the message index is not padded: "-9" comes before "-10"). "." and ".." skipped, and
// folders unless asked for. Read whole when made.
class HDBFileIterator {
public:
    explicit HDBFileIterator(const char* folder, bool includeFolders = false);
    virtual ~HDBFileIterator() = default;
    HDBFileIterator(const HDBFileIterator&) = delete;
    HDBFileIterator& operator=(const HDBFileIterator&) = delete;

    // Whether a name is left.
    virtual bool HasNext() { return m_index < m_names.size(); }
    // The current name, then moves on; null at the end.
    virtual const char* Next();
    virtual bool IsEnd() { return !HasNext(); }
    // The current name without moving; null at the end.
    virtual const char* CurrentName();
    virtual void Advance() {
        if (m_index < m_names.size()) ++m_index;
    }
    // Whether the current name is a folder.
    virtual bool IsDirectory();

    // The order of the names: negative, 0 or positive.
    static int CompareFileNames(const std::string& a, const std::string& b);

private:
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> m_names;
    size_t m_index = 0;
};

// What the receiver needs of the library's settings, read while the library is held so that the
// mailbox is talked to with no store held.
struct HMailFetchSettings {
    std::string server;
    std::string account;
    std::string password;
    uint16_t port = 0;
    bool apop = false;
    int32_t limitKB = 0;
    bool receiveAdmittedOnly = false;
    bool notDeleteServerMail = false;
    bool deleteNotAdmitted = false;
    std::set<std::string> keptUIDs;
    // The admitted senders as IsAdmitted of the settings reads them: the mail addresses of the
    // user entries that count, and the address entries.
    std::vector<std::string> admittedUserMails;
    std::vector<std::string> admittedAddresses;

    // Everything the receiver reads, from the library's settings (the users store gives the user
    // entries' addresses).
    static HMailFetchSettings Of(HDBMailRecordConf& conf);
    // As HDBMailRecordConf::IsAdmitted answers for the settings read.
    bool IsAdmitted(const char* address) const;
    // As HDBMailRecordConf::PrepareClient and TestConnection do, with the same codes.
    void PrepareClient(CPop3Client& client) const;
    void TestConnection() const;
};

// Lets go of the library's store (committed first: kStoreCommitFailed), of the main store and
// the system log (as CommitAndLetGoOfMainStore) and of the user's own store (committed: 403),
// before the request talks to a mail server. Every object of them fetched before is gone; a
// later use opens them again in the request's mode. The users store, read since the log-in,
// stays: it holds the login user's object.
void LetGoOfStoresForMail(int32_t library);

// A message the receiver left on the server (over the size limit or from a sender not
// admitted), as the settings page lists it.
class HDBMailRecordNotReceived {
public:
    HDBMailRecordNotReceived() = default;
    virtual ~HDBMailRecordNotReceived() = default;

    virtual const char* GetUID() { return m_uid.c_str(); }
    virtual const char* GetFrom() { return m_from.GetText(); }
    virtual const char* GetSubject() { return m_subject.GetText(); }
    // The empty date-time when the mail had no date that parses.
    virtual const HDateTime& GetDate() { return m_date; }
    // As LIST gave it; 0 when LIST did not answer.
    virtual uint32_t GetSize() { return m_size; }
    // The size in KB of 1024 bytes, rounded down.
    virtual uint32_t GetSizeKB() { return m_size / 1024; }
    virtual void SetUID(const char* uid) { m_uid = uid != nullptr ? uid : ""; }
    virtual void SetFrom(const char* text) { m_from = text != nullptr ? text : ""; }
    virtual void SetSubject(const char* text) { m_subject = text != nullptr ? text : ""; }
    virtual void SetDate(const HDateTime& date) { m_date = date; }
    virtual void SetSize(uint32_t size) { m_size = size; }
    // The decoded "From" and "Subject" as they stand and "Date" in local time; a missing header
    // leaves its value, a date that does not parse leaves the date empty.
    virtual void FillFromHeaders(CMailData& mail);

private:
    std::string m_uid;
    HString m_from;
    HString m_subject;
    HDateTime m_date = {kEmptyDate, kEmptyTime};
    uint32_t m_size = 0;
};

// The first half of an import: logs in to the library's mailbox and stores each accepted
// message in a file of the mail folder, holding no store; the DELEs wait for FinishOnServer,
// after the writer committed. Imports of one library exclude each other through the claim
// "mail-run" beside the folder, taken by Run and held while the receiver lives.
class HDBMailRecordReceiver {
public:
    // What the run did with each message of the session.
    enum class MailState : int32_t {
        kNotLookedAt = 0,
        kStored = 1,
        kNotAdmitted = 2,
        kOverSize = 3,
        kKept = 4,
        kDeleted = 5,
    };
    static constexpr int32_t kMaxMailsPerRun = 100;
    static constexpr int64_t kMaxBytesPerRun = 10485760;

    static constexpr const char* kClaimName = "mail-run";

    HDBMailRecordReceiver(int32_t library, HMailFetchSettings settings)
        : m_library(library), m_conf(std::move(settings)) {}
    // A session not finished goes without its QUIT, so the server deletes nothing of it.
    virtual ~HDBMailRecordReceiver();
    HDBMailRecordReceiver(const HDBMailRecordReceiver&) = delete;
    HDBMailRecordReceiver& operator=(const HDBMailRecordReceiver&) = delete;

    // The messages stored by this run; or, when finished files of an earlier run wait in the
    // folder, their number, with nothing fetched. The session stays open for FinishOnServer.
    // 102 when another import of the library keeps the claim for the store's whole wait (10 s).
    // Raises the log-in test's codes, 1121, 1102 (log-in or STAT), 1103 (a fetch or a file
    // write), HToolsException 2 (memory) and 3 (a file or mark that cannot be made); after a
    // connection, QUIT goes first and the files stored stay.
    virtual int32_t Run(const char* draftKey);
    // After the writer's commit: the DELEs the settings ask for (stored, kept and, when asked,
    // not admitted messages), then QUIT. Nothing when Run left no session. Raises 1104 for a
    // refused DELE, with the request argument "MailsReceived" set (the marked messages are
    // deleted again by the next run).
    virtual void FinishOnServer();
    // The UIDs the server listed in this run's session (none for an empty box); null when the
    // run did not ask (files were waiting) or the server gives no UIDs.
    const std::set<std::string>* GetListedUIDs() const { return m_listed ? &m_listedUIDs : nullptr; }
    virtual bool IsOverMailCount() { return m_overMailCount; }
    virtual bool IsOverTotalSize() { return m_overTotalSize; }
    virtual int32_t GetDeletedNotAdmittedCount() { return m_deletedNotAdmitted; }
    virtual const std::vector<std::unique_ptr<HDBMailRecordNotReceived>>& GetOverSizeList() { return m_overSize; }
    virtual const std::vector<std::unique_ptr<HDBMailRecordNotReceived>>& GetNotAdmittedList() { return m_notAdmitted; }

    // For tests: the state of each message after the last run.
    const std::vector<MailState>& GetStates() const { return m_states; }

private:
    void Fetch(const char* key);
    // Whether the sender of the header is admitted by the settings.
    bool IsSenderAdmitted(CMailData& header);
    void StoreMail(uint32_t index, const char* key);
    void DeleteOrKeep();
    HDBMailRecordNotReceived& NoteNotReceived(std::vector<std::unique_ptr<HDBMailRecordNotReceived>>& list,
                                              uint32_t index, CMailData& header);

    // Takes the claim, waiting as for a store; 102 when it stays taken.
    void Claim();

    int32_t m_library;
    HMailFetchSettings m_conf;
    CPop3Client m_client;
    bool m_open = false;  // a session waits for FinishOnServer
    int m_claim = -1;
    bool m_listed = false;
    std::set<std::string> m_listedUIDs;
    std::string m_folder;
    std::string m_taken;  // the folder of the marks; empty when it cannot be made
    uint32_t m_count = 0;
    const char* const* m_uids = nullptr;
    const uint32_t* m_sizes = nullptr;
    std::vector<MailState> m_states;
    int32_t m_stored = 0;
    bool m_overMailCount = false;
    bool m_overTotalSize = false;
    int32_t m_deletedNotAdmitted = 0;
    std::vector<std::unique_ptr<HDBMailRecordNotReceived>> m_overSize;
    std::vector<std::unique_ptr<HDBMailRecordNotReceived>> m_notAdmitted;
};

// The second half of an import: every finished file of the mail folder becomes one record, in
// the order of the names, and its deletion is queued for the commit (with the UID of its mark
// added to the kept list, so that a kill after the commit does not make it twice); one
// notification follows
// for the batch. A file whose record could not be added is counted in "mail-tries" (outside the
// store, so that the count survives the failed request); at the third count it is moved into
// "mail-failed" instead of being tried again, so that one bad mail never blocks the rest.
class HDBMailRecordWriter {
public:
    static constexpr int32_t kMaxTries = 3;
    // The "MailError" of the system-log entry that names a mail moved aside.
    static constexpr int32_t kMovedAsideError = 12;
    // The "MailError" of the entry saying that "mail-tries" (the "Factor") could not be made: the
    // failures are then counted in the program's temporary folder.
    static constexpr int32_t kTriesFolderError = 13;

    // The mails written between two chances for others to take the library.
    static constexpr int32_t kMailsPerBatch = 10;

    // The settings of the library's store opened for writing. Between batches of files the
    // library may be let go of and taken again (FlushDatabaseLettingOthersIn): the writer then
    // fetches the settings anew, and conf, like every object of the library fetched before Run,
    // is not to be used after Run.
    HDBMailRecordWriter(int32_t library, HDBMailRecordConf& conf);
    virtual ~HDBMailRecordWriter();
    HDBMailRecordWriter(const HDBMailRecordWriter&) = delete;
    HDBMailRecordWriter& operator=(const HDBMailRecordWriter&) = delete;

    // One record from the mail file at path (a file that cannot be read gives a record of empty
    // mail values). Raises what adding the record raises.
    virtual void WriteFile(const char* path);
    // The records added. A raise of WriteFile is counted for its file and travels on. When
    // records were added the notification has committed the library's store (its objects stay).
    virtual int32_t Run();
    // The mail-import notification of the library for count records (nothing for 0): the
    // library's store is committed and the mail composed, to go at the request's end. The editor
    // is let go of first.
    virtual void Notify(int32_t count);
    // The files the last Run moved aside.
    int32_t GetMovedAsideCount() const { return m_movedAside; }

private:
    // The noted failures of a file (0 when none).
    int32_t ReadTries(const std::string& triesFolder, const char* name);
    // Writes count for the file, synced; a count that cannot be written is lost.
    void NoteFailure(const std::string& triesFolder, const char* name, int32_t count);
    void MoveAside(const HDBMailFolder& folder, const std::string& triesFolder, const char* name);
    // Where the count of a file's failures lies.
    std::string TriesPath(const std::string& triesFolder, const char* name) const;
    // The end of a batch of files: committed and let go of when others wait (or after
    // kBatchesHeldAtMost batches), and the settings fetched again.
    void EndBatch(int32_t& heldBatches);

    int32_t m_library;
    std::string m_triesPrefix;  // before the file's name: the library's, in the temporary folder
    HDBMailRecordConf* m_conf;
    std::unique_ptr<HDBMailRecordEditor> m_editor;
    int32_t m_movedAside = 0;
};

// The second half of an import after the receiver's Run: takes the library for writing, drops the
// kept UIDs the server no longer listed, lets write run a writer over the library's settings
// (its answer is the answer here; 13680 when the settings are gone), commits, lets go of the
// library and the main store, and only then deletes on the server (FinishOnServer). Raises what
// those raise.
int32_t WriteReceivedMail(int32_t library, HDBMailRecordReceiver& receiver,
                          const std::function<int32_t(HDBMailRecordConf& conf)>& write);

// Deletes chosen messages of the library's mailbox by UID; the kept-UID list is not touched. It
// reads the settings' copy only, so the caller lets go of its stores before Run.
class HDBMailRecordRemover {
public:
    HDBMailRecordRemover(int32_t library, HMailFetchSettings settings)
        : m_library(library), m_conf(std::move(settings)) {}
    virtual ~HDBMailRecordRemover() = default;
    HDBMailRecordRemover(const HDBMailRecordRemover&) = delete;
    HDBMailRecordRemover& operator=(const HDBMailRecordRemover&) = delete;

    // The messages deleted: every one whose UID equals (byte for byte) one of uids. 0 when the
    // mailbox is empty or the server gives no UIDs. Raises 1121, 1102 (log-in or STAT), 1104
    // (a refused DELE) and HToolsException 2.
    virtual int32_t Run(const std::vector<std::string>& uids);

private:
    int32_t m_library;
    HMailFetchSettings m_conf;
};
