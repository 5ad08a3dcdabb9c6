// "AppLink" turns the link form into the library model's calls.
#include "pages/app_link_command.h"

#include <memory>

#include "model/app_links.h"
#include "model/library_root.h"
#include "pages/form_readers.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

HCGIArgs& HDBAppLinkCommand::Args() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return m_system->GetRequest().GetArgs();
}

const HValue& HDBAppLinkCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBAppLinkCommand> kRows[] = {
        {"Add", &HDBAppLinkCommand::AddMethod},
        {"Modify", &HDBAppLinkCommand::ModifyMethod},
        {"Delete", &HDBAppLinkCommand::DeleteMethod},
        {"SetDisplay", &HDBAppLinkCommand::SetDisplayMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

namespace {
// The link form of the request; texts point into the argument store.
HDBAppLinkForm ReadLinkForm(HRequest& request) {
    HCGIArgs& args = request.GetArgs();
    HDBAppLinkForm form;
    const HValue& name = ArgumentValue(args, "Name");
    const HValue& url = ArgumentValue(args, "Url");
    const HValue& image = ArgumentValue(args, "ImageURL");
    form.name = name.GetString() != nullptr ? name.GetString() : "";
    form.url = url.GetString() != nullptr ? url.GetString() : "";
    form.newWindow = ArgumentValue(args, "IsNewWindow").AsInt() != 0;
    form.imageUrl = image.GetString() != nullptr && *image.GetString() != '\0' ? image.GetString() : nullptr;
    form.removeImageFile = ArgumentValue(args, "DeleteImage").AsInt() != 0;
    HMultiPart& uploads = request.GetUploads();
    for (size_t i = 0; i < uploads.GetCount(); ++i)
        if (IsName(uploads.GetAt(i).m_name.c_str(), "ImageFile")) {
            form.upload = &uploads.GetAt(i);
            break;
        }
    return form;
}
}  // namespace

const HValue& HDBAppLinkCommand::AddMethod(HArgs&) {
    Args();
    return m_answer(static_cast<int32_t>(AddAppLink(GetAppLinks(), ReadLinkForm(m_system->GetRequest()))));
}

const HValue& HDBAppLinkCommand::ModifyMethod(HArgs& args) {
    Args();
    UpdateAppLink(GetAppLinks(), static_cast<uint32_t>(args.GetAt(0).AsInt()), ReadLinkForm(m_system->GetRequest()));
    return HValue::Empty();
}

const HValue& HDBAppLinkCommand::DeleteMethod(HArgs& args) {
    RemoveAppLink(GetAppLinks(), static_cast<uint32_t>(args.GetAt(0).AsInt()));
    return HValue::Empty();
}

const HValue& HDBAppLinkCommand::SetDisplayMethod(HArgs&) {
    HCGIArgs& args = Args();
    HObject* root = GetDBRoot();
    root->SetProperty("AppLinkFixWrap", ArgumentValue(args, "AppLinkFixWrap").AsInt());
    root->SetProperty("AppLinkColumn", ArgumentValue(args, "AppLinkColumn").AsInt());
    root->SetProperty("AppLinkStyle", ArgumentValue(args, "AppLinkStyle"));
    return HValue::Empty();
}

bool HDBCGIArgsIterator::HasMore() { return m_args.HasNextNamed(); }

const HValue& HDBCGIArgsIterator::Next() { return m_args.NextNamed().GetValue(); }

HDBCGIArgsIterator* CreateArgsIterator(HRequest& request, const char* name) {
    request.GetArgs().SetNameFilter(name);
    return request.GetCreatedObjects().Add(std::make_unique<HDBCGIArgsIterator>(request.GetArgs()));
}
