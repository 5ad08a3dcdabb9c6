// Feeds arbitrary argument sets to "FormView"."Modify" and "SetFormats" over a library with a
// field of each of the eighteen types (the first one necessary) and a form view holding them
// with a divider: only the documented refusals may come out, and a change that went through
// leaves the form view sound.
//
// Input: byte 0 chooses the call (bit 0: "SetFormats", else "Modify"; bit 1: a form view that
// does not exist); then lines "name=value", in whose names and values "#x" (x one of 'a' to 'r',
// the type position) stands for the id of that type's field.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/form_views.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/system_users.h"
#include "pages/form_view_command.h"
#include "tktools/args.h"
#include "tktools/collection.h"

namespace fuzz_form_view_args {

using fuzz::Fail;
using C = HErrorCode;
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kObjectMissing),
    static_cast<int32_t>(C::kNecessaryFieldLeftOut),
};

struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("form_view_fuzz", true) {
        HDBUserDirectory::Install(&users);
        command.Attach(&system);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        inner = CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
        for (int32_t type = 0; type < 18; ++type) {
            HDBField* field = CreateField(inner, static_cast<FieldType>(type));
            if (type == 0) field->SetProperty("Necessary", LongValue(1));
            fids[type] = static_cast<int32_t>(field->GetID());
        }
        formView = CreateFormView(library, "Fuzz");
        std::vector<HValue> entries;
        for (int32_t type = 0; type < 18; ++type) {
            entries.push_back(LongValue(fids[type]));
            if (type == 8) entries.push_back(TextValue("d"));
        }
        SetFormViewFieldList(library, formView, entries);
    }
    HDBSystemUserDirectory users;
    HDBFormViewCommand command;
    HObject* inner = nullptr;
    int32_t library = 0, formView = 0;
    int32_t fids[18] = {};
};

// "#x": the id of the field of type position x - 'a'.
std::string WithFieldIds(const World& world, std::string text) {
    for (size_t at = text.find('#'); at != std::string::npos && at + 1 < text.size(); at = text.find('#', at)) {
        const int32_t type = static_cast<unsigned char>(text[at + 1]) - 'a';
        const std::string fid = type >= 0 && type < 18 ? std::to_string(world.fids[type]) : "0";
        text.replace(at, 2, fid);
        at += fid.size();
    }
    return text;
}

// After a change that went through: the necessary field is listed, every divider's id is
// listed, and in layout mode every field's name keeps to one line.
void CheckSound(World& world) {
    HDBFormView* formView = GetFormViewOrThrow(world.inner, world.formView);
    HVector* entries = GetFieldIDList(formView);
    if (!entries->Contains(LongValue(world.fids[0]))) Fail();
    HDBDividers* dividers = formView->GetDividers();
    for (int32_t i = 0; i < dividers->GetCount(); ++i)
        if (!entries->Contains(LongValue(static_cast<int32_t>(dividers->GetIDAt(i))))) Fail();
    if (formView->GetProperty("Layout").AsInt() == 0) return;
    for (int32_t fid : world.fids) {
        HObject* format = formView->GetFieldFormat(static_cast<uint32_t>(fid));
        HObject* name = format != nullptr ? format->GetObject("FieldName") : nullptr;
        if (name == nullptr || name->GetProperty("NoWrap").AsInt() == 0) Fail();
    }
}

}  // namespace fuzz_form_view_args

FUZZ_TARGET(form_view_args) {
    using namespace fuzz_form_view_args;
    if (size < 1 || size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetArgs().RemoveAll();
    const bool formats = (data[0] & 1) != 0;
    request.GetArgs().Add("DID").GetValue().SetLong(world->library);
    request.GetArgs().Add("FVID").GetValue().SetLong((data[0] & 2) != 0 ? 9999 : world->formView);
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                           [&](const std::string& name, const std::string& text) {
                               fuzz::AddArgument(request, WithFieldIds(*world, name), WithFieldIds(*world, text));
                           });
    HArgs args;
    bool done = false;
    try {
        world->command.Call(formats ? "SetFormats" : "Modify", args);
        done = true;
    } catch (const HServerException& e) {
        if (!kDocumented.contains(e.GetCode())) Fail();
    } catch (int code) {
        if (!kDocumented.contains(code)) Fail();
    }
    if (done && !formats) CheckSound(*world);
    return 0;
}
