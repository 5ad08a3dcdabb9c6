// "Customize": a library's page customisation, its menu draft and its presets.
#include "pages/customize_command.h"

#include <string>
#include <vector>

#include "model/library_root.h"
#include "model/presets.h"
#include "objstore/dispatch.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "server/response_buffer.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"

// Answers the pages' calls that change how a library looks, by finding the called name in one row
// table and running its handler on the request's arguments. Menu editing has two stages: MakeDraft
// fills a draft and answers its key, and AddFeature, AddScript and Remove then edit the "Menus"
// list of the draft the request names. SetMenu does not fetch that draft; it stores what its own
// request carries. Handlers that change the library take its number from "DID" and leave the
// storing to model functions, while a preset to edit or delete comes as the call's first argument.
#define CUSTOMIZE_METHOD_ROWS(X)                       \
    X("MakeDraft", MakeDraftMethod)                    \
    X("AddFeature", AddFeatureMethod)                  \
    X("AddScript", AddScriptMethod)                    \
    X("Remove", RemoveMethod)                          \
    X("SetHeader", SetHeaderMethod)                    \
    X("SetMenu", SetMenuMethod)                        \
    X("SetDesign", SetDesignMethod)                    \
    X("CustomizeHeaderBg", CustomizeHeaderBgMethod)    \
    X("CreateScript", CreateScriptMethod)              \
    X("EditScript", EditScriptMethod)                  \
    X("DeleteScript", DeleteScriptMethod)

// The trailing comma lets the expanded rows stand side by side as the initialiser of Call's table.
#define CUSTOMIZE_ROW(name, fn) {name, &HDBCustomizeCommand::fn},

bool IsSafeHeaderBackground(std::string_view address) {
    if (address.empty()) return false;
    for (char c : address) {
        // Plain char may be signed: without the cast a byte such as 0x83 would compare as -125,
        // fall under 0x20 and refuse an address merely for being non-ASCII.
        const auto byte = static_cast<unsigned char>(c);
        // A backslash byte is refused even as the trail byte of a Shift_JIS character: the
        // style sheet's reader may not take the text as Shift_JIS.
        if (byte <= 0x20 || byte == 0x7F) return false;
        // Semicolons and braces may pass, being ordinary characters inside an unquoted url(). In
        // "a.png);}" it is the ")" that gets the address refused.
        switch (c) {
            case '"': case '\'': case '(': case ')': case '\\': case '<': case '>':
                return false;
            default:
                break;
        }
    }
    // The scan has refused NUL bytes by now, so the scheme check sees the whole address through
    // c_str() and not just a part before a NUL.
    return IsLinkUrlAllowed(std::string(address).c_str());
}

void WriteHeaderBackgroundRule(HResponse& page, std::string_view address) {
    // The address goes into the rule unquoted and unescaped, so this test must stay ahead of the
    // append.
    if (!IsSafeHeaderBackground(address)) return;
    std::string rule = ".tv_headbar{background-image: url(";
    rule.append(address);
    rule += ");}\n";
    page.PutPageText(rule);
}

const HValue& HDBCustomizeCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCustomizeCommand> kRows[] = {CUSTOMIZE_METHOD_ROWS(CUSTOMIZE_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBCustomizeCommand::MethodNames() {
    // Expanded from the same list as Call's table, so a row added there shows up in both, in the
    // same order.
    static constexpr const char* kNames[] = {CUSTOMIZE_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

HObject& HDBCustomizeCommand::RequestDraft() {
    HObject* draft = System().GetDrafts().GetRequestDraft();
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return *draft;
}

namespace {

// Makes the list when the draft has none yet, and throws instead of returning null, so callers use
// the reference unchecked.
HVector& DraftMenus(HObject& draft) {
    HVector* menus = AsVector(GetOrCreateChild(&draft, "Menus", "Items"));
    if (menus == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return *menus;
}

int32_t LibraryArgument(HCGIArgs& request) { return ArgumentValue(request, "DID").AsInt(); }

}  // namespace

// ---- the menu draft

const HValue& HDBCustomizeCommand::MakeDraftMethod(HArgs&) {
    HDBSystem& system = System();
    const std::string key = DraftKey(system.GetDrafts().GetDraftContext(), nullptr).GetKeyText();
    // An empty key skips the lookup and ends in the same kObjectNotCreated as a draft that cannot
    // be had.
    HObject* draft = key.empty() ? nullptr : system.GetDrafts().GetDraftObject(key.c_str());
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    HDBMenuSettings settings;
    ReadMenuSettings(Args(), settings);
    SetMenuSwitchesFromParams(draft, settings);
    return m_answer(key.c_str());
}

const HValue& HDBCustomizeCommand::AddFeatureMethod(HArgs&) {
    HVector& menus = DraftMenus(RequestDraft());
    // Contains looks at the list as it grows, so a value sent twice in one request is added once.
    // Unknown names are skipped without an error.
    for (const HValue& item : RepeatedArgument(Args(), "MenuOn"))
        if (IsMenuItemName(item.AsString()) != 0 && !menus.Contains(item)) menus.Add(item);
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::AddScriptMethod(HArgs& args) {
    HVector& menus = DraftMenus(RequestDraft());
    // The library is the call's first argument here, not "DID". With no presets at all the pointer
    // is null and no "SID" is taken.
    HDBScripts* scripts = GetScriptsOfDatabase(args.GetAt(0).AsInt());
    for (const HValue& item : RepeatedArgument(Args(), "SID")) {
        // The digit test comes before AsInt, so text such as "12a" is refused and not looked up by
        // whatever number it converts to.
        const bool preset = scripts != nullptr && IsDigitString(item) && scripts->GetScript(item.AsInt()) != nullptr;
        if (preset && !menus.Contains(item)) menus.Add(item);
    }
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::RemoveMethod(HArgs&) {
    HVector& menus = DraftMenus(RequestDraft());
    // No check of the names is needed: a removal cannot bring a foreign value into the list.
    for (const HValue& item : RepeatedArgument(Args(), "MenuOff")) menus.Remove(item);
    return HValue::Empty();
}

// ---- the library's settings

const HValue& HDBCustomizeCommand::SetHeaderMethod(HArgs&) {
    HCGIArgs& request = Args();
    HProperties values;
    CopyArguments(request, values);
    SetPageCustomizeFromParams(LibraryArgument(request), values);
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::SetMenuMethod(HArgs&) {
    HCGIArgs& request = Args();
    HDBMenuSettings settings;
    ReadMenuSettings(request, settings);
    SetMenuCustomizeFromParams(LibraryArgument(request), settings);
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::SetDesignMethod(HArgs&) {
    HCGIArgs& request = Args();
    const std::string color = ValueText(ArgumentValue(request, "Color"));
    const std::string option = ValueText(ArgumentValue(request, "IconOption"));
    // Stays empty unless "bg" is "Orig". An empty "bgURL" throws below, so at the model call empty
    // can only mean the default background, passed as null. The throw comes before that call, so
    // colour and icon option are not stored either.
    std::string background;
    if (IsName(ValueText(ArgumentValue(request, "bg")).c_str(), "Orig")) {
        background = ValueText(ArgumentValue(request, "bgURL"));
        if (background.empty() || IsName(background.c_str(), "http://"))
            throw HServerException(HErrorCode::kNameEmpty);
    }
    SetDatabaseIcon(LibraryArgument(request), color.c_str(), "menu", option.c_str(),
                    background.empty() ? nullptr : background.c_str());
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::CustomizeHeaderBgMethod(HArgs& args) {
    const std::string address = ValueText(args.GetAt(0));
    // A refused address writes nothing, and the answer is empty either way.
    WriteHeaderBackgroundRule(System().GetRequest().GetResponse(), address);
    return HValue::Empty();
}

// ---- presets

namespace {

// Holds its own copies of the texts, so the c_str() pointers given to the model stay valid for the
// whole call.
struct PresetForm {
    std::string name, sort;
    int32_t query = 0, view = 0, order = 0;
};

PresetForm ReadPresetForm(HCGIArgs& request) {
    PresetForm form;
    form.name = ValueText(ArgumentValue(request, "Name"));
    form.sort = ValueText(ArgumentValue(request, "Sort"));
    form.query = ArgumentValue(request, "Query").AsInt();
    form.view = ArgumentValue(request, "View").AsInt();
    form.order = ArgumentValue(request, "Order").AsInt();
    return form;
}

}  // namespace

const HValue& HDBCustomizeCommand::CreateScriptMethod(HArgs&) {
    HCGIArgs& request = Args();
    const PresetForm form = ReadPresetForm(request);
    HDBScript* script = CreateScript(LibraryArgument(request), form.name.c_str(), form.query, form.view,
                                     form.sort.c_str(), form.order);
    // With this number the page can name the new preset in a later EditScript or DeleteScript
    // call.
    return m_answer(static_cast<int32_t>(script->GetID()));
}

const HValue& HDBCustomizeCommand::EditScriptMethod(HArgs& args) {
    HCGIArgs& request = Args();
    const PresetForm form = ReadPresetForm(request);
    // All five values are passed on each time, so a form must send those that are to stay as well.
    // Unlike DeleteScript, this method leaves the check for a missing preset to the model call.
    UpdateScript(LibraryArgument(request), args.GetAt(0).AsInt(), form.name.c_str(), form.query, form.view,
                 form.sort.c_str(), form.order);
    return HValue::Empty();
}

const HValue& HDBCustomizeCommand::DeleteScriptMethod(HArgs& args) {
    const int32_t library = LibraryArgument(Args());
    const int32_t id = args.GetAt(0).AsInt();
    // A preset that is not there is refused like one being edited, before the library is stamped.
    HDBScripts* scripts = GetScriptsOfDatabase(library);
    if (scripts == nullptr || scripts->GetScript(id) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    RemoveScript(library, id);
    return HValue::Empty();
}
