// The page objects' entry points.
#include "pages/page_objects.h"

#include "script/html_viewer.h"
#include "script/string_command.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/request.h"
#include "tktools/exceptions.h"

HObject* HDBCommand::GetObject(const char* name) {
    // A row whose object is not built yet answers null, as an unknown name does.
    static constexpr HObjectRow<HDBCommand> kRows[] = {
        {"CSVFile", &HDBCommand::CSVFileObject},
        {"LibraryLog", &HDBCommand::NotBuiltObject},
        {"Folder", &HDBCommand::NotBuiltObject},
        {"Database", &HDBCommand::NotBuiltObject},
        {"Field", &HDBCommand::NotBuiltObject},
        {"Query", &HDBCommand::NotBuiltObject},
        {"View", &HDBCommand::NotBuiltObject},
        {"Record", &HDBCommand::NotBuiltObject},
        {"Relation", &HDBCommand::NotBuiltObject},
        {"Totaling", &HDBCommand::NotBuiltObject},
        {"Customize", &HDBCommand::NotBuiltObject},
        {"Mail", &HDBCommand::NotBuiltObject},
        {"MyLink", &HDBCommand::NotBuiltObject},
        {"FormView", &HDBCommand::NotBuiltObject},
        {"Template", &HDBCommand::NotBuiltObject},
        {"MailRecord", &HDBCommand::NotBuiltObject},
        {"RecordCopy", &HDBCommand::NotBuiltObject},
        {"Feed", &HDBCommand::NotBuiltObject},
        {"AppLink", &HDBCommand::NotBuiltObject},
        {"RecordComment", &HDBCommand::NotBuiltObject},
        {"RichText", &HDBCommand::RichTextObject},
        {"TKApi", &HDBCommand::TKApiObject},
        {"Common", &HDBCommand::NotBuiltObject},
        {"String", &HDBCommand::StringObject},
        {"Personal", &HDBCommand::NotBuiltObject},
        {"PellamUserSync", &HDBCommand::NotBuiltObject},
        {"PlmPortlet", &HDBCommand::NotBuiltObject},
        {"FieldFormat", &HDBCommand::NotBuiltObject},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HObject::GetObject(name);
}

const HValue& HDBCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCommand> kRows[] = {
        {"ChangePassword", &HDBCommand::ChangePasswordMethod},
        {"ChangePasswordLimit", &HDBCommand::ChangePasswordLimitMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

HDBSystem& HDBCommand::RequirePasswordChange() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    if (m_system->IsOmbrelConnected() || !m_system->CanChangePassword())
        throw HServerException(HErrorCode::kPasswordChangeDenied);
    return *m_system;
}

const HValue& HDBCommand::ChangePasswordMethod(HArgs&) {
    RequirePasswordChange().ChangePasswordOnLimit();
    return HValue::Empty();
}

const HValue& HDBCommand::ChangePasswordLimitMethod(HArgs&) {
    HDBSystem& system = RequirePasswordChange();
    system.ChangePassword();
    if (HObject* session = system.GetSessionObject()) {
        HValue empty;
        empty.SetString("");
        session->SetProperty("PasswordLimit", empty);
    }
    return HValue::Empty();
}

HObject* HDBCommand::StringObject() { return &GetStringCommand(); }

HObject* HDBCommand::CSVFileObject() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    std::string text = m_system->GetDraftKeyArgument().AsString();
    DraftKey key(m_system->GetDrafts().GetDraftContext(), text.c_str());
    std::string path;
    if (!key.GetFilePath(path) || !IsSafeRelativePath(path.c_str())) return nullptr;
    m_csvRows.SetFile(path.c_str());
    return &m_csvRows;
}

HObject* HDBCommand::RichTextObject() { return &GetRichTextCommand(); }

HDBTolvaPageResource& GetPageResource() {
    static HDBTolvaPageResource resource;
    return resource;
}
