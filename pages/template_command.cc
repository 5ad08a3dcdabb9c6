// "Template": library templates kept from the pages.
#include "pages/template_command.h"

#include "model/library_root.h"
#include "model/library_store.h"
#include "model/templates.h"
#include "pages/form_readers.h"
#include "pages/memo_html.h"
#include "pages/uploaded_store.h"
#include "records/record_copier.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/store_open.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// Maps script method names to operations on the library's template list. Creating and importing
// use GetOrCreateTemplates, so the first template also brings the list into being, while the other
// methods that need the list use GetTemplates and deal with a missing one themselves. An import
// takes two calls: AddQel stores the upload and answers a key, and ImportQel turns the draft of
// that key into a template. ImportQel also notes the new number under the form's key, which
// FormMade reads back to tell whether that form has already done its work.
#define TEMPLATE_METHOD_ROWS(X)                     \
    X("CreateFromLibrary", CreateFromLibraryMethod) \
    X("Modify", ModifyMethod)                       \
    X("Delete", DeleteMethod)                       \
    X("ImportQel", ImportQelMethod)                 \
    X("AddQel", AddQelMethod)                       \
    X("FormMade", FormMadeMethod)

#define TEMPLATE_ROW(name, fn) {name, &HDBTemplateCommand::fn},

const HValue& HDBTemplateCommand::Call(const char* name, HArgs& args) {
    // The table is built inside a member function because the rows point to private methods. It
    // expands the same list as MethodNames, so a new row reaches both.
    static constexpr HMethodRow<HDBTemplateCommand> kRows[] = {TEMPLATE_METHOD_ROWS(TEMPLATE_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBTemplateCommand::MethodNames() {
    static constexpr const char* kNames[] = {TEMPLATE_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

const HValue& HDBTemplateCommand::CreateFromLibraryMethod(HArgs& args) {
    HCGIArgs& request = Args();
    const HValue memoHtml = SanitizedMemoHtml(request);
    HDBTemplate* item = GetOrCreateTemplates()->CreateTemplateFromDatabase(
        args.GetAt(0).AsInt(), ArgumentValue(request, "Name").AsString(), ArgumentValue(request, "Memo"), memoHtml);
    return m_answer(item->GetNumber());
}

const HValue& HDBTemplateCommand::ModifyMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HDBTemplates* templates = GetTemplates();
    HDBTemplate* item = templates != nullptr ? templates->GetTemplate(args.GetAt(0).AsInt()) : nullptr;
    if (item == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const HValue memoHtml = SanitizedMemoHtml(request);
    HObject* inner = nullptr;
    try {
        // The store is opened for writing before anything is changed, so a store that does not
        // open leaves the template's name and memo as they were.
        inner = item->OpenInner(kAccessWrite);
    } catch (const HServerException&) {
        throw HServerException(HErrorCode::kObjectNotCreated);
    }
    HString name;
    // The check fills the local name and comes before both setters, so a refused name changes
    // neither the name nor the memo.
    templates->CheckTemplateName(name, ArgumentValue(request, "Name").AsString(), true, item);
    item->SetName(name.GetText());
    item->SetMemo(ArgumentValue(request, "Memo"), memoHtml);
    StampMTime(inner);
    return HValue::Empty();
}

const HValue& HDBTemplateCommand::DeleteMethod(HArgs& args) {
    Args();
    HDBTemplates* templates = GetTemplates();
    if (templates == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    templates->RemoveTemplate(args.GetAt(0).AsInt());
    return HValue::Empty();
}

namespace {
// What the import form's key notes: the template it took in.
constexpr char kMadeTemplate[] = "MadeTID";
}  // namespace

const HValue& HDBTemplateCommand::ImportQelMethod(HArgs& args) {
    const std::string path = UploadedStoreDraftPath(System(), ValueText(args.GetAt(0)));
    // The conversion works on the draft file itself and has to come first, because the import
    // reads the same path.
    ConvertStoreFile(path.c_str());
    HDBTemplate* item = GetOrCreateTemplates()->ImportTemplateFile(path.c_str(), [](HObject* inner) {
        ClearRecordCopiers(inner);
    });
    // The note needs the number, so it follows the import; an import that throws leaves nothing
    // noted, and FormMade then has no new number to find.
    NoteFormMade(System(), ValueText(args.GetAt(1)), kMadeTemplate, item->GetNumber());
    return m_answer(item->GetNumber());
}

const HValue& HDBTemplateCommand::FormMadeMethod(HArgs& args) {
    const int32_t made = FormMadeNumber(System(), ValueText(args.GetAt(0)), kMadeTemplate);
    // Zero or less counts as nothing noted, and the list is then not fetched at all.
    HDBTemplates* templates = made > 0 ? GetTemplates() : nullptr;
    // A template deleted since is no answer: the form may take the file in again.
    return templates != nullptr && templates->GetTemplate(made) != nullptr ? m_answer(made) : HValue::Empty();
}

const HValue& HDBTemplateCommand::AddQelMethod(HArgs&) {
    return m_answer(TakeUploadedStoreFile(System()).c_str());
}
