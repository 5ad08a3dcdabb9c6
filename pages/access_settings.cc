// Access-right settings: the request's flags turned into the model's entries.
#include "pages/access_settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/feeds.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/user_directory.h"
#include "objstore/dispatch.h"
#include "objstore/object_lookups.h"
#include "objstore/record.h"
#include "pages/form_readers.h"
#include "script/script.h"
#include "server/cgi_args.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"

namespace {

// Turns the arguments of the access pages into rights, mostly by one of two routes. The entry
// functions read yes/no flags or the repeated "UID" and hand one key at a time to a model setter,
// where removal is the same call with no rights. The form functions copy the whole request into an
// HProperties and let the model pick the rights out of it. UpdateAccessLevel stands apart: it
// changes the request's own arguments, so that a page can carry edited rights along before they
// are stored.
bool Flag(HCGIArgs& request, const char* name) { return ArgumentValue(request, name).AsInt() != 0; }

// The key as the model takes it: a string names an entry, anything else is an id.
HValue Key(const HValue& key) { return key.GetType() == kValueString ? key : LongValue(key.AsInt()); }

// Every value of the repeated argument "UID", copied before the model runs.
std::vector<HValue> UIDs(HCGIArgs& request) {
    std::vector<HValue> out;
    // The filter is state of the request itself, so another walk by name begun inside a caller's
    // loop would redirect this one. Finishing the walk here lets callers run model code between
    // keys.
    request.SetNameFilter("UID");
    while (request.HasNextNamed()) out.push_back(Key(request.NextNamed().GetValue()));
    return out;
}


}  // namespace

void SetDatabaseAccess(HCGIArgs& request, int32_t library, const HValue& key) {
    SetDatabaseAccessEntry(library, Key(key), Flag(request, "Read"), Flag(request, "Write"), Flag(request, "Create"),
                           Flag(request, "Delete"));
}

void AddDatabaseAccess(HCGIArgs& request, int32_t library) {
    for (const HValue& uid : UIDs(request)) SetDatabaseAccessEntry(library, uid, true, true, true, true);
}

void DeleteDatabaseAccess(int32_t library, const HValue& key) {
    // With no right left the model drops the entry, so SetDatabaseAccess with its four flags at
    // zero has the same effect.
    SetDatabaseAccessEntry(library, Key(key), false, false, false, false);
}

void SetAdvancedDatabaseAccess(HCGIArgs& request, int32_t library, const HValue& key) {
    // The position in this list is the bit number in the stored mask, so reordering names would
    // change what existing entries mean. "CSV" is bit 0 and "ReLookup" bit 3: those two alone give
    // 1 + 8 = 9. The loop's limit must follow the list's length.
    static constexpr const char* kFlags[] = {"CSV", "Replace", "DeleteAll", "ReLookup", "XML", "RecordCopy"};
    int32_t mask = 0;
    for (int32_t bit = 0; bit < 6; ++bit)
        if (Flag(request, kFlags[bit])) mask |= 1 << bit;
    SetAdvancedAccessEntry(library, Key(key), mask);
}

void AddAdvancedDatabaseAccess(HCGIArgs& request, int32_t library) {
    for (const HValue& uid : UIDs(request)) SetAdvancedAccessEntry(library, uid, kAdvancedRightsFull);
}

void DeleteAdvancedDatabaseAccess(int32_t library, const HValue& key) { SetAdvancedAccessEntry(library, Key(key), 0); }

void SetFieldAccess(HCGIArgs& request, int32_t library, int32_t field, const HValue& key) {
    SetFieldAccessEntry(library, field, Key(key), Flag(request, "Read"), Flag(request, "Write"));
}

void AddFieldAccess(HCGIArgs& request, int32_t library, int32_t field) {
    for (const HValue& uid : UIDs(request)) SetFieldAccessEntry(library, field, uid, true, true);
}

void DeleteFieldAccess(int32_t library, int32_t field, const HValue& key) {
    SetFieldAccessEntry(library, field, Key(key), false, false);
}

void SetObjectsAccess(HCGIArgs& request, HAccessObjectKind kind) {
    static constexpr const char* kArgument[] = {"QID", "VID", "FVID"};
    static constexpr const char* kList[] = {"Queries", "Views", "FormViews"};
    // The enum's value indexes both lists, so their order must match HAccessObjectKind: kView is 1
    // and selects "VID" and "Views".
    int32_t index = static_cast<int32_t>(kind);
    HObject* inner = GetDatabaseInner(ArgumentValue(request, "DID").AsInt(), false);
    const HValue& which = ArgumentValue(request, kArgument[index]);
    HDBBaseAccess* access = nullptr;
    // Only a string can mean the whole kind; a number, or a string other than "all", goes on to
    // the lookup by id below.
    if (which.GetType() == kValueString && IsName(which.GetString(), "all")) {
        HDBAllAccess* all = GetOrCreateAllAccess(inner);
        access = kind == HAccessObjectKind::kQuery  ? all->GetOrCreateQueryAccess()
                 : kind == HAccessObjectKind::kView ? all->GetOrCreateViewAccess()
                                                    : all->GetOrCreateFieldLayoutAccess();
    } else {
        HObject* list = GetChildObject(inner, kList[index], kKindCollection, "List");
        access = GetOrCreateAccess(GetListItemById(list, which.AsInt(), 0));
    }
    HProperties values;
    // The copy also holds arguments that are no rights, such as "DID"; the model takes only "All",
    // "User", "Guest" and names that are positive ids.
    CopyArguments(request, values);
    SetAccessFromParams(*access, values);
    // Stamped last, so an exception from the lookup or the refill leaves the library's time
    // untouched.
    StampMTime(inner);
}

void SetFolderAccess(HCGIArgs& request) {
    HDBFolder* folder = GetFolder(ArgumentValue(request, "ID").AsInt());
    HProperties values;
    CopyArguments(request, values);
    SetFolderAccessFromParams(folder, values);
}

void SetFeedAccessFromForm(HCGIArgs& request, int32_t library, int32_t feed) {
    HProperties values;
    CopyArguments(request, values);
    SetFeedAccess(library, feed, values);
}

void SetDatabaseManagers(HCGIArgs& request, int32_t library) {
    HDBAccess* access = GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess");
    // A creator has no meaning for managers: the form names them all.
    access->SetProperty("Creator", HValue::Empty());
    HProperties values;
    CopyArguments(request, values);
    SetAccessFromParams(*access, values);
    // Both checks need the refilled entry, so they run after the change is made; a caller that
    // catches the exception must not commit.
    if (access->IsValid() == 0) throw HServerException(HErrorCode::kManagerNobody);
    // A non-empty "Admin" skips this check and so permits a change that takes full rights from the
    // current user.
    if (ArgumentValue(request, "Admin").IsEmpty() && access->IsDenied(kRightsFull) != 0)
        throw HServerException(HErrorCode::kManagerLockout);
}

namespace {

// Presence decides, not the value: "User" with 0 still counts as a rights argument. Among numeric
// names "12" counts, while "0" and "12a" do not.
bool HasRightsArguments(HCGIArgs& request) {
    for (size_t i = 0; i < request.GetCount(); ++i) {
        const char* name = request.GetAt(i).GetName().GetText();
        if (IsName(name, "All") || IsName(name, "User") || IsName(name, "Guest")) return true;
        if (IsDigits(name) && std::atoi(name) > 0) return true;
    }
    return false;
}

}  // namespace

void SetNewDatabaseManagers(HCGIArgs& request, int32_t library) {
    const int32_t user = HDBUserDirectory::Require().GetCurrentUserId();
    if (user == 0) return;
    if (HasRightsArguments(request)) {
        SetDatabaseManagers(request, library);
        return;
    }
    // This path makes neither of the checks in SetDatabaseManagers; the one right it writes gives
    // the current user full control.
    HDBAccess* access = GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess");
    access->SetProperty("Creator", HValue::Empty());
    HProperties values;
    // The id in decimal is the property's name, the same shape the form sends: user 42 becomes
    // "42" with kRightsFull.
    values.AddNamed(std::to_string(user).c_str())->SetValue(LongValue(kRightsFull));
    SetAccessFromParams(*access, values);
}

void SetCreater(HCGIArgs& request) {
    HObject* system = GetChildObject(GetDBRoot(), "System", kKindTarget, "Object");
    // The value is handed on as it came, not reduced to yes or no by Flag.
    system->SetProperty("CreateAccess", ArgumentValue(request, "Create"));
}

void SetCreateAccess(HCGIArgs& request, const HValue& key) {
    SetCreateAccessEntry(Key(key), Flag(request, "CreateFolder"), Flag(request, "CreateLib"));
}

void AddCreateAccess(HCGIArgs& request) {
    for (const HValue& uid : UIDs(request)) SetCreateAccessEntry(uid, true, true);
}

void DeleteCreateAccess(const HValue& key) { SetCreateAccessEntry(Key(key), false, false); }

void UpdateAccessLevel(HCGIArgs& request) {
    static constexpr std::pair<const char*, int32_t> kLevels[] = {
        {"LRead", kRightRead}, {"LWrite", kRightWrite}, {"LCreate", kRightCreate}, {"LDel", kRightDelete}, {"LFull", kRightsFull}};
    for (const auto& [name, mask] : kLevels) SetArgumentValue(request, name, LongValue(mask));
    const HValue& levelArg = ArgumentValue(request, "Level");
    // An empty text counts as missing too. The default is written back to the request, so the page
    // sees the same level that is applied below.
    if (levelArg.IsEmpty() || *levelArg.AsString() == '\0') SetArgumentValue(request, "Level", LongValue(kRightsFull));
    int32_t level = ArgumentValue(request, "Level").AsInt();

    bool grant = request.FindByName("Add") != nullptr;
    // "Add" wins when both are present, and only the presence of either name matters, not its
    // value.
    bool revoke = !grant && request.FindByName("Remove") != nullptr;
    std::vector<HValue> keys;
    if (grant || revoke) {
        // The keys are gathered first because the last loop may add arguments to the very store
        // being walked. Values that are neither a long nor a string are skipped.
        request.SetNameFilter(grant ? "AID" : "RID");
        while (request.HasNextNamed()) {
            const HValue& v = request.NextNamed().GetValue();
            if (v.GetType() == kValueLong || v.GetType() == kValueString) keys.push_back(v);
        }
    } else if (ArgumentValue(request, "DR").AsInt() == 0) {
        HObject* a = GetScript().GetObjectVariable("a");
        bool valid = a != nullptr && a->GetProperty("IsValid").AsInt() != 0;
        if (valid) {
            for (const char* name : {"All", "User", "Guest"}) SetArgumentValue(request, name, a->GetProperty(name));
            HVector* ids = AsVector(a->GetObject("IDs"));
            HRecord* record = AsRecord(a);
            for (int32_t i = 0; ids != nullptr && i < ids->GetCount(); ++i) {
                HValue id = ids->GetAt(i);
                std::string name = id.AsString();
                // A record is read by the numeric id, any other object by the property named with
                // the id's text. Either way the right lands in an argument named by the id.
                SetArgumentValue(request, name.c_str(), record != nullptr ? record->GetValue(id.AsInt()) : a->GetProperty(name.c_str()));
            }
        } else if (a == nullptr || !ArgumentValue(request, "SysAdmin").IsEmpty() ||
                   !ArgumentValue(request, "Manager").IsEmpty()) {
            // Reached when there is no "a", or when "a" is not valid and "SysAdmin" or "Manager"
            // is filled. An invalid "a" without either leaves the arguments as they were.
            SetArgumentValue(request, "All", LongValue(kRightsFull));
        }
    }
    for (const HValue& key : keys) {
        char number[16];
        // A numeric key becomes its decimal text, so 42 finds the argument "42". The longest
        // 32-bit number takes 11 characters and the terminator, which fits the buffer.
        std::string name = key.GetType() == kValueLong ? (std::snprintf(number, sizeof number, "%d", key.AsInt()), number)
                                                       : key.GetString();
        HProperty* arg = request.FindByName(name);
        if (arg == nullptr) arg = &request.Add(name);
        int32_t bits = arg->GetValue().AsInt();
        // Only the bits of the level change: granting 2 to 1 gives 3, revoking 2 from 15 gives 13.
        // A key listed twice therefore does no further change.
        arg->GetValue().SetLong(grant ? (bits | level) : (bits & ~level));
    }
}
