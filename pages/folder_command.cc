// "Folder", "MyLink" and "Personal" turn the request into calls of the folder, link and profile
// model.
#include "pages/folder_command.h"

#include <charconv>
#include <string>
#include <vector>

#include "model/folders.h"
#include "model/library_root.h"
#include "model/my_links.h"
#include "model/user_directory.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "pages/access_settings.h"
#include "pages/form_readers.h"
#include "pages/memo_html.h"
#include "server/cgi_args.h"
#include "server/cgi_text.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

// Three command objects look up a method name in a static table, run the matching handler and
// leave unknown names to HObject::Call. The "Folder" handlers take their input from the request's
// arguments, "MyLink" combines call arguments with request arguments, and "Personal" works from
// call arguments and the current user's settings. Opening and closing tree folders has the longest
// path: the button's number is read from its argument name, the open set is changed, and the
// folder to show next is answered. A signed-in user's set is a vector passed along; a guest's
// lives in the request and goes back into a cookie.
int32_t TreeButtonFolder(const char* rest) {
    const char* end = rest;
    while (*end >= '0' && *end <= '9') ++end;
    int32_t id = 0;
    // Only leading digits count, so "12" and "12.x" both give 12, while an empty rest or "-5"
    // gives 0. A number too large for int32_t makes from_chars report an error and also gives 0.
    if (end == rest || std::from_chars(rest, end, id).ec != std::errc()) return 0;
    return id;
}

// ---- "Folder" ----

#define FOLDER_METHOD_ROWS(X)       \
    X("Add", AddMethod)             \
    X("Modify", ModifyMethod)       \
    X("Delete", DeleteMethod)       \
    X("Open", OpenMethod)           \
    X("SetAccess", SetAccessMethod)
#define FOLDER_ROW(name, fn) {name, &HDBFolderCommand::fn},

// The table here and the list in MethodNames expand the same rows, so a row added to the macro
// becomes callable and listed together.
const HValue& HDBFolderCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBFolderCommand> kRows[] = {FOLDER_METHOD_ROWS(FOLDER_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBFolderCommand::MethodNames() {
    static constexpr const char* kNames[] = {FOLDER_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

namespace {

// The memo texts of the folder form. The rich text is stored only as the shared filter gives
// it back: the list pages show it as stored.
struct HFolderForm {
    std::string name, memo, memoHtml;
    // The texts are copied into strings the form owns, so the c_str() pointers the handlers pass
    // on stay valid for the whole model call.
    explicit HFolderForm(HCGIArgs& args)
        : name(ValueText(ArgumentValue(args, "Name"))),
          memo(ValueText(ArgumentValue(args, "Memo"))),
          memoHtml(ValueText(SanitizedMemoHtml(args))) {}
};

}  // namespace

const HValue& HDBFolderCommand::AddMethod(HArgs&) {
    HCGIArgs& args = Args();
    HFolderForm form(args);
    CreateFolder(ArgumentValue(args, "ID").AsInt(), form.name.c_str(), form.memo.c_str(), form.memoHtml.c_str());
    return HValue::Empty();
}

const HValue& HDBFolderCommand::ModifyMethod(HArgs&) {
    HCGIArgs& args = Args();
    HFolderForm form(args);
    UpdateFolder(ArgumentValue(args, "ID").AsInt(), ArgumentValue(args, "PID").AsInt(), form.name.c_str(),
                 form.memo.c_str(), form.memoHtml.c_str());
    return HValue::Empty();
}

const HValue& HDBFolderCommand::DeleteMethod(HArgs&) {
    DeleteFolder(ArgumentValue(Args(), "ID").AsInt());
    return HValue::Empty();
}

const HValue& HDBFolderCommand::SetAccessMethod(HArgs&) {
    SetFolderAccess(Args());
    return HValue::Empty();
}

namespace {

// The guest's set as it stands, to tell afterwards whether the cookie must be written again.
std::vector<int32_t> GuestOpenSet(HDBSystem& system) {
    // The cookie has to be loaded before the ids are read. They are returned by value, so later
    // changes to the request's set leave this snapshot alone.
    LoadOpenFolderCookie();
    return system.GetRequest().GetOpenFolderSet().ids;
}

// Folder id of a tree button, refused before anything changes when there is no such folder: an
// unknown id would otherwise stay in the user's profile or the guest's cookie.
int32_t ExistingFolder(int32_t id) {
    GetFolder(id);
    return id;
}

}  // namespace

const HValue& HDBFolderCommand::OpenMethod(HArgs&) {
    HCGIArgs& args = Args();
    HVector* open = GetOpenFolders();
    // A null vector marks a guest. The same null is handed on to the folder functions below, which
    // then have no user vector to change.
    const bool guest = open == nullptr;
    std::vector<int32_t> before;
    if (guest) before = GuestOpenSet(*m_system);
    const HValue shown = ArgumentValue(args, "ID");
    HValue next = shown;
    // The bare "Plus" and "Minus" act on the whole tree and are tested before the loop, whose
    // prefix match would otherwise take them as buttons with folder number 0.
    if (args.FindByName("Plus") != nullptr) {
        OpenAllFolders(open);
    } else if (args.FindByName("Minus") != nullptr) {
        ClearOpenFolders(open);
        next = HValue();
    } else {
        // The first argument with a button prefix decides and ends the loop; other arguments are
        // skipped by the continue, so they never reach the break.
        for (size_t i = 0; i < args.GetCount(); ++i) {
            const char* name = args.GetAt(i).GetName().GetText();
            if (StartsWithNoCase(name, "Plus")) {
                MarkFolderOpen(open, ExistingFolder(TreeButtonFolder(name + 4)));
            } else if (StartsWithNoCase(name, "Minus")) {
                const int32_t closed = ExistingFolder(TreeButtonFolder(name + 5));
                // The root lies inside no folder: it stays shown whatever is closed.
                if (shown.AsInt() == 0) {
                    CloseFolder(open, closed, TextValue("t"));
                } else {
                    // The folder shown may lie inside the one being closed, so the answer of
                    // CloseFolder decides what is shown next.
                    next = CloseFolder(open, closed, shown);
                }
            } else if (StartsWithNoCase(name, "Open")) {
                // With "Open7" pressed while folder 3 is shown, 7 becomes the answer and 3 is
                // marked open. Folder 7 is checked first, so an unknown target leaves the set
                // unchanged.
                next = LongValue(ExistingFolder(TreeButtonFolder(name + 4)));
                if (shown.AsInt() != 0) MarkFolderOpen(open, ExistingFolder(shown.AsInt()));
            } else {
                continue;
            }
            break;
        }
    }
    // Must follow all changes to the set. The lists are compared in order, so the same ids in
    // another order also cause a write.
    if (guest && m_system->GetRequest().GetOpenFolderSet().ids != before) SaveOpenFolderCookie();
    return m_answer(next);
}

// ---- "MyLink" ----

#define MY_LINK_METHOD_ROWS(X)                          \
    X("AddDatabase", AddDatabaseMethod)                 \
    X("AddURL", AddURLMethod)                           \
    X("Remove", RemoveMethod)                           \
    X("IsContainedDatabase", IsContainedDatabaseMethod)
#define MY_LINK_ROW(name, fn) {name, &HDBMyLinkCommand::fn},

const HValue& HDBMyLinkCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBMyLinkCommand> kRows[] = {MY_LINK_METHOD_ROWS(MY_LINK_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBMyLinkCommand::MethodNames() {
    static constexpr const char* kNames[] = {MY_LINK_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

namespace {

// Owner 0 selects the current user's own links; any other value is the library whose link list is
// extended.
int32_t AddLibraryLink(int32_t owner, int32_t library) {
    return owner == 0 ? AddMyLink(library) : AddDatabaseLink(owner, library);
}

}  // namespace

const HValue& HDBMyLinkCommand::AddDatabaseMethod(HArgs& args) {
    HCGIArgs& request = Args();
    const int32_t owner = args.GetAt(0).AsInt();
    // A library given in the call takes precedence, and the request's "AddDID" arguments are then
    // not looked at.
    if (!args.GetAt(1).IsEmpty()) return m_answer(AddLibraryLink(owner, args.GetAt(1).AsInt()));
    std::vector<int32_t> chosen;
    // "AddDID" may occur several times, so the arguments are walked by index. Values 4, empty and
    // 9 yield links to 4 and 9, and the answer is the one for 9.
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& each = request.GetAt(i);
        if (IsName(each.GetName().GetText(), "AddDID") && !each.GetValue().IsEmpty())
            chosen.push_back(each.GetValue().AsInt());
    }
    if (chosen.empty()) return HValue::Empty();
    int32_t last = 0;
    for (int32_t library : chosen) last = AddLibraryLink(owner, library);
    return m_answer(last);
}

const HValue& HDBMyLinkCommand::AddURLMethod(HArgs& args) {
    Args();
    const int32_t owner = args.GetAt(0).AsInt();
    const std::string address = ValueText(args.GetAt(1)), alias = ValueText(args.GetAt(2));
    return m_answer(owner == 0 ? AddMyURLLink(address.c_str(), alias.c_str())
                               : AddDatabaseURLLink(owner, address.c_str(), alias.c_str()));
}

// Takes the ids from every non-empty "MyLink" argument and removes them only once the walk over
// the request is finished. Owner 0 again means the user's own links.
const HValue& HDBMyLinkCommand::RemoveMethod(HArgs& args) {
    HCGIArgs& request = Args();
    const int32_t owner = args.GetAt(0).AsInt();
    std::vector<int32_t> ids;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& each = request.GetAt(i);
        if (IsName(each.GetName().GetText(), "MyLink") && !each.GetValue().IsEmpty())
            ids.push_back(each.GetValue().AsInt());
    }
    for (int32_t id : ids) owner == 0 ? RemoveMyLink(id) : RemoveDatabaseLink(owner, id);
    return HValue::Empty();
}

const HValue& HDBMyLinkCommand::IsContainedDatabaseMethod(HArgs& args) {
    Args();
    if (args.GetAt(0).IsEmpty()) return HValue::Empty();
    // A guest keeps no links of his own: nothing is contained.
    if (HDBUserDirectory::Require().GetCurrentUserId() == 0) return HValue::Empty();
    // A missing link answers empty rather than 0, the same answer a guest or a call without a
    // library gets.
    return m_answer.TrueOrEmpty(IsInMyLinks(args.GetAt(0).AsInt()) != 0);
}

// ---- "Personal" ----

#define PERSONAL_METHOD_ROWS(X)               \
    X("SetMemoVisible", SetMemoVisibleMethod) \
    X("IsMemoVisible", IsMemoVisibleMethod)
#define PERSONAL_ROW(name, fn) {name, &HDBPersonalCommand::fn},

const HValue& HDBPersonalCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBPersonalCommand> kRows[] = {PERSONAL_METHOD_ROWS(PERSONAL_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBPersonalCommand::MethodNames() {
    static constexpr const char* kNames[] = {PERSONAL_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// Settings of a signed-in user are kept in the "Profile" object, those of a guest (user id 0) in
// the session object. Callers never receive null: a missing system or object raises.
HObject* HDBPersonalCommand::Settings() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    HObject* settings = HDBUserDirectory::Require().GetCurrentUserId() != 0 ? m_system->GetObject("Profile")
                                                                           : m_system->GetSessionObject();
    if (settings == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return settings;
}

// Finds the library's entry in the "Databases" map and creates it when absent, so it belongs on
// the writing path only.
HObject* HDBPersonalCommand::LibraryEntry(int32_t library) {
    HObject* map = GetChildObject(Settings(), "Databases", kKindMap, "DWordMap");
    HCalendar* entries = AsDWordMap(map);
    const HValue key = LongValue(library);
    if (HObject* entry = entries->Get(key)) return entry;
    HObject* entry = CreateObjectOfClass("Object", map);
    // An entry that could not be put into the map raises too; otherwise the caller would set a
    // property on an object no later lookup finds.
    if (entry == nullptr || !entries->Add(key, entry)) throw HServerException(HErrorCode::kObjectNotCreated);
    return entry;
}

const HValue& HDBPersonalCommand::SetMemoVisibleMethod(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    LibraryEntry(args.GetAt(0).AsInt())->SetProperty("VisibleMemo", args.GetAt(1).AsInt());
    return HValue::Empty();
}

const HValue& HDBPersonalCommand::IsMemoVisibleMethod(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    // Only read: the pages that ask open the user's store for reading. A memo is shown until the
    // user hides it, so an entry not made yet answers as one never touched.
    // A user whose own store cannot be read sees the memo, as one who never hid it.
    HObject* settings = HDBUserDirectory::Require().GetCurrentUserId() != 0 && m_system != nullptr
                            ? m_system->GetObject("Profile")
                            : Settings();
    // Each step passes a null on, so a missing profile, map or entry ends as an empty value
    // instead of a failure.
    HCalendar* entries = settings != nullptr ? AsDWordMap(settings->GetObject("Databases")) : nullptr;
    HObject* entry = entries != nullptr ? entries->Get(LongValue(args.GetAt(0).AsInt())) : nullptr;
    const HValue& visible = entry != nullptr ? entry->GetProperty("VisibleMemo") : HValue::Empty();
    // Empty gives 1, a stored 0 gives 0, and any other number gives 1. Hidden is answered as the
    // number 0, not as empty.
    return m_answer(visible.IsEmpty() || visible.AsInt() != 0 ? 1 : 0);
}
