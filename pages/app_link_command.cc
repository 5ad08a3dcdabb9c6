// "AppLink" turns the link form into the library model's calls.
#include "pages/app_link_command.h"

#include <memory>
#include <string>

#include "model/app_links.h"
#include "model/library_root.h"
#include "pages/form_readers.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// Answers the script methods of "AppLink" by finding the name in a table and passing the request's
// form to the model. The row list is expanded twice, into Call's table and into the names of
// MethodNames, so both keep the same names in the same order. Adding and modifying share
// ReadLinkForm, deleting needs only an id, and the display settings go straight to the DB root.
#define APP_LINK_METHOD_ROWS(X)       \
    X("Add", AddMethod)               \
    X("Modify", ModifyMethod)         \
    X("Delete", DeleteMethod)         \
    X("SetDisplay", SetDisplayMethod)
#define APP_LINK_ROW(name, fn) {name, &HDBAppLinkCommand::fn},

const HValue& HDBAppLinkCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBAppLinkCommand> kRows[] = {APP_LINK_METHOD_ROWS(APP_LINK_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBAppLinkCommand::MethodNames() {
    static constexpr const char* kNames[] = {APP_LINK_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

namespace {
// The link form of the request. A number typed into a text box arrives as a long: the texts
// are the values' text forms, kept here while the model reads them.
struct HLinkForm {
    // The form points into these strings, so the struct must outlive the model's call and must not
    // be copied once filled: a copy's form would still point at the first one's texts.
    std::string name, url, imageUrl;
    HDBAppLinkForm form;
};

void ReadLinkForm(HRequest& request, HLinkForm& out) {
    HCGIArgs& args = request.GetArgs();
    out.name = ValueText(ArgumentValue(args, "Name"));
    out.url = ValueText(ArgumentValue(args, "Url"));
    out.imageUrl = ValueText(ArgumentValue(args, "ImageURL"));
    out.form.name = out.name.c_str();
    out.form.url = out.url.c_str();
    out.form.newWindow = ArgumentValue(args, "IsNewWindow").AsInt() != 0;
    // No image address is passed as null, whereas an empty name or address goes on as empty text.
    out.form.imageUrl = out.imageUrl.empty() ? nullptr : out.imageUrl.c_str();
    out.form.removeImageFile = ArgumentValue(args, "DeleteImage").AsInt() != 0;
    HMultiPart& uploads = request.GetUploads();
    for (size_t i = 0; i < uploads.GetCount(); ++i)
        if (IsName(uploads.GetAt(i).m_name.c_str(), "ImageFile")) {
            // The first "ImageFile" wins, and the form only points at it; the upload stays in the
            // request.
            out.form.upload = &uploads.GetAt(i);
            break;
        }
}
}  // namespace

const HValue& HDBAppLinkCommand::AddMethod(HArgs&) {
    // Called for its check alone: it raises kNotWired before m_system is dereferenced below.
    Args();
    HLinkForm link;
    ReadLinkForm(m_system->GetRequest(), link);
    return m_answer(static_cast<int32_t>(AddAppLink(GetAppLinks(), link.form)));
}

const HValue& HDBAppLinkCommand::ModifyMethod(HArgs& args) {
    Args();
    HLinkForm link;
    ReadLinkForm(m_system->GetRequest(), link);
    // The id comes from the script call's first argument, the new contents from the request's
    // form.
    UpdateAppLink(GetAppLinks(), static_cast<uint32_t>(args.GetAt(0).AsInt()), link.form);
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
    // Unlike the two numbers above, the style is stored without conversion to an integer.
    root->SetProperty("AppLinkStyle", ArgumentValue(args, "AppLinkStyle"));
    return HValue::Empty();
}
