// `db` with one more template object, "EditorHook", for the whole-program tests of the record
// editor until the page object "Record" exists: its methods call the editor as that page object
// will ("DID", "RID", "mode" of the request) and answer the record number.
#include "app/wiring.h"
#include "objstore/dispatch.h"
#include "records/record_editor.h"
#include "server/command_line.h"
#include "server/request.h"
#include "server/system.h"
#include "tktools/exceptions.h"

namespace {

class HEditorHook : public HObject {
public:
    const HValue& Call(const char* name, HArgs& args) override {
        static constexpr HMethodRow<HEditorHook> kRows[] = {
            {"Add", &HEditorHook::AddMethod},
            {"Update", &HEditorHook::UpdateMethod},
            {"Delete", &HEditorHook::DeleteMethod},
        };
        if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
        return HObject::Call(name, args);
    }

private:
    static HRequest& Request() {
        HSystem* system = GetSystem();
        if (system == nullptr) throw HServerException(HErrorCode::kNotWired);
        return system->GetRequest();
    }
    static int32_t Arg(const char* name) {
        const HValue* value = Request().GetArgs().FindValue(name);
        return value != nullptr ? value->AsInt() : 0;
    }
    const HValue& AddMethod(HArgs&) {
        HDBTolvaRecordEditor editor(Arg("DID"), Request());
        const HValue* mode = Request().GetArgs().FindValue("mode");
        const bool reuse = mode != nullptr && IsName(mode->AsString(), "reuse");
        return m_answer(reuse ? editor.AddReusedRecord(Arg("RID")) : editor.AddRecord());
    }
    const HValue& UpdateMethod(HArgs&) {
        HDBTolvaRecordEditor(Arg("DID"), Request()).UpdateRecord(Arg("RID"));
        return m_answer(Arg("RID"));
    }
    const HValue& DeleteMethod(HArgs&) {
        HDBTolvaRecordEditor(Arg("DID"), Request()).DeleteRecord(Arg("RID"));
        return m_answer(Arg("RID"));
    }

    HAnswer m_answer;
};

}  // namespace

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    return RunForExitStatus(HasCommandLineJob(), [&] {
        HProcess process;
        HEditorHook hook;
        process.system.AddNamedObject("EditorHook", &hook);
        process.server.Run(argc, argv);
        return process.system.GetError();
    });
}
