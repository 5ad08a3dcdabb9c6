// The methods of "Command" that connect the users to the Ombrel data, change that connection,
// and take the connected data over as the program's own users store.
#include <cstdio>
#include <string>

#include "model/maintenance.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "pages/form_readers.h"
#include "pages/page_objects.h"
#include "platform/random.h"
#include "platform/share_file.h"
#include "server/cgi_text.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/cfxfile.h"
#include "tktools/collection.h"
#include "tktools/digest.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr int32_t kOmbrelSQLiteMode = 3;

// The users store's own file name (its store name "DBUser" in lower case).
constexpr const char* kOwnUsersStoreName = "dbuser";

HValue OmbrelLong(int32_t n) {
    HValue value;
    value.SetLong(n);
    return value;
}

HValue OmbrelText(const std::string& text) {
    HValue value;
    value.SetString(text.c_str());
    return value;
}

// A folder typed by the administrator in the stored form: trimmed, backslashes only, no doubled
// or trailing separator.
std::string NormalizedFolder(const HValue& typed) {
    HString folder(ValueText(typed).c_str());
    NormalizeWindowsPath(folder);
    return folder.GetText();
}

bool IsOmbrelFile(const std::string& path) { return FileExists(path.c_str()) && !IsDirectory(path.c_str()); }

// The data file of a mode for a stored folder ('\\' form); empty when the mode has none: mode 0,
// a mode above 3, and modes 1 and 3, which need a folder.
std::string OmbrelDataFile(const std::string& programDirectory, const std::string& storedFolder, int32_t mode) {
    if (mode < 1 || mode > kOmbrelSQLiteMode) return std::string();
    // An empty folder names the program's own installation only inside the sibling program (2);
    // for the others it would name files at the file system's root.
    if (storedFolder.empty() && mode != 2) return std::string();
    std::string folder = platform::NativePath(storedFolder.c_str());
    std::string path;
    GetOmbrelDataPath(programDirectory, folder, mode, path);
    return path;
}

// Whether the data file and the program file of the mode are there; mode 0 and modes above 3
// need nothing.
bool OmbrelFilesPresent(const std::string& programDirectory, const std::string& storedFolder, int32_t mode) {
    if (mode < 1 || mode > kOmbrelSQLiteMode) return true;
    std::string data = OmbrelDataFile(programDirectory, storedFolder, mode);
    if (data.empty() || !IsOmbrelFile(data)) return false;
    std::string folder = platform::NativePath(storedFolder.c_str());
    const char* program = mode == 1 ? "ombrel.exe" : "px.exe";
    std::string programFile = folder.empty() ? programDirectory + program : folder + "/" + program;
    return IsOmbrelFile(programFile);
}

// The classes that the conversion of the SQLite data replaces by empty objects: its string maps
// and indexes, which the program's own store keeps in another form.
int32_t KeepConvertedObject(HPersist* object, void*) {
    static constexpr const char* kDropped[] = {"HStringMap", "HStringNode", "HStringItem",
                                               "HDBIndexMap", "HDBIndexNode", "HDBIndexItem"};
    const char* tag = object->GetClassTag();
    for (const char* name : kDropped)
        if (tag != nullptr && std::string(tag) == name) return 0;
    return 1;
}

void RemoveStoreFiles(const std::string& path) {
    HString mirror;
    HOdbDatabase::MirrorFileName(path.c_str(), mirror);
    if (FileExists(path.c_str())) RemoveFile(path.c_str());
    if (FileExists(mirror.GetText())) RemoveFile(mirror.GetText());
}

}  // namespace

HObject* HDBCommand::MainRoot() {
    HObject* root = System().GetDataStores().GetMainRoot();
    if (root == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return root;
}

const HValue& HDBCommand::ConnectOmbrelMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    HObject* root = MainRoot();
    const int32_t oldMode = root->GetProperty("ConnectOmbrel").AsInt();
    const int32_t newMode = ArgumentValue(request, "ConnectOmbrel").AsInt();
    root->SetProperty("ConnectOmbrel", OmbrelLong(newMode));
    const std::string oldFolder = ValueText(root->GetProperty("ConnectDir"));
    const std::string newFolder = NormalizedFolder(ArgumentValue(request, "ConnectDir"));
    if (!OmbrelFilesPresent(system.GetProgramDirectory(), newFolder, newMode))
        throw HServerException(HErrorCode::kOmbrelFilesMissing);
    root->SetProperty("ConnectDir", OmbrelText(newFolder));
    const bool changed = oldMode != newMode || (oldMode != 0 && newMode != 0 && !EqualsNoCase(oldFolder, newFolder));
    if (!changed) return HValue::Empty();

    // A timestamp, as every "MTime" it is compared with: user entries made before it are void.
    HValue now;
    now.SetTimeStamp(system.GetRequestTime());
    root->SetProperty("ConnectTime", now);
    // Administrators and support contacts name users by identifier: other users now.
    HDBAdmin& admin = system.GetDBAdmin();
    admin.Load();
    admin.ClearIds();
    admin.Save(false);
    AsVector(GetChildObject(MainRootChild("Support"), "UIDs", kKindVector, "Items"))->RemoveAll();
    system.GetOmbrel().Check();
    system.WriteSystemLog(kSyslogOmbrelConnection)->SetProperty("ConnectOmbrel", OmbrelLong(newMode));
    return m_answer(1);
}

const HValue& HDBCommand::ReConnectOmbrelMethod(HArgs&) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    HObject* root = MainRoot();
    const int32_t mode = ArgumentValue(request, "ConnectOmbrel").AsInt();
    root->SetProperty("ConnectOmbrel", OmbrelLong(mode));
    const std::string folder = NormalizedFolder(ArgumentValue(request, "ConnectDir"));
    if (!OmbrelFilesPresent(system.GetProgramDirectory(), folder, mode))
        throw HServerException(HErrorCode::kOmbrelFilesMissing);
    root->SetProperty("ConnectDir", OmbrelText(folder));
    if (mode == 0) {
        HValue now;
        now.SetTimeStamp(system.GetRequestTime());
        root->SetProperty("ConnectTime", now);
    }
    system.WriteSystemLog(kSyslogOmbrelConnection)->SetProperty("ConnectOmbrel", OmbrelLong(mode));
    return HValue::Empty();
}

const HValue& HDBCommand::ConnectOmbrelImportMethod(HArgs&) {
    HDBSystem& system = System();
    HObject* root = MainRoot();
    const int32_t mode = root->GetProperty("ConnectOmbrel").AsInt();
    const std::string folder = ValueText(root->GetProperty("ConnectDir"));
    const std::string program = system.GetProgramDirectory();
    if (mode < 1 || mode > kOmbrelSQLiteMode || !OmbrelFilesPresent(program, folder, mode))
        throw HServerException(HErrorCode::kOmbrelFilesMissing);
    const std::string source = OmbrelDataFile(program, folder, mode);
    const std::string mainPath = MakeDataFilePath(system.GetStores().GetContext(), kOwnUsersStoreName, 0, nullptr);
    const HDateTime& at = system.GetRequestDateTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d%02d%02d%02d", at.date.year, at.date.month, at.date.day,
                  at.time.hour, at.time.minute, at.time.second);
    const std::string backupPath = mainPath + stamp;

    const int32_t loginId = system.GetLoggedInUserId();
    system.GetUsersStore().UseOwnStore();

    // The new store is made complete beside the old one; the old one is touched only once it is.
    unsigned char nonce[8];
    platform::SecureRandomBytes(nonce, sizeof nonce);
    const std::string tempPath = mainPath + "." + BytesToLowerHex(nonce, sizeof nonce) + ".new";
    try {
        if (mode == kOmbrelSQLiteMode) {
            HOdbDatabase converter(0x80000, 4096);
            if (!converter.ConvertFromSQLite(source.c_str(), tempPath.c_str(), KeepConvertedObject, nullptr))
                throw HServerException(HErrorCode::kStoreOpenFailed);
        } else {
            if (!CopyFileTo(source.c_str(), tempPath.c_str(), 1)) throw HServerException(HErrorCode::kFileCopyFailed);
            HDBOptimizer::Require().OptimizeFile(tempPath, 0);
        }
        if (!HOdbDatabase::ReplaceKeepingBackup(tempPath.c_str(), mainPath.c_str(), backupPath.c_str()))
            throw HServerException(HErrorCode::kFileMoveFailed);
    } catch (...) {
        RemoveStoreFiles(tempPath);
        throw;
    }

    root->SetProperty("ConnectOmbrel", OmbrelLong(0));
    system.GetOmbrel().Check();
    system.OpenForWriting(StoreWriteSlot::Ombrel);
    HValue now;
    now.SetDateTime(at);
    HCollection* users = AsCollection(system.GetUserList());
    for (HIterator* it = users != nullptr ? users->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* user = it->Next()) user->SetProperty("PasswordChangeDate", now);
    if (loginId != 0 && users != nullptr && users->ContainsID(loginId)) {
        HObject* user = users->GetByID(loginId);
        std::string digest;
        system.GetUserDigest(user, digest);
        system.SetLoginUser(user, digest);
    }
    system.WriteSystemLog(kSyslogOmbrelTakenOver)->SetProperty("ConnectOmbrel", OmbrelLong(mode));
    return HValue::Empty();
}
