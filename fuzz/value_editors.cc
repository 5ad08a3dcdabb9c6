// Feeds arbitrary record-form argument sets, and a file part, to the record editor adding a
// record to a real library with one field of each of the eighteen types in turn: only the
// documented input refusals may come out, never a crash or another error.
//
// Input: byte 0 the type position, byte 1 the field's switches (bit 0 required, bit 1 on the
// form, bit 2 seconds shown, bits 3-6 the time-span units, bit 7 link alias); then lines
// "name=value", in whose names "#" stands for the field id; a line "@name=bytes" is an upload
// for the field with that file name.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "model/field_changes.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "objstore/database.h"
#include "model/library_log.h"
#include "model/notification.h"
#include "records/record_editor.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/request_body.h"
#include "tests/model/user_table.h"
#include "tests/objstore/memory_store.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

[[noreturn]] void Fail() { std::abort(); }

using C = HErrorCode;
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kNameEmpty),          static_cast<int32_t>(C::kNumberInputInvalid),
    static_cast<int32_t>(C::kRecordUrlSchemeNotAllowed), static_cast<int32_t>(C::kTimeSpanPartInvalid),
    static_cast<int32_t>(C::kNextNumberLimit),    static_cast<int32_t>(C::kCalculatorMissing),
    static_cast<int32_t>(C::kInvalidDate),        static_cast<int32_t>(C::kInvalidTime),
    static_cast<int32_t>(C::kInvalidDateTime),    static_cast<int32_t>(C::kNotImageFileName),
    static_cast<int32_t>(C::kUploadNameInvalid),  static_cast<int32_t>(C::kFileWriteFailed),
    static_cast<int32_t>(C::kFileCopyFailed),     static_cast<int32_t>(C::kUploadCutShort),
    static_cast<int32_t>(C::kRecordNumberLimit),
};

// The notification and the log are the layers above; the editor must reach both.
class QuietNotifier : public HDBNotifier {
public:
    void SendAddNotification(int32_t, int32_t) override {}
    void SendEditNotification(int32_t, int32_t, const HDWordArray&) override {}
    void SendDeleteNotification(int32_t, int32_t, int32_t) override {}
    void SendDeleteAllNotification(int32_t) override {}
    void SendReplaceNotification(int32_t, int32_t, const char*, const char*, int32_t, int32_t) override {}
    void SendReLookupNotification(int32_t, int32_t) override {}
    void SendCopyNotification(int32_t, int32_t, int32_t) override {}
    void SendCommentNotification(int32_t, int32_t, int32_t) override {}
    void RemoveNotificationConf(HObject*) override {}
    void RemoveMailRecordConf(HObject*) override {}
};
class QuietLog : public HDBOperationLog {
public:
    void WriteLine(int32_t, const char*, const char*, const char*) override {}
    void WriteReplace(int32_t, int32_t, const HDBReplaceLogDetails&) override {}
    void WriteDeleteAll(int32_t, int32_t, const char*) override {}
    void WriteReLookup(int32_t, int32_t, int32_t, const char*) override {}
    void WriteAddRecordComment(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecordComment(int32_t, int32_t, int32_t) override {}
};
const std::string kBoundary = "--fUzZbOuNd";

// The application's system object whose "DB" and "Profile" live in a store kept in memory.
class FuzzSystem : public HDBSystem {
public:
    HObject* GetObject(const char* name) override {
        if (IsName(name, "DB")) return m_db;
        if (IsName(name, "Profile")) return m_profile;
        return HDBSystem::GetObject(name);
    }
    HObject* m_db = nullptr;
    HObject* m_profile = nullptr;
};

struct World {
    static inline std::string s_directory;
    World() {
        char pattern[] = "/tmp/value_editors_fuzzXXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail();
        directory = std::string(pattern) + "/";
        s_directory = directory;
        std::atexit([] { std::filesystem::remove_all(s_directory); });
        for (const char* sub : {"tva/file", "tva/data/db", "tva/tmp"})
            if (!MakeDirectory((directory + sub).c_str(), 1)) Fail();
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        HPersist* db = store.CreateObject("Object");
        HPersist* profile = store.CreateObject("Object");
        if (store.SetRootChild("DB", db) != 1 || store.SetRootChild("Profile", profile) != 1) Fail();
        system.m_db = AsTarget(db);
        system.m_profile = AsTarget(profile);
        system.SetRequestTime(1700000000);
        server.SetProgramDirectory(directory);
        system.Attach(server);
        server.GetRequest().GetUploads().SetTempFolder(directory + "tva/tmp");
        system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
        users.users = {10};
        users.current = 10;
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
    }
    QuietNotifier notifier;
    QuietLog log;
    HUserTable users;
    HDBModelRegistrars registrars;
    FuzzSystem system;
    HDBServer server{system};
    HMemoryStore store;
    std::string directory;
    int32_t library = 0;
};

void ReadUpload(World& world, HRequest& request, const std::string& fid, const std::string& name, const std::string& bytes) {
    const std::string body = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + fid + "\"; filename=\"" +
                             name + "\"\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
    const std::string path = world.directory + "body";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) Fail();
    ::lseek(fd, 0, SEEK_SET);
    HRequestBody reader(fd, static_cast<int64_t>(body.size()));
    request.GetUploads().Read(reader, "--" + kBoundary);
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetArgs().RemoveAll();
    request.GetUploads().RemoveAll();

    HObject* inner = GetDatabaseInner(world->library, false);
    const int32_t flags = data[1];
    HDBField* field = CreateField(inner, static_cast<FieldType>(data[0] % 18));
    field->SetProperty("Necessary", LongValue(flags & 1));
    field->SetProperty("Second", LongValue((flags >> 2) & 1));
    field->SetProperty("UnitDay", LongValue((flags >> 3) & 1));
    field->SetProperty("UnitHour", LongValue((flags >> 4) & 1));
    field->SetProperty("UnitMinute", LongValue((flags >> 5) & 1));
    field->SetProperty("UnitSecond", LongValue((flags >> 6) & 1));
    field->SetProperty("Alias", LongValue((flags >> 7) & 1));
    const std::string fid = std::to_string(field->GetID());

    std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        const std::string line = rest.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        const std::string text = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        if (!name.empty() && name[0] == '@') {
            ReadUpload(*world, request, fid, name.substr(1), text);
            continue;
        }
        for (size_t at = name.find('#'); at != std::string::npos; at = name.find('#', at + fid.size()))
            name.replace(at, 1, fid);
        HValue value;
        value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
        request.GetArgs().Add(name).SetValue(value);
    }

    (void)inner;
    try {
        HDBTolvaRecordEditor(world->library, request).AddRecord();
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) {
            std::fprintf(stderr, "undocumented error %d\n", e.GetCode());
            Fail();
        }
    }
    // One field at a time, so that every input meets only its own field.
    DeleteField(world->library, static_cast<int32_t>(field->GetID()));
    try {
        // The queued actions hold the uploads, which go with the next input.
        world->system.GetFileQueues().RunFileActions();
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) Fail();
    }
    return 0;
}
