// The access gate "Access" and the database administrator's gate.
//
// Before any row: while no administrator's password is set (a fresh installation), every check
// shows the page that sets it (kFirstRunPage), whoever asks, and only that page's own POST
// ("Admin" "AdminPasswordLimit") passes; the call without arguments raises it too.
// The rows, first match deciding (a1, a2 compared without case; "denied N": the login page for
// a guest, error N for a user):
//   "Admin"                  database administrator, then the password limit (10110)
//   "Login"                  a user must be logged in (10112 for the user synchronisation)
//   "Advanced" "CSV" ...     the library's bulk-operation bit: denied 13871 to 13876; "XML"
//                            first reads records and answers a guest with 13875
//   "Read"/"Write"/"Create"/"Delete" "Record"
//                            record rights 1/2/4/8 with the creator's bits: denied 13722-13725
//   "Read" "Database"        reading the library's records at all (its list): the record read
//                            right without a record; the library is a3 when given, else "DID"
//   "Read" "Folder"          folder rights: denied 13790
//   "Write" "Folder"         folder rights, then creating folders: denied 13790, 13793
//   "Create" "Database"      folder rights, then creating libraries: denied 13790, 13794
//   "Write" "Database"       the library's folder, then administering it: denied 13792, 13776
//   "CommandLine"            only a command-line job: 10103
// Any other combination is a page naming a check that does not exist: kAccessUnknown, so that a
// misspelt gate refuses everyone instead of passing everyone. Page objects that list folders or
// libraries check each one they list themselves; the gate checks only the one the request names.
#include "server/access_gate.h"

#include <cstdlib>
#include <string>

#include "objstore/object_lookups.h"
#include "server/cgi_text.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// The page a fresh installation shows until the administrator's password is set: the password
// and whether guests may see anything.
constexpr const char* kFirstRunPage = "DBAdminFirst";

HLibraryRights* g_libraryRights = nullptr;

HLibraryRights& Rights() {
    if (g_libraryRights == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *g_libraryRights;
}

// What one check decided.
struct Outcome {
    enum class Kind { kAllowed, kLoginPage, kError };
    Kind kind = Kind::kAllowed;
    HErrorCode code = HErrorCode::kInvalidArgument;

    static Outcome Allowed() { return {}; }
    static Outcome LoginPage() { return {Kind::kLoginPage, HErrorCode::kInvalidArgument}; }
    static Outcome Error(HErrorCode code) { return {Kind::kError, code}; }
    bool IsAllowed() const { return kind == Kind::kAllowed; }
};

// The bulk operations the gate names, their bit of "AdvancedAccess" and their refusal.
struct AdvancedRow {
    const char* name;
    int32_t bit;
    HErrorCode code;
};

const AdvancedRow* FindAdvancedRow(const std::string& name) {
    static const AdvancedRow kAdvanced[] = {
        {"CSV", 1, HErrorCode::kCsvExportDenied},       {"Replace", 2, HErrorCode::kReplaceDenied},
        {"DeleteAll", 4, HErrorCode::kDeleteAllDenied}, {"ReLookup", 8, HErrorCode::kReLookupDenied},
        {"RecordCopy", 32, HErrorCode::kRecordCopyDenied},
    };
    for (const AdvancedRow& row : kAdvanced)
        if (EqualsNoCase(name, row.name)) return &row;
    return nullptr;
}

// The record read right's bit.
constexpr int32_t kReadBit = 1;

// The record rows: the right's bit, the creator's bits that admit the record's creator instead
// (none for adding: there is no record yet), whether a library manager passes, and the refusal.
struct RecordRow {
    const char* name;
    int32_t bits;
    int32_t creatorBits;
    bool editPasses;
    HErrorCode code;
};

const RecordRow* FindRecordRow(const std::string& name) {
    static const RecordRow kRecord[] = {
        {"Read", 1, 1, true, HErrorCode::kRecordReadDenied},
        {"Write", 2, 2, false, HErrorCode::kRecordWriteDenied},
        {"Create", 4, 0, false, HErrorCode::kRecordCreateDenied},
        {"Delete", 8, 8, false, HErrorCode::kRecordDeleteDenied},
    };
    for (const RecordRow& row : kRecord)
        if (EqualsNoCase(name, row.name)) return &row;
    return nullptr;
}

class HAccessGate {
public:
    explicit HAccessGate(HDBSystem& system) : m_system(system), m_args(system.GetRequest().GetArgs()) {}

    void Check(HArgs& args);

    // The login page for a guest, the error for a user.
    Outcome Denied(HErrorCode code) const { return IsGuest() ? Outcome::LoginPage() : Outcome::Error(code); }
    bool IsGuest() const { return m_system.GetLoginUser() == nullptr; }
    int32_t LongArgument(const char* name) {
        HValue* value = m_args.FindValue(name);
        return value != nullptr ? value->AsInt() : 0;
    }

    Outcome RecordRight(int32_t library, int32_t bits, int32_t creatorBits, int32_t record, bool editPasses,
                        HErrorCode code);
    Outcome RecordRowRight(int32_t library, const RecordRow& row, int32_t record) {
        return RecordRight(library, row.bits, row.creatorBits, record, row.editPasses, row.code);
    }
    Outcome LibraryWrite(int32_t library);
    Outcome AdvancedRight(int32_t library, const AdvancedRow& row);
    int32_t LibraryArgument() { return LongArgument("DID"); }

private:
    void CheckFirstRun(bool admin, const std::string& a2);
    void CheckAnonymous();
    void KeepLoginFormKey();
    void CheckAdmin(const std::string& a2);
    Outcome AdvancedXml();
    Outcome FolderRights(bool treeArguments);
    Outcome FolderThenCreate(bool library);
    int32_t FolderArgument(bool treeArguments, bool& skip);

    HDBSystem& m_system;
    HCGIArgs& m_args;
};

[[noreturn]] void RaiseOutcome(const Outcome& outcome) {
    if (outcome.kind == Outcome::Kind::kLoginPage) throw "DBLogin";
    throw HServerException(outcome.code);
}

std::string ArgText(HArgs& args, int32_t index) {
    return index < args.GetCount() ? std::string(args.GetAt(index).AsString()) : std::string();
}

void HAccessGate::Check(HArgs& args) {
    if (m_system.HasCommandLineJob()) return;
    std::string a1 = ArgText(args, 0), a2 = ArgText(args, 1), a3 = ArgText(args, 2);
    bool admin = EqualsNoCase(a1, "Admin");
    CheckFirstRun(admin, a2);
    if (!admin) CheckAnonymous();
    if (args.GetCount() == 0) return;
    auto is = [](const std::string& text, const char* name) { return EqualsNoCase(text, name); };
    Outcome outcome = Outcome::Error(HErrorCode::kAccessUnknown);
    if (admin) {
        CheckAdmin(a2);
        outcome = Outcome::Allowed();
    } else if (is(a1, "Login")) {
        outcome = Outcome::Allowed();
        if (IsGuest()) {
            auto* server = dynamic_cast<HDBServer*>(m_system.m_server);
            if (server != nullptr && server->IsUserSync()) throw HServerException(HErrorCode::kUserSyncRefused);
            outcome = Outcome::LoginPage();
        }
    } else if (is(a1, "Advanced")) {
        if (is(a2, "XML")) outcome = AdvancedXml();
        if (const AdvancedRow* row = FindAdvancedRow(a2)) outcome = AdvancedRight(LibraryArgument(), *row);
    } else if (is(a2, "Record")) {
        if (const RecordRow* row = FindRecordRow(a1))
            outcome = RecordRowRight(LibraryArgument(), *row, std::atoi(a3.c_str()));
    } else if (is(a2, "Folder")) {
        if (is(a1, "Read")) outcome = FolderRights(true);
        else if (is(a1, "Write")) outcome = FolderThenCreate(false);
    } else if (is(a2, "Database")) {
        if (is(a1, "Create")) {
            outcome = FolderThenCreate(true);
        } else if (is(a1, "Write")) {
            outcome = LibraryWrite(LibraryArgument());
        } else if (is(a1, "Read")) {
            int32_t library = a3.empty() ? LibraryArgument() : std::atoi(a3.c_str());
            outcome = RecordRight(library, 1, 1, 0, true, HErrorCode::kRecordReadDenied);
        }
    } else if (is(a1, "CommandLine")) {
        outcome = Outcome::Error(HErrorCode::kRequestNotAllowed);
    }
    if (outcome.kind == Outcome::Kind::kLoginPage) KeepLoginFormKey();
    if (!outcome.IsAllowed()) RaiseOutcome(outcome);
}

void HAccessGate::KeepLoginFormKey() {
    // The login page is shown instead of the one asked for, and nothing is committed after it:
    // the session's form key that its form carries is kept now, or the login could never be sent.
    std::string key;
    if (m_system.GetFormKey(key, false)) m_system.GetSessions().Save();
}

void HAccessGate::CheckFirstRun(bool admin, const std::string& a2) {
    HDBAdmin& dbAdmin = m_system.GetDBAdmin();
    dbAdmin.Load();
    if (!dbAdmin.GetDigest().IsEmpty()) return;
    bool post = m_system.m_server != nullptr && m_system.m_server->IsPost();
    if (admin && post && EqualsNoCase(a2, "AdminPasswordLimit")) return;
    // The page is shown instead of the one asked for, and nothing is committed after it: the
    // session's form key that its form carries is kept now, or the form could never be sent.
    std::string key;
    if (m_system.GetFormKey(key, false)) m_system.GetSessions().Save();
    throw kFirstRunPage;
}

void HAccessGate::CheckAnonymous() {
    HObject* root = m_system.GetDataStores().GetMainRoot();
    HObject* settings = root != nullptr ? GetChildObject(root, "System", kKindTarget, "Object") : nullptr;
    bool denyGuests = (settings != nullptr && settings->GetProperty("DenyAnonymous").AsInt() != 0) ||
                      m_system.IsSingleLoginInstalled();
    if (denyGuests && IsGuest()) {
        KeepLoginFormKey();
        throw "DBLogin";
    }
    if (IsGuest()) m_system.GetRequest().GetResponse().SetForwardHeader(false);
}

void HAccessGate::CheckAdmin(const std::string& a2) {
    RequireDBAdmin(m_system);
    HObject* session = m_system.GetSessionObject();
    if (session == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    // Until the administrator changes an expired password only the page that changes it opens.
    if (*session->GetProperty("AdminPasswordLimit").AsString() != '\0' && !EqualsNoCase(a2, "AdminPasswordLimit"))
        throw HServerException(HErrorCode::kAdminPasswordExpired);
}

Outcome HAccessGate::RecordRight(int32_t library, int32_t bits, int32_t creatorBits, int32_t record,
                                 bool editPasses, HErrorCode code) {
    HLibraryRights& rights = Rights();
    if (rights.IsParentFolderDenied(library)) return Denied(HErrorCode::kParentFolderDenied);
    int32_t creatorMask = 0;
    if (!rights.IsRecordRightDenied(library, bits, creatorMask)) return Outcome::Allowed();
    if (editPasses && rights.CanEditDatabase(library)) return Outcome::Allowed();
    if (IsGuest()) return Outcome::LoginPage();
    bool creatorMay = creatorBits != 0 && (creatorMask & creatorBits) == creatorBits;
    // No record named: reading is opening the list, which shows the creator his own records (none
    // at first); changing or deleting is a bulk action over some record, which the creator's
    // right covers only while the library has one of his.
    if (creatorMay && record != 0)
        creatorMay = rights.GetRecordCreator(library, record) == m_system.GetLoggedInUserId();
    else if (creatorMay && bits != kReadBit)
        creatorMay = rights.HasOwnRecords(library);
    return creatorMay ? Outcome::Allowed() : Outcome::Error(code);
}

Outcome HAccessGate::AdvancedRight(int32_t library, const AdvancedRow& row) {
    return Rights().IsAdvancedDenied(library, row.bit) ? Denied(row.code) : Outcome::Allowed();
}

// A guest is answered with the error, not the login page: the export is fetched by programs.
Outcome HAccessGate::AdvancedXml() {
    Outcome records = RecordRight(LibraryArgument(), 1, 1, 0, true, HErrorCode::kRecordReadDenied);
    if (records.kind == Outcome::Kind::kLoginPage) return Outcome::Error(HErrorCode::kXmlExportDenied);
    if (!records.IsAllowed()) return records;
    if (Rights().IsAdvancedDenied(LibraryArgument(), 16)) return Outcome::Error(HErrorCode::kXmlExportDenied);
    return Outcome::Allowed();
}

int32_t HAccessGate::FolderArgument(bool treeArguments, bool& skip) {
    skip = false;
    int32_t folder = LongArgument("ID");
    if (!treeArguments) return folder;
    // Expanding or collapsing the folder tree shows no folder's content.
    if (m_args.FindByName("Plus") != nullptr || m_args.FindByName("Minus") != nullptr) {
        skip = true;
        return 0;
    }
    for (size_t i = 0; i < m_args.GetCount(); ++i) {
        const char* name = m_args.GetAt(i).GetName().GetText();
        if (StartsWithNoCase(name, "Plus") || StartsWithNoCase(name, "Open")) folder = std::atoi(name + 4);
    }
    return folder;
}

Outcome HAccessGate::FolderRights(bool treeArguments) {
    bool skip = false;
    int32_t folder = FolderArgument(treeArguments, skip);
    if (skip || !Rights().IsFolderDenied(folder)) return Outcome::Allowed();
    return Denied(HErrorCode::kFolderDenied);
}

Outcome HAccessGate::FolderThenCreate(bool library) {
    Outcome folder = FolderRights(false);
    if (!folder.IsAllowed()) return folder;
    if (library) return Rights().CanCreateDatabase() ? Outcome::Allowed() : Denied(HErrorCode::kLibraryCreateDenied);
    return Rights().CanCreateFolder() ? Outcome::Allowed() : Denied(HErrorCode::kFolderCreateDenied);
}

Outcome HAccessGate::LibraryWrite(int32_t library) {
    if (Rights().IsParentFolderDenied(library)) return Denied(HErrorCode::kParentFolderDenied);
    return Rights().CanEditDatabase(library) ? Outcome::Allowed() : Denied(HErrorCode::kLibraryEditDenied);
}

}  // namespace

void SetLibraryRights(HLibraryRights* rights) { g_libraryRights = rights; }

HLibraryRights* GetLibraryRights() { return g_libraryRights; }

void RequireDBAdmin(HDBSystem& system) {
    HDBAdmin& admin = system.GetDBAdmin();
    admin.Load();
    if (admin.IsValid() && admin.IsDenied()) throw HServerException(HErrorCode::kNotDatabaseAdmin);
    if (admin.IsLoggedIn() != HAdminLogin::kLoggedOut) return;
    if (system.GetRequest().GetArgs().FindByName("_System") != nullptr) {
        // The login form was just sent: what the request did so far is kept.
        system.Commit();
        system.CloseSession();
    } else {
        // The login page is shown instead of the one asked for, and nothing is committed after
        // it: the form key its form carries is kept now, or the login could never be sent.
        std::string key;
        if (system.GetFormKey(key, false)) system.GetSessions().Save();
    }
    throw "DBLoginAdmin";
}

void CheckAccess(HDBSystem& system, HArgs& args) { HAccessGate(system).Check(args); }

bool MayReadLibrary(HDBSystem& system, int32_t library) {
    HAccessGate gate(system);
    return gate.RecordRight(library, 1, 1, 0, true, HErrorCode::kRecordReadDenied).IsAllowed();
}

bool MayDesignLibrary(HDBSystem& system, int32_t library) { return HAccessGate(system).LibraryWrite(library).IsAllowed(); }

bool MayUseBulkOperation(HDBSystem& system, int32_t library, const char* name) {
    const AdvancedRow* row = FindAdvancedRow(name != nullptr ? name : "");
    if (row == nullptr || !MayReadLibrary(system, library)) return false;
    return HAccessGate(system).AdvancedRight(library, *row).IsAllowed();
}

bool MayUseRecordRight(HDBSystem& system, int32_t library, const char* right, int32_t record) {
    const RecordRow* row = FindRecordRow(right != nullptr ? right : "");
    return row != nullptr && HAccessGate(system).RecordRowRight(library, *row, record).IsAllowed();
}

void HDBSystem::Access(HArgs& args) { CheckAccess(*this, args); }
