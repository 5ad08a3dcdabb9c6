// Arbitrary argument sets into the form readers: split dates and times, spans typed as counts
// and day spans. Each input line is "name=value" (the value typed as the request types it);
// every failure must be one of the readers' documented codes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/exceptions.h"

namespace {

bool IsReaderCode(int32_t code) {
    switch (code) {
        case 10401: case 10404: case 10415: case 13911: case 13912: case 13913: return true;
        default: return false;
    }
}

template <class F>
void Checked(F&& call) {
    try {
        call();
    } catch (const HServerException& e) {
        if (!IsReaderCode(e.GetCode())) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HDBSystem* system = [] {
        auto* s = new HDBSystem;
        static HDBServer server{*s};
        s->Attach(server);
        s->SetRequestTime(1700000000);
        return s;
    }();
    HCGIArgs& args = system->GetRequest().GetArgs();
    args.RemoveAll();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) {
            std::string value = line.substr(eq + 1);
            args.Add(line.substr(0, eq)).GetValue().Parse(value.data(), static_cast<int32_t>(value.size()));
        }
        start = end + 1;
    }
    static const char* const kSpan[4] = {"Day0", "Hour0", "Minute0", "Second0"};
    int32_t seconds = 0;
    Checked([&] { ReadTimeSpanParts(args, kSpan, seconds); });
    HDBTolvaDefaultCGIParameter defaults(args);
    defaults.GetSID();
    static_cast<void>(defaults.GetRev() + defaults.GetVID() + defaults.GetFVID() + defaults.GetQID());

    HDBTolvaSearchConditionParameter form;
    form.Attach(system);
    form.GetLevel();
    for (int32_t group = 0; group <= 3; ++group) {
        form.GetOR(group);
        form.GetCC(group);
        for (int32_t i = 0; i < 3; ++i) {
            form.GetFID(group, i);
            form.GetExpr(group, i);
            form.GetLogin(group, i);
            form.GetDaySpanExpr(group, i);
            // A field number needs a library; the record-info columns and plain texts do not.
            std::string name = group == 2 ? "FID2_" + std::to_string(i) : "FID" + std::to_string(i);
            const HValue& field = ArgumentValue(args, name.c_str());
            if (!field.IsEmpty() && field.GetType() != kValueString) continue;
            Checked([&] { form.GetValue(group, i); });
            Checked([&] { form.GetDaySpanValue(group, i); });
        }
    }
    return 0;
}
