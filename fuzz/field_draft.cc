// Arbitrary argument sets of the field form into the field draft ("Field"."UpdateDraft"): byte 0
// picks the type (18 an unknown name), then lines "name=value" (typed as the request types
// them). The draft takes any set without a crash or an exception, and its lists stay bounded by
// what the set names: no id is listed twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "model/model_classes.h"
#include "pages/field_command.h"
#include "script/script.h"
#include "server/cgi_args.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/objstore/memory_store.h"
#include "tktools/collection.h"

namespace fuzz_field_draft {

[[noreturn]] void Fail() { std::abort(); }

// Every value of the list, by its text, at most once.
void CheckUnique(HObject* owner, const char* name) {
    HVector* list = owner != nullptr ? AsVector(owner->GetObject(name)) : nullptr;
    if (list == nullptr) return;
    std::set<std::string> seen;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (!seen.insert(list->GetAt(i).AsString()).second) Fail();
}

}  // namespace fuzz_field_draft

FUZZ_TARGET(field_draft) {
    using namespace fuzz_field_draft;
    if (size < 1 || size > 4096) return 0;
    static HDBModelRegistrars* registrars = new HDBModelRegistrars;
    static HDBSystem* system = [] {
        auto* s = new HDBSystem;
        static HDBServer server{*s};
        s->Attach(server);
        // The TimeCalc constants are read as template variables, the request's arguments.
        GetScript().m_server = &server;
        GetScript().m_system = s;
        return s;
    }();
    static_cast<void>(registrars);
    HCGIArgs& args = system->GetRequest().GetArgs();
    args.RemoveAll();
    const int32_t type = data[0] % 19 == 18 ? -1 : data[0] % 19;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        args.Add(line.substr(0, eq)).GetValue().Parse(value.data(), static_cast<int32_t>(value.size()));
        start = end + 1;
    }
    // A fresh store per input, so that nothing carries over from one set to the next.
    HMemoryStore store;
    if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
    HObject* draft = store.CreateObject("Object");
    if (draft == nullptr || store.SetRootChild("Draft", static_cast<HPersist*>(draft)) != 1) Fail();
    // Twice: a second submission over the draft the first one left.
    for (int round = 0; round < 2; ++round) UpdateFieldDraft(draft, type, args);
    CheckUnique(draft, "Items");
    CheckUnique(draft->GetObject("Calc"), "SumFields");
    CheckUnique(draft->GetObject("TimeCalc"), "SumFields");
    return 0;
}
