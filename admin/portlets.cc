// Portlets: the stored classes and their key, validity, the key's request arguments, and the
// page object "PlmPortlet".
#include "admin/portlets.h"

#include <cctype>
#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/views.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "pages/form_readers.h"
#include "platform/random.h"
#include "query/stored_queries.h"
#include "query/totalings.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/server.h"
#include "tktools/args.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"
#include "tktools/value.h"

namespace {

// These are 36 characters and the literal's closing NUL. Letters are lower-case because FindByKey
// folds both sides to lower case, so upper-case letters here would add no distinct keys.
constexpr char kPortletKeyAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// A null text gives "". The cast to unsigned char is needed because std::tolower is undefined for
// negative char values, which bytes above 127 can be.
std::string LowerCased(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A missing or zero count therefore becomes 5, 250 becomes 100, and 20 stays 20.
int32_t ClampRows(int32_t n) { return n < kPortletMinRows ? kPortletMinRows : n > kPortletMaxRows ? kPortletMaxRows : n; }

// A setting kept as the form gave it; an absent one is removed, which reads as none.
void SetOrRemove(HObject& object, const char* key, const HValue& value) {
    if (value.IsEmpty())
        object.RemoveProperty(key);
    else
        object.SetProperty(key, value);
}

// Answers null for a missing list as well as for a missing member, for callers that choose their
// own answer. RequirePortlet is the form that throws.
HDBPlmPortlet* FindPortlet(HObject* inner, int32_t id) {
    HDBPlmPortlets* list = GetPortlets(inner);
    return list != nullptr ? list->GetPortlet(id) : nullptr;
}

HDBPlmPortlets* RequirePortlets(HObject* inner) {
    HDBPlmPortlets* list = GetPortlets(inner);
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

// Once this returns, the list is known to exist, so CopyMethod and ModifyMethod use
// GetPortlets(inner) afterwards without a null check.
HDBPlmPortlet* RequirePortlet(HObject* inner, int32_t id) {
    HDBPlmPortlet* portlet = RequirePortlets(inner)->GetPortlet(id);
    if (portlet == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return portlet;
}

// The sign is tested before the cast, since -1 would otherwise be looked up as id 4294967295.
bool HasMember(HCollection* list, int32_t id) { return list != nullptr && id > 0 && list->GetByID(static_cast<uint32_t>(id)) != nullptr; }

// The argument is set from the portlet only where the request does not carry one of the name.
void AddUnlessCarried(HCGIArgs& args, const char* name, const HValue& value) {
    // Presence decides, not content: an argument the request carries with an empty value still
    // keeps the portlet's value out.
    if (args.FindByName(name) == nullptr) args.Add(name).SetValue(value);
}

}  // namespace

// ---- Classes ----

void HDBPlmPortlet::MakeKey() {
    // An existing key is kept, because addresses already embedded elsewhere carry it and would
    // stop opening the portlet.
    if (!GetProperty("Key").IsEmpty()) return;
    // The key is the portlet's only credential: drawn from the operating system, never from a
    // clock-seeded generator that gives every portlet of the same second the same key.
    std::string key;
    // The 1 taken off sizeof leaves out the closing NUL. If it were drawn, the key would be cut
    // short when stored through c_str() below.
    for (int32_t i = 0; i < kPortletKeyLength; ++i)
        key += kPortletKeyAlphabet[platform::SecureRandomBelow(sizeof kPortletKeyAlphabet - 1)];
    SetProperty("Key", key.c_str());
}

// The portlet's own id goes into the uniqueness check so that saving it under its present name is
// no clash. "Name" is written last, so a refused text leaves the old name in place.
void HDBPlmPortlet::SetName(HDBPlmPortlets& list, const char* text) {
    HString name;
    SetTrimmedText(name, text);
    CheckUniqueName(&list, name.GetText(), HErrorCode::kPortletNameTaken, GetID());
    SetProperty("Name", name);
}

void HDBPlmPortlet::SetRows(int32_t n) { SetProperty("Rows", ClampRows(n)); }

// A portlet without an access object counts as open, and a nonzero answer from the access object
// is reduced to 1.
int32_t HDBPlmPortlet::IsDenied() {
    HDBAccess* access = GetAccess(this);
    return access != nullptr && access->IsDenied(kRightsFull) != 0 ? 1 : 0;
}

// Throws for an unknown type, so code that must merely skip such a portlet asks IsValidPortlet,
// which compares the type itself and answers 0.
int32_t HDBPlmPortlet::IsViewType() {
    const char* type = GetProperty("Type").AsString();
    if (IsName(type, "view")) return 1;
    if (IsName(type, "totaling")) return 0;
    throw HServerException(HErrorCode::kInvalidArgument);
}

// "Key" is left out on purpose: the target already got its own from NewPortlet, and a shared key
// would make FindByKey stop at whichever of the two comes first in the list.
void HDBPlmPortlet::CopyTo(HDBPlmPortlets& list, HDBPlmPortlet& target) {
    target.SetProperty("Name", MakeUniqueName(this, &list));
    // Going through SetOrRemove keeps an absent setting absent in the copy instead of storing an
    // empty value.
    for (const char* key : {"Type", "VID", "TID", "QID", "SID", "Order"}) SetOrRemove(target, key, GetProperty(key));
    target.SetRows(GetProperty("Rows").AsInt());
    for (const char* key : {"Add", "RHost", "RPath"}) SetOrRemove(target, key, GetProperty(key));
    CopyAccess(&target, this);
}

// The dynamic_cast turns a member of another class into null, so callers that walk the list by id
// must skip nulls.
HDBPlmPortlet* HDBPlmPortlets::GetPortlet(int32_t id) {
    return id > 0 && ContainsID(static_cast<uint32_t>(id)) ? dynamic_cast<HDBPlmPortlet*>(GetByID(static_cast<uint32_t>(id)))
                                                           : nullptr;
}

// The portlet joins the list with a key but no name or type yet. The caller fills those in right
// after, through StoreSettings or CopyTo.
HDBPlmPortlet* HDBPlmPortlets::NewPortlet() {
    auto* portlet = dynamic_cast<HDBPlmPortlet*>(CreateObjectOfClass(HDBPlmPortlet::kClassTag, this));
    if (portlet == nullptr || !AddTail(portlet)) throw HServerException(HErrorCode::kObjectNotCreated);
    portlet->MakeKey();
    return portlet;
}

// Walks the list by position, turning each position into an id for GetPortlet. A null key is read
// as "" and matches nothing.
HDBPlmPortlet* HDBPlmPortlets::FindByKey(const char* key) {
    const std::string wanted = LowerCased(key);
    for (int32_t i = 0; i < GetCount(); ++i) {
        HDBPlmPortlet* portlet = GetPortlet(static_cast<int32_t>(GetIDAt(i)));
        if (portlet == nullptr) continue;
        const std::string stored = LowerCased(portlet->GetProperty("Key").AsString());
        // The empty test must stay: without it, a portlet lacking a key would match an empty
        // wanted text. The constant-time comparison keeps the duration from showing how much of a
        // key agrees.
        if (!stored.empty() && ConstantTimeEqual(stored, wanted)) return portlet;
    }
    return nullptr;
}

// ---- Lists, validity, the key's arguments ----

HDBPlmPortlets* GetPortlets(HObject* inner) {
    return dynamic_cast<HDBPlmPortlets*>(GetChildOfClass(inner, "Portlets", HDBPlmPortlets::kClassTag));
}

HDBPlmPortlets* GetOrCreatePortlets(HObject* inner) {
    auto* list = dynamic_cast<HDBPlmPortlets*>(GetOrCreateChild(inner, "Portlets", HDBPlmPortlets::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

// Stored ids can outlive what they point to, so they are looked up afresh here. The query is
// checked first because both types use it: "QID" 0 passes, 7 needs a stored query 7, and a
// negative id fails in HasMember.
int32_t IsValidPortlet(HObject* inner, HDBPlmPortlet* portlet) {
    const int32_t query = portlet->GetProperty("QID").AsInt();
    if (query != 0 && !HasMember(GetQueries(inner), query)) return 0;
    const char* type = portlet->GetProperty("Type").AsString();
    if (IsName(type, "totaling")) {
        const int32_t totaling = portlet->GetProperty("TID").AsInt();
        // Unlike the view's ids, 0 is refused here: a totaling portlet has nothing to show without
        // its totaling.
        return totaling != 0 && HasMember(GetTotalings(inner), totaling) ? 1 : 0;
    }
    if (!IsName(type, "view")) return 0;
    const int32_t sort = portlet->GetProperty("SID").AsInt();
    if (sort != 0 && GetFieldById(inner, sort) == nullptr) return 0;
    const int32_t view = portlet->GetProperty("VID").AsInt();
    // No view chosen is valid, so the view list is consulted just for a nonzero id.
    if (view == 0) return 1;
    HDBViews* views = GetViews(inner);
    HDBView* found = views != nullptr && view > 0 ? views->GetView(view) : nullptr;
    // The view must also have "Type" 0; an existing view of another type makes the portlet
    // invalid.
    return found != nullptr && found->GetProperty("Type").AsInt() == 0 ? 1 : 0;
}

// The portlet and its type are settled before the first argument is written, so either exception
// leaves the request's arguments as they were.
void ApplyPortletToRequest(HObject* inner, int32_t id, HCGIArgs& args) {
    HDBPlmPortlet* portlet = FindPortlet(inner, id);
    if (portlet == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (portlet->IsViewType()) {
        // The portlet's value wins over the request's: with "VID" 3 stored and 9 in the request,
        // the page works with 3.
        SetArgumentValue(args, "VID", portlet->GetProperty("VID"));
        SetArgumentValue(args, "SID", portlet->GetProperty("SID"));
        const bool ascending = IsName(portlet->GetProperty("Order").AsString(), "asc");
        // "asc" in any case gives 1, while another order or none gives "". A "Rev" sent by the
        // request stays, so a reader can turn the sort round.
        AddUnlessCarried(args, "Rev", ascending ? LongValue(1) : TextValue(""));
    } else {
        SetArgumentValue(args, "TID", LongValue(portlet->GetProperty("TID").AsInt()));
    }
    SetArgumentValue(args, "QID", portlet->GetProperty("QID"));
    // From here on the arguments affect presentation and links, not which data is opened, so the
    // request may bring its own.
    AddUnlessCarried(args, "Rows", LongValue(portlet->GetProperty("Rows").AsInt()));
    AddUnlessCarried(args, "Add", LongValue(portlet->GetProperty("Add").AsInt()));
    AddUnlessCarried(args, "RHost", TextValue(portlet->GetProperty("RHost").AsString()));
    AddUnlessCarried(args, "RPath", TextValue(portlet->GetProperty("RPath").AsString()));
}

// For a view portlet of library 12 the result is "page=PLMView&did=12&key=" and the key. MakeKey's
// digits and letters need no URL encoding. The text is not escaped for HTML here; WriteEscaped
// does that.
std::string BuildPortletAccessString(int32_t library, int32_t id) {
    HDBPlmPortlet* portlet = FindPortlet(ReadInner(library), id);
    if (portlet == nullptr) return std::string();
    const char* page = portlet->IsViewType() ? "PLMView" : "PLMTotalingView";
    return std::string("page=") + page + "&did=" + std::to_string(library) + "&key=" + portlet->GetProperty("Key").AsString();
}

// ---- The page object ----

#define PORTLET_METHOD_ROWS(X)                         \
    X("Add", AddMethod)                                \
    X("Copy", CopyMethod)                              \
    X("Modify", ModifyMethod)                          \
    X("Delete", DeleteMethod)                          \
    X("GetInitialName", GetInitialNameMethod)          \
    X("CheckKey", CheckKeyMethod)                      \
    X("EnableAccess", EnableAccessMethod)              \
    X("IsValidPlmPortlet", IsValidPlmPortletMethod)    \
    X("SetAccess", SetAccessMethod)                    \
    X("ViewAccessString", ViewAccessStringMethod)      \
    X("ViewPreviewURL", ViewPreviewURLMethod)

// The row list is expanded twice, here into name and method pairs and in MethodNames into names
// alone. A new method therefore needs one row, and both orders stay the same.
#define PORTLET_ROW(name, fn) {name, &HDBPlmPortletCommand::fn},

// row->fn is evaluated before ->*, so the member pointer found in the table is called on this
// object.
const HValue& HDBPlmPortletCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBPlmPortletCommand> kRows[] = {PORTLET_METHOD_ROWS(PORTLET_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

// The array is static, so the returned span stays valid after the call.
std::span<const char* const> HDBPlmPortletCommand::MethodNames() {
    static constexpr const char* kNames[] = {PORTLET_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBPlmPortletCommand::Number(const char* name) { return ArgumentValue(Args(), name).AsInt(); }

// Shared by AddMethod and ModifyMethod. "Key" and the rights are not touched.
void HDBPlmPortletCommand::StoreSettings(HDBPlmPortlets& list, HDBPlmPortlet& portlet) {
    HCGIArgs& args = Args();
    // The address this system was reached by when the portlet was saved, as the page helper
    // "x" splits it.
    HObject* pager = System().GetObject("x");
    // Tested before anything is stored, and SetName follows as the first write, so a missing page
    // helper or a refused name leaves a modified portlet's settings unchanged.
    if (pager == nullptr) throw HServerException(HErrorCode::kNotWired);
    const std::string host = ValueText(pager->GetProperty("RootURL"));
    const std::string path = ValueText(pager->GetProperty("ScriptPath"));
    portlet.SetName(list, ValueText(ArgumentValue(args, "Name")).c_str());
    portlet.SetProperty("Type", ValueText(ArgumentValue(args, "Type")).c_str());
    // An empty "VID", "QID" or "SID" is removed, whereas "TID" and "Add" are stored as numbers in
    // each case.
    SetOrRemove(portlet, "VID", ArgumentValue(args, "VID"));
    portlet.SetProperty("TID", ArgumentValue(args, "TID").AsInt());
    SetOrRemove(portlet, "QID", ArgumentValue(args, "QID"));
    SetOrRemove(portlet, "SID", ArgumentValue(args, "SID"));
    portlet.SetProperty("Order", ValueText(ArgumentValue(args, "Order")).c_str());
    portlet.SetRows(ArgumentValue(args, "Rows").AsInt());
    portlet.SetProperty("Add", ArgumentValue(args, "Add").AsInt());
    portlet.SetProperty("RHost", host.c_str());
    portlet.SetProperty("RPath", path.c_str());
}

void HDBPlmPortletCommand::WriteEscaped(const std::string& text) {
    // The key comes from the store and the base address may come from the request: both are
    // escaped for the attribute or text they land in.
    if (!text.empty()) System().GetRequest().GetResponse().PrintEscaped(text, true, true);
}

const HValue& HDBPlmPortletCommand::AddMethod(HArgs&) {
    HDBPlmPortlets* list = GetOrCreatePortlets(WriteInner(Number("DID")));
    // The name is checked before the portlet joins the list, so a refused form leaves nothing.
    HString name;
    SetTrimmedText(name, ValueText(ArgumentValue(Args(), "Name")).c_str());
    // Own id 0 excludes no member, as the portlet does not exist yet. StoreSettings repeats the
    // check through SetName, then with the new portlet's id.
    CheckUniqueName(list, name.GetText(), HErrorCode::kPortletNameTaken, 0);
    HDBPlmPortlet* portlet = list->NewPortlet();
    StoreSettings(*list, *portlet);
    return m_answer(static_cast<int32_t>(portlet->GetID()));
}

const HValue& HDBPlmPortletCommand::CopyMethod(HArgs&) {
    HObject* inner = WriteInner(Number("DID"));
    // The source is resolved before NewPortlet runs, so a wrong "GPID" adds no half-filled member.
    HDBPlmPortlet* source = RequirePortlet(inner, Number("GPID"));
    HDBPlmPortlets* list = GetPortlets(inner);
    HDBPlmPortlet* copy = list->NewPortlet();
    source->CopyTo(*list, *copy);
    return m_answer(static_cast<int32_t>(copy->GetID()));
}

// The portlet keeps its key, so addresses already embedded go on working and show the new
// settings.
const HValue& HDBPlmPortletCommand::ModifyMethod(HArgs&) {
    HObject* inner = WriteInner(Number("DID"));
    HDBPlmPortlet* portlet = RequirePortlet(inner, Number("GPID"));
    StoreSettings(*GetPortlets(inner), *portlet);
    return HValue::Empty();
}

const HValue& HDBPlmPortletCommand::DeleteMethod(HArgs&) {
    HDBPlmPortlets* list = RequirePortlets(WriteInner(Number("DID")));
    const int32_t id = Number("GPID");
    // An unknown id is passed over silently, so deleting the same portlet twice is harmless; a
    // missing list still throws above.
    if (id > 0 && list->ContainsID(static_cast<uint32_t>(id))) list->RemoveByID(static_cast<uint32_t>(id));
    return HValue::Empty();
}

// This is a suggestion and reserves nothing: another portlet may take the name before the form is
// sent, which is why AddMethod checks it again.
const HValue& HDBPlmPortletCommand::GetInitialNameMethod(HArgs&) {
    const int32_t library = Number("DID");
    HObject* entry = GetDatabaseEntry(library);
    HDBPlmPortlets* list = GetPortlets(ReadInner(library));
    const char* name = entry->GetProperty("Name").AsString();
    if (list != nullptr && FindListItemByName(list, name, nullptr, 0) != nullptr) {
        m_answer.Value().SetString(MakeUniqueName(entry, list));
        return m_answer.Value();
    }
    return m_answer(name);
}

// args holds the call's own parameters, while Args() is the request that receives the portlet's
// settings. The search covers just the library "DID", so a key from another library is not found
// there. A call without a key searches for "", which ends in kObjectMissing.
const HValue& HDBPlmPortletCommand::CheckKeyMethod(HArgs& args) {
    if (System().IsOmbrelConnected()) throw HServerException(HErrorCode::kPortletUnderOmbrel);
    const std::string key = args.GetCount() > 0 ? ValueText(args.GetAt(0)) : std::string();
    HObject* inner = ReadInner(Number("DID"));
    HDBPlmPortlet* portlet = RequirePortlets(inner)->FindByKey(key.c_str());
    if (portlet == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const int32_t id = static_cast<int32_t>(portlet->GetID());
    ApplyPortletToRequest(inner, id, Args());
    return m_answer(id);
}

const HValue& HDBPlmPortletCommand::EnableAccessMethod(HArgs&) {
    HObject* inner = ReadInner(Number("DID"));
    HDBPlmPortlets* list = GetPortlets(inner);
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
        HDBPlmPortlet* portlet = list->GetPortlet(static_cast<int32_t>(list->GetIDAt(i)));
        // One usable portlet settles the answer. IsValidPortlet answers 0 for an unknown type
        // where IsViewType would throw, so a single bad entry does not end the search.
        if (portlet != nullptr && portlet->IsDenied() == 0 && IsValidPortlet(inner, portlet) != 0) return m_answer.TrueOrEmpty(true);
    }
    return HValue::Empty();
}

// Library and portlet come from the call's parameters, not from "DID" and "GPID", so a page can
// test the portlets of a list one after another.
const HValue& HDBPlmPortletCommand::IsValidPlmPortletMethod(HArgs& args) {
    System();
    HObject* inner = ReadInner(args.GetAt(0).AsInt());
    return m_answer.TrueOrEmpty(IsValidPortlet(inner, RequirePortlet(inner, args.GetAt(1).AsInt())) != 0);
}

// The access object is created after the portlet is found, and the request's arguments are first
// copied into a property set, the form SetAccessFromParams is given.
const HValue& HDBPlmPortletCommand::SetAccessMethod(HArgs&) {
    HDBPlmPortlet* portlet = FindPortlet(WriteInner(Number("DID")), Number("GPID"));
    if (portlet == nullptr) return HValue::Empty();
    HProperties values;
    CopyArguments(Args(), values);
    SetAccessFromParams(*GetOrCreateAccess(portlet), values);
    return HValue::Empty();
}

const HValue& HDBPlmPortletCommand::ViewAccessStringMethod(HArgs& args) {
    System();
    // A missing portlet gives an empty string, for which WriteEscaped prints nothing.
    WriteEscaped(BuildPortletAccessString(args.GetAt(0).AsInt(), args.GetAt(1).AsInt()));
    return HValue::Empty();
}

const HValue& HDBPlmPortletCommand::ViewPreviewURLMethod(HArgs& args) {
    HServer* server = System().m_server;
    const std::string access = BuildPortletAccessString(args.GetAt(0).AsInt(), args.GetAt(1).AsInt());
    std::string url;
    // On failure, whatever GetBaseURL left in url is dropped, so the address starts with the
    // program's file name and is relative to the current page.
    if (server == nullptr || !server->GetBaseURL(url)) url.clear();
    if (server != nullptr) url += server->GetProgramFileName();
    // With no server at all the text starts at "?", for example "?page=PLMView&did=12&key="
    // followed by the key and "&preview=1".
    WriteEscaped(url + "?" + access + "&preview=1");
    return HValue::Empty();
}
