// Feeds arbitrary argument names to "Folder"."Open" of a guest over a tree three deep beside a
// second top folder: only an unknown folder may be refused (501), the answer is empty or a
// number, and the guest's open set names only folders that exist.
//
// Input: lines "name=value"; "#n" (n one digit) in a name or value stands for the id of the
// n-th folder (mod their count), so that a corpus can name folders whose ids the store decides.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/folders.h"
#include "model/system_users.h"
#include "pages/folder_command.h"
#include "tktools/args.h"

namespace fuzz_folder_open_args {

using fuzz::Fail;

struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("folder_open_fuzz", false) {
        HDBUserDirectory::Install(&users);
        command.Attach(&system);
        // The cookie each change writes stays in the response instead of reaching the output.
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
        HDBFolder* a = CreateFolder(0, "A", "", "");
        HDBFolder* b = CreateFolder(static_cast<int32_t>(a->GetID()), "B", "", "");
        HDBFolder* c = CreateFolder(static_cast<int32_t>(b->GetID()), "C", "", "");
        HDBFolder* d = CreateFolder(0, "D", "", "");
        for (HDBFolder* folder : {a, b, c, d}) folders.push_back(static_cast<int32_t>(folder->GetID()));
    }
    HDBSystemUserDirectory users;
    HDBFolderCommand command;
    std::vector<int32_t> folders;
};

std::string WithFolderIds(const World& world, std::string text) {
    for (size_t at = text.find('#'); at != std::string::npos && at + 1 < text.size(); at = text.find('#', at)) {
        if (text[at + 1] < '0' || text[at + 1] > '9') {
            ++at;
            continue;
        }
        const std::string id = std::to_string(world.folders[static_cast<size_t>(text[at + 1] - '0') % world.folders.size()]);
        text.replace(at, 2, id);
        at += id.size();
    }
    return text;
}

bool IsKnown(const World& world, int32_t id) {
    for (int32_t folder : world.folders)
        if (folder == id) return true;
    return false;
}

}  // namespace fuzz_folder_open_args

FUZZ_TARGET(folder_open_args) {
    using namespace fuzz_folder_open_args;
    if (size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    request.GetArgs().RemoveAll();
    request.GetResponse().ResetHeaderOutput();
    ClearRequestOpenSet();
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data), size),
                           [&](const std::string& name, const std::string& text) {
                               fuzz::AddArgument(request, WithFolderIds(*world, name), WithFolderIds(*world, text));
                           });
    HArgs args;
    try {
        const HValue& shown = world->command.Call("Open", args);
        if (!shown.IsEmpty() && shown.GetType() != kValueLong && shown.GetType() != kValueString) Fail();
    } catch (const HServerException& e) {
        if (e.GetCode() != static_cast<int32_t>(HErrorCode::kObjectMissing)) Fail();
    }
    for (int32_t id : request.GetOpenFolderSet().ids)
        if (!IsKnown(*world, id)) Fail();
    return 0;
}
