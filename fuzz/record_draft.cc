// Feeds arbitrary record-form arguments and file parts to "Record"."MakeDraft" over a library
// with a field of each of the eighteen types and a relation to a second library: only the
// documented refusals may come out, never a crash or another error.
//
// Input: byte 0 chooses the call (bits 0-1: no relation, the relation by its key field's input,
// or by the related record number of byte 1; bit 2 "SearchLookup"), bits 3-7 with byte 1 the
// type position of the relation's key field; then lines "name=value", in whose names "#x"
// (x one of 'a' to 'r', the type position) stands for the id of that type's field; a line
// "@x:name=bytes" is an upload for that field with the file name.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/system_users.h"
#include "pages/record_command.h"
#include "server/template_engine.h"
#include "tktools/args.h"
#include "tktools/collection.h"

namespace fuzz_record_draft {

using fuzz::Fail;
using C = HErrorCode;
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kObjectMissing),     static_cast<int32_t>(C::kInvalidArgument),
    static_cast<int32_t>(C::kTimeSpanPartInvalid), static_cast<int32_t>(C::kInvalidDate),
    static_cast<int32_t>(C::kInvalidTime),       static_cast<int32_t>(C::kInvalidDateTime),
    static_cast<int32_t>(C::kFileWriteFailed),   static_cast<int32_t>(C::kUploadCutShort),
};

// Template variables are the request's arguments here: no page runs.
class FuzzEngine : public HTemplateEngine {
public:
    explicit FuzzEngine(HRequest& request) : m_request(request) {}
    void Attach(HServer*, HSystem*) override {}
    void Load(HStdioFile&) override {}
    void Run() override {}
    bool HasBodyBegun() override { return false; }
    HValue GetValue(const char* path) override {
        const HValue* value = m_request.GetArgs().FindValue(path);
        return value != nullptr ? *value : HValue();
    }
    void SetVariable(const char*, const HValue&) override {}

private:
    HRequest& m_request;
};

// A logged-in user's request over a library with a field of every type, related to a second
// library ("makers") with two records.
struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("record_draft_fuzz", true) {
        SetTemplateEngine(&engine);
        // The rights of a chosen related record ask who the user is, as in a request of db.
        HDBUserDirectory::Install(&users);
        command.Attach(&system);

        HDBDatabase* makersEntry = CreateDatabaseEntry(GetRootFolder());
        HObject* makers = CreateDatabaseInner(makersEntry);
        makersLibrary = static_cast<int32_t>(makersEntry->GetID());
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        HObject* inner = CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
        for (int32_t type = 0; type < 18; ++type) {
            HDBField* own = CreateField(inner, static_cast<FieldType>(type));
            HDBField* source = CreateField(makers, static_cast<FieldType>(type));
            for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"}) {
                own->SetProperty(unit, LongValue(1));
                source->SetProperty(unit, LongValue(1));
            }
            fids[type] = static_cast<int32_t>(own->GetID());
            sourceFids[type] = static_cast<int32_t>(source->GetID());
            fields[type] = own;
        }
        for (int32_t n = 0; n < 2; ++n) {
            HRecord* record = CreateRecordInDatabase(makers, 0);
            HValue text;
            text.SetString(n == 0 ? "M1" : "http://maker.example/");
            for (int32_t type : {0, 1, 3, 5, 6}) record->SetValue(sourceFids[type], text);
            record->SetValue(sourceFids[2], LongValue(12));
            record->SetValue(sourceFids[15], LongValue(90000));
        }
        HObject* list = GetOrCreateChild(inner, "FieldRelations", "DBFieldRelations");
        relation = AsPersist(inner)->GetDatabase()->CreateObject("DBFieldRelation");
        AsCollection(list)->Add(relation);
        relation->SetProperty("RDID", LongValue(makersLibrary));
        for (int32_t type : {1, 3, 5}) {
            fields[type]->SetProperty("RFID", LongValue(sourceFids[type]));
            LinkFieldToRelation(relation, *fields[type]);
        }
        relationId = static_cast<int32_t>(relation->GetID());
    }
    FuzzEngine engine{server.GetRequest()};
    HDBSystemUserDirectory users;
    HDBRecordCommand command;
    int32_t library = 0, makersLibrary = 0, relationId = 0;
    int32_t fids[18] = {}, sourceFids[18] = {};
    HDBField* fields[18] = {};
    HPersist* relation = nullptr;
};

// "#x" in a name: the id of the field of type position x - 'a'.
void ReplaceFieldMarks(World& world, std::string& name) {
    for (size_t at = name.find('#'); at != std::string::npos && at + 1 < name.size(); at = name.find('#', at)) {
        const int32_t type = static_cast<unsigned char>(name[at + 1]) - 'a';
        const std::string fid = type >= 0 && type < 18 ? std::to_string(world.fids[type]) : "0";
        name.replace(at, 2, fid);
        at += fid.size();
    }
}

}  // namespace fuzz_record_draft

FUZZ_TARGET(record_draft) {
    using namespace fuzz_record_draft;
    if (size < 2 || size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetArgs().RemoveAll();
    request.GetUploads().RemoveAll();
    request.GetArgs().Add("DID").GetValue().SetLong(world->library);
    request.GetArgs().Add("SSID").GetValue().SetString("1fuzzdraft");
    world->relation->SetProperty("SearchLookup", LongValue((data[0] >> 2) & 1));
    world->relation->SetProperty("FID", LongValue(world->fids[((data[0] >> 3) + data[1]) % 18]));
    world->relation->SetProperty("RFID", LongValue(world->sourceFids[((data[0] >> 3) + data[1]) % 18]));

    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
                           [&](std::string name, const std::string& text) {
                               if (name.size() >= 3 && name[0] == '@' && name[2] == ':') {
                                   std::string fid = "#" + name.substr(1, 1);
                                   ReplaceFieldMarks(*world, fid);
                                   world->ReadUpload(fid, name.substr(3), text);
                                   return;
                               }
                               ReplaceFieldMarks(*world, name);
                               fuzz::AddArgument(request, name, text);
                           });

    HArgs args;
    const int32_t mode = data[0] & 3;
    if (mode >= 1) args.Add(LongValue(mode == 3 ? 4242 : world->relationId));
    if (mode == 2) args.Add(LongValue(data[1] % 4));
    try {
        world->command.Call("MakeDraft", args);
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) Fail();
    }
    world->RunFileActions(kDocumented);
    return 0;
}
