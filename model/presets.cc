// Presets and page customisation: the preset classes with their rights and liveness tests, and
// the settings operations of "Customize".
#include "model/presets.h"

#include <string>

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_selection.h"
#include "model/views.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"
#include "tktools/value.h"

namespace {

// Keeps two kinds of settings under a library's content root: named presets in "Scripts" and the
// page and menu settings in "Customize". The operations that create, update, remove or set
// something by library number fetch the content root with WriteInner, change a child object and
// stamp the root. Input that can be refused, such as a taken name or a disallowed address, is
// tested before the values it guards are stored. Presets hold only the ids of their view and
// query, so rights and existence are looked up in the root's "Views" and "Queries" each time they
// are asked for.
constexpr const char* kCustomize = "Customize";
// The switches of the page and menu settings, all on by default but "TotalCount".
constexpr const char* kPageSwitches[] = {"Login", "DBList", "Help"};
// Both ApplyDefaultCustomize and SetMenuSwitchesFromParams loop over this table, so a key added
// here is set to "on" by default and also read from the menu form.
constexpr const char* kMenuSwitches[] = {"Memo", "LibDetail", "Query", "View", "Totaling", "LinkList",
                                         "Search", "Detail", "TotalCount", "Print", "FieldLayout"};
// The names IsMenuItemName accepts. ApplyDefaultCustomize has its own list, without "xml", so a
// name added here does not become a default entry by itself.
constexpr const char* kMenuItemNames[] = {"csv", "replace", "delete", "lookup", "xml", "recordcopy", "feed", "portlet"};

// The member of the content root's list by id; null when the list or the member is missing.
HObject* PresetListMember(HObject* inner, const char* list, int32_t id) {
    // A null content root ends in the same null answer as a missing list, so IsDenied and
    // CheckAlive pass on what OwningInner gives them without a test.
    HCollection* members = inner != nullptr ? AsCollection(inner->GetObject(list)) : nullptr;
    return members != nullptr ? members->GetByID(id) : nullptr;
}

HDBScripts* GetOrCreateScripts(HObject* inner) {
    auto* scripts = dynamic_cast<HDBScripts*>(GetOrCreateChild(inner, "Scripts", HDBScripts::kClassTag));
    // The cast fails for a missing child and for one of another class; callers may therefore use
    // the result without a null test.
    if (scripts == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return scripts;
}

// Shared by CreateScript and UpdateScript. The name is tested before the first setter runs, so a
// refused name leaves the preset's stored values as they were.
void SetScriptValues(HDBScripts& list, HDBScript& script, const char* name, int32_t query, int32_t view,
                     const char* sortField, int32_t order) {
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // The preset's own id goes along so that saving it under its present name does not count as a
    // duplicate. CreateScript passes 0 in its earlier test because its preset is not in the list
    // yet.
    CheckUniqueName(&list, trimmed.GetText(), HErrorCode::kPresetNameTaken, script.GetID());
    script.SetName(trimmed.GetText());
    script.SetQuery(query);
    script.SetView(view);
    // The stored type tells the two kinds of sort field apart: "42" is stored as the number 42, a
    // text such as "Title" stays text, and null or "" removes the property.
    if (sortField == nullptr || *sortField == '\0')
        script.RemoveSortField();
    else if (IsDigits(sortField))
        script.SetSortFieldId(TextValue(sortField).AsInt());
    else
        script.SetSortFieldText(sortField);
    script.SetOrder(order);
}

// A missing name and an empty value both give "", so callers cannot tell them apart. They copy the
// text into a std::string instead of keeping the pointer.
const char* PropertyText(HProperties& values, const char* name) {
    HProperty* value = values.FindByName(name);
    return value != nullptr ? value->GetValue().AsString() : "";
}

// Unlike PropertyText this keeps the value's type, and a missing name gives the empty value.
// Storing that result overwrites an earlier setting, which is how a switch absent from a form
// loses its "on".
HValue ValueOf(HProperties& values, const char* name) {
    HProperty* value = values.FindByName(name);
    return value != nullptr ? value->GetValue() : HValue();
}

// An address the pages will write into a link or an image: refused unless its scheme is allowed.
void CheckAddress(const char* address) {
    if (!IsAllowedUrlScheme(address, false)) throw HServerException(HErrorCode::kUrlSchemeNotAllowed);
}

// A required address or text: the value, which must not be empty.
std::string Required(HProperties& values, const char* name) {
    std::string text = PropertyText(values, name);
    if (text.empty()) throw HServerException(HErrorCode::kNameEmpty);
    return text;
}

}  // namespace

// ---- HDBScript ----

const HValue& HDBScript::GetProperty(const char* name) {
    // Computed names are looked up before stored ones, so a stored property called "Deny" or
    // "CheckAlive" could not be read through this method.
    static constexpr HPropertyRow<HDBScript> kRows[] = {{"Deny", &HDBScript::DenyProperty},
                                                        {"CheckAlive", &HDBScript::CheckAliveProperty}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

// The getters name HTarget::GetProperty explicitly, which goes straight to the stored value and
// past the table of computed names above.
HString HDBScript::GetName() { return HString(HTarget::GetProperty("Name").AsString()); }
int32_t HDBScript::GetQuery() { return HTarget::GetProperty("Query").AsInt(); }
int32_t HDBScript::GetView() { return HTarget::GetProperty("View").AsInt(); }
const HValue& HDBScript::GetSortField() { return HTarget::GetProperty("SortField"); }
int32_t HDBScript::GetOrder() { return HTarget::GetProperty("Order").AsInt(); }

HObject* HDBScript::OwningInner() { return GetOwningInner(this); }

// View and query are tested separately and both must pass. With View 5 and Query 0, for example,
// view 5 is tested by itself, and then the user's general right to the library's queries decides.
int32_t HDBScript::IsDenied() {
    HObject* inner = OwningInner();
    const int32_t library = HDBLibraryServices::Require().FindLibraryOfObject(this);
    // Without a library (0) the user counts as no editor and CanEditDatabaseById is not called.
    const bool canEdit = library != 0 && CanEditDatabaseById(library) != 0;
    // A view the user cannot use (its rights, or the form view, date field or category field it
    // needs) is not his to use, nor is a query whose own rights deny him any of the full rights.
    if (const int32_t view = GetView()) {
        // An id that leads to an object of another class gives null here too and denies the
        // preset, while CheckAlive only asks whether some member has that id.
        auto* member = dynamic_cast<HDBView*>(PresetListMember(inner, "Views", view));
        if (member == nullptr || member->IsUnusable(false) != 0) return 1;
    } else if (CanUseViews(inner, canEdit) == 0) {
        return 1;
    }
    if (const int32_t query = GetQuery()) {
        HObject* member = PresetListMember(inner, "Queries", query);
        if (member == nullptr || HasFullRights(member) == 0) return 1;
    } else if (CanUseQueries(inner, canEdit) == 0) {
        return 1;
    }
    return 0;
}

// Tests existence only, not rights: a preset can be alive and still denied to the user. An id of 0
// refers to nothing and passes; with View 5 and Query 0, the answer turns to 0 once view 5 is gone
// from "Views".
int32_t HDBScript::CheckAlive() {
    HObject* inner = OwningInner();
    if (const int32_t view = GetView(); view != 0 && PresetListMember(inner, "Views", view) == nullptr) return 0;
    if (const int32_t query = GetQuery(); query != 0 && PresetListMember(inner, "Queries", query) == nullptr) return 0;
    return 1;
}

void HDBScript::SetName(const char* name) { SetProperty("Name", name != nullptr ? name : ""); }
void HDBScript::SetQuery(int32_t id) { SetProperty("Query", id); }
void HDBScript::SetView(int32_t id) { SetProperty("View", id); }
// Text and id share the one property "SortField", so whichever of the two setters runs last
// replaces the other's value and its type.
void HDBScript::SetSortFieldText(const char* text) { SetProperty("SortField", text != nullptr ? text : ""); }
void HDBScript::SetSortFieldId(int32_t id) { SetProperty("SortField", id); }
void HDBScript::RemoveSortField() { RemoveProperty("SortField"); }
// Any nonzero flag is reduced to 1, so 5 is stored as 1; zero overwrites the property with the
// empty value.
void HDBScript::SetOrder(int32_t reverse) {
    if (reverse != 0)
        SetProperty("Order", 1);
    else
        SetProperty("Order", HValue());
}

HDBScript* HDBScripts::GetScript(int32_t id) {
    return ContainsID(id) ? dynamic_cast<HDBScript*>(GetByID(id)) : nullptr;
}

// ---- Presets ----

HDBScripts* GetScripts(HObject* inner) {
    return dynamic_cast<HDBScripts*>(GetChildOfClass(inner, "Scripts", HDBScripts::kClassTag));
}

HDBScripts* GetScriptsOfDatabase(int32_t library) { return GetScripts(GetDatabaseInner(library, true)); }

HDBScript* CreateScript(int32_t library, const char* name, int32_t query, int32_t view, const char* sortField,
                        int32_t order) {
    HObject* inner = WriteInner(library);
    HDBScripts* scripts = GetOrCreateScripts(inner);
    // The name is checked before the preset joins the list, so a refused name leaves no
    // nameless preset behind.
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // SetScriptValues repeats this test, but only after the preset is in the list, which would be
    // too late to refuse the name without a trace.
    CheckUniqueName(scripts, trimmed.GetText(), HErrorCode::kPresetNameTaken, 0);
    auto* script = dynamic_cast<HDBScript*>(CreateObjectOfClass(HDBScript::kClassTag, scripts));
    if (script == nullptr || !scripts->AddTail(script)) throw HServerException(HErrorCode::kObjectNotCreated);
    StampMTime(inner);
    SetScriptValues(*scripts, *script, name, query, view, sortField, order);
    return script;
}

void UpdateScript(int32_t library, int32_t id, const char* name, int32_t query, int32_t view, const char* sortField,
                  int32_t order) {
    HObject* inner = WriteInner(library);
    // GetScripts does not create the list: updating a preset in a library without "Scripts" ends
    // in kObjectMissing and adds nothing.
    HDBScripts* scripts = GetScripts(inner);
    HDBScript* script = scripts != nullptr ? scripts->GetScript(id) : nullptr;
    if (script == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    SetScriptValues(*scripts, *script, name, query, view, sortField, order);
    // Comes last, so an update refused for its name leaves the content root's time unchanged.
    StampMTime(inner);
}

void RemoveScript(int32_t library, int32_t id) {
    HObject* inner = WriteInner(library);
    HDBScripts* scripts = GetOrCreateScripts(inner);
    // An unknown id is passed over without an error, so removing the same preset twice is
    // harmless; the content root is stamped either way.
    if (scripts->ContainsID(id)) scripts->RemoveByID(id);
    StampMTime(inner);
}

// ---- Customisation ----

HObject* GetCustomize(HObject* owner) {
    // Defaults are written only when the object is first made. Applying them to an existing one
    // would overwrite the library's settings.
    if (HObject* existing = owner->GetObject(kCustomize)) return existing;
    HObject* customize = GetOrCreateChild(owner, kCustomize, "Object");
    ApplyDefaultCustomize(customize);
    return customize;
}

HObject* GetCustomizeOfDatabase(int32_t library) { return GetCustomize(WriteInner(library)); }

// Writes over what is there but clears no other property: "TotalCount", "Color" and the stored
// addresses keep their values when this runs on a filled object.
void ApplyDefaultCustomize(HObject* customize) {
    for (const char* key : {"Header", "Footer"}) customize->SetProperty(key, "Icon");
    for (const char* key : {"HeaderBg", "Logo", "bg"}) customize->SetProperty(key, "Default");
    for (const char* key : kPageSwitches) customize->SetProperty(key, "on");
    for (const char* key : kMenuSwitches)
        if (std::string(key) != "TotalCount") customize->SetProperty(key, "on");
    // These two keys stand outside the tables. SetMenuSwitchesFromParams treats "Location" by its
    // own condition and does not write "Count".
    for (const char* key : {"Location", "Count"}) customize->SetProperty(key, "on");
    HVector* menus = AsVector(GetOrCreateChild(customize, "Menus", "Items"));
    if (menus == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Emptied first, so that applying the defaults again gives the same seven entries instead of
    // appending them a second time.
    menus->RemoveAll();
    for (const char* item : {"csv", "replace", "delete", "lookup", "recordcopy", "feed", "portlet"})
        menus->Add(TextValue(item));
}

void SetPageCustomizeFromParams(int32_t library, HProperties& values) {
    // Everything is checked first: a refused request leaves the settings as they were.
    const std::string headerBg = PropertyText(values, "HeaderBg");
    const std::string logo = PropertyText(values, "Logo");
    const bool headerIcon = IsName(headerBg.c_str(), "Icon");
    const bool logoIcon = IsName(logo.c_str(), "Icon");
    const bool logoText = IsName(logo.c_str(), "Text");
    std::string headerBgURL, logoURL, logoTextValue;
    // The assignment inside the call keeps the tested text in headerBgURL, so the address stored
    // further down is exactly the one that passed.
    if (headerIcon) CheckAddress((headerBgURL = Required(values, "HeaderBgURL")).c_str());
    if (logoIcon) CheckAddress((logoURL = Required(values, "LogoURL")).c_str());
    if (logoText) logoTextValue = Required(values, "LogoText");
    // Read with PropertyText and not Required: an empty link does not raise kNameEmpty, and the
    // scheme test on the next line alone decides about it.
    const std::string logoLink = PropertyText(values, "LogoLink");
    if (logoIcon || logoText) CheckAddress(logoLink.c_str());

    HObject* inner = WriteInner(library);
    HObject* customize = GetCustomize(inner);
    customize->SetProperty("Header", ValueOf(values, "Header"));
    customize->SetProperty("Footer", ValueOf(values, "Footer"));
    customize->SetProperty("HeaderBg", headerBg.c_str());
    // Written only for "Icon". After a change to another choice an earlier address stays stored,
    // so a reader must look at "HeaderBg" before using it; the logo's properties behave the same
    // way.
    if (headerIcon) customize->SetProperty("HeaderBgURL", headerBgURL.c_str());
    customize->SetProperty("Logo", logo.c_str());
    if (logoIcon) customize->SetProperty("LogoURL", logoURL.c_str());
    if (logoText) customize->SetProperty("LogoText", logoTextValue.c_str());
    if (logoIcon || logoText) customize->SetProperty("LogoLink", logoLink.c_str());
    // A form that sends only "Login" and "Help" stores "DBList" as empty, replacing an earlier
    // "on".
    for (const char* key : kPageSwitches) customize->SetProperty(key, ValueOf(values, key));
    StampMTime(inner);
}

void SetMenuCustomizeFromParams(int32_t library, HDBMenuSettings& settings) {
    HObject* inner = WriteInner(library);
    SetMenuSwitchesFromParams(GetCustomize(inner), settings);
    StampMTime(inner);
}

void SetMenuSwitchesFromParams(HObject* customize, HDBMenuSettings& settings) {
    auto set = [&](const char* key) { customize->SetProperty(key, ValueOf(settings.values, key)); };
    for (const char* key : kMenuSwitches) set(key);
    // As a module of the groupware product the location bar belongs to the host's page.
    if (!HDBLibraryServices::Require().IsSingleLoginInstalled()) set("Location");
    HVector* menus = AsVector(GetOrCreateChild(customize, "Menus", "Items"));
    if (menus == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The form's list replaces the old one completely. Items "csv", "feed", "csv" give "csv",
    // "feed": the first occurrence keeps its place and the repeat is dropped.
    menus->RemoveAll();
    for (const HValue& item : settings.menus)
        if (!menus->Contains(item)) menus->Add(item);
}

void SetDatabaseIcon(int32_t library, const char* color, const char* iconType, const char* iconOption,
                     const char* background) {
    if (IsGiven(background)) CheckAddress(background);
    // The settings go to two objects: icon type and option to the library's entry, colour and
    // background to "Customize" under the content root.
    HObject* entry = GetDatabaseEntry(library);
    entry->SetProperty("IconType", iconType != nullptr ? iconType : "");
    entry->SetProperty("IconOption", iconOption != nullptr ? iconOption : "");
    HObject* inner = WriteInner(library);
    HObject* customize = GetCustomize(inner);
    customize->SetProperty("Color", color != nullptr ? color : "");
    if (IsGiven(background)) {
        customize->SetProperty("bg", "Orig");
        customize->SetProperty("bgURL", background);
    } else {
        customize->SetProperty("bg", "Default");
        // Keeps "bg" and "bgURL" in step: an address is stored only together with "Orig".
        customize->RemoveProperty("bgURL");
    }
    StampMTime(inner);
}

// Because IsName ignores case, "CSV" gives 1, while a switch name such as "Memo" is no menu entry
// and gives 0.
int32_t IsMenuItemName(const char* text) {
    for (const char* item : kMenuItemNames)
        if (IsName(text, item)) return 1;
    return 0;
}
