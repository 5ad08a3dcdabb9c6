// Installations as earlier versions left them, laid out through the application's own store
// code in a wired process (this version's pages cannot make them): a main store whose "DB" root
// carries an old version, one library per version in the layout that version stored, and a
// library template. Each layout holds what the conversion of every later version rewrites, so
// that a test sees which steps ran. The caller has the main store and the library stores open
// for writing and commits afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/notification_conditions.h"
#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/form_views.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/presets.h"
#include "model/templates.h"
#include "model/views.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "server/db_system.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace oldstores {

// The recipients' stamp of an old notification and the users' last connection after it: such
// recipients are stale.
inline constexpr time_t kOldRecipientsTime = 1000;
inline constexpr time_t kConnectTime = 2000;
// A view and a query that no longer exist, named by an old preset.
inline constexpr int32_t kGoneView = 9999;
inline constexpr int32_t kGoneQuery = 8888;
// A view column that names no field.
inline constexpr int32_t kNoField = 99;

// One library (or template) of a fixture installation.
struct OldLibrary {
    std::string version;           // "" for none
    int32_t number = 0;
    std::vector<int32_t> fields;   // Number, Text, Date, Boolean, in the order of "Fields"
    int32_t view = 0;              // the list view of "Views" that old formats sit on
};

struct OldInstallation {
    std::vector<OldLibrary> libraries;
    OldLibrary templateItem;
    int32_t folder = 0;
};

inline double VersionNumber(const std::string& version) { return version.empty() ? 0.0 : std::atof(version.c_str()); }

inline void SetVersion(HObject* object, const std::string& version) {
    if (version.empty()) object->RemoveProperty("Version");
    else object->SetProperty("Version", version.c_str());
}

inline HVector* ItemsOf(HObject* owner, const char* name) {
    return AsVector(GetChildObject(owner, name, kKindVector, "Items"));
}

inline HObject* NewMember(HObject* owner, const char* list, const char* listClass, const char* memberClass) {
    HObject* members = GetOrCreateChild(owner, list, listClass);
    HObject* member = CreateObjectOfClass(memberClass, members);
    AsCollection(members)->AddTail(member);
    return member;
}

// The content root of a library or template in the layout of version ("" for none).
inline void LayOutContentRoot(HObject* inner, OldLibrary& library) {
    const double v = VersionNumber(library.version);
    SetVersion(inner, library.version);
    library.fields.clear();
    for (FieldType type : {FieldType::kNumber, FieldType::kString, FieldType::kDate, FieldType::kBoolean})
        library.fields.push_back(static_cast<int32_t>(CreateField(inner, type)->GetID()));
    const std::vector<int32_t>& f = library.fields;

    HObject* view = NewMember(inner, "Views", HDBViews::kClassTag, HDBView::kClassTag);
    view->SetProperty("Name", "list");
    library.view = static_cast<int32_t>(view->GetID());
    ItemsOf(view, "FIDs")->Add(LongValue(f[0]));
    ItemsOf(view, "FIDs")->Add(LongValue(f[2]));
    ItemsOf(view, "RIs")->Add(TextValue("CTime"));

    HObject* customize = GetCustomize(inner);
    customize->SetProperty("Memo", "about");
    customize->RemoveProperty("LibDetail");
    ItemsOf(customize, "Menus")->RemoveAll();

    if (v < 3) {
        // Access codes instead of right bits; one view as a child of the root.
        GetOrCreateAccess(inner)->SetProperty("All", 100);
        GetOrCreateAccess(GetFieldById(inner, f[0]))->SetProperty("All", 100);
        GetOrCreateAccess(GetFieldById(inner, f[1]))->SetProperty("All", 25);
        GetOrCreateAccess(GetFieldById(inner, f[2]))->SetProperty("All", 20);
        GetOrCreateAccess(view)->SetProperty("All", 100);
        HObject* old = GetChildObject(inner, "View", kKindTarget, HDBView::kClassTag);
        for (int32_t id : {f[2], kNoField, f[0]}) ItemsOf(old, "FIDs")->Add(LongValue(id));
        inner->SetProperty("TotalCount", 50);
    } else {
        inner->SetProperty("VID", library.view);
    }
    if (v < 4) {
        customize->SetProperty("Advanced", 1);
        // The default view's display formats, which version 4 keeps on the fields.
        // Before version 3 they sit on the old view child, whose copy must keep them.
        HObject* defaultView = v < 3 ? inner->GetObject("View") : view;
        HObject* format = dynamic_cast<HDBView*>(defaultView)->GetOrCreateFieldFormat(f[0]);
        format->SetProperty("Comma", 1);
        format->SetProperty("Minus", 2);
        HObject* old = GetChildObject(inner, "Notification", kKindTarget, "Object");
        for (const char* key : {"AddRecord", "DeleteRecord", "Event", "URL", "Record"}) old->SetProperty(key, 1);
        old->SetProperty("Footer", "regards");
        old->SetProperty("MTime", kOldRecipientsTime);
        ItemsOf(old, "Addresses")->Add(TextValue("12"));
        ItemsOf(old, "Addresses")->Add(TextValue("a@example.com"));
        ItemsOf(old, "FIDs")->Add(LongValue(f[0]));
    }
    if (v < 5) {
        dynamic_cast<HDBView*>(view)->GetOrCreateFieldFormat(f[0])->SetProperty("Red", 1);
        auto* preset = dynamic_cast<HDBScript*>(NewMember(inner, "Scripts", HDBScripts::kClassTag, HDBScript::kClassTag));
        preset->SetProperty("Name", "old preset");
        preset->SetView(kGoneView);
        preset->SetQuery(kGoneQuery);
        HDBNotificationCondition* condition = GetOrCreateNotificationConditions(inner)->AddNew();
        condition->SetType(8);
        condition->SetFieldId(f[3]);
        condition->SetValue(LongValue(1));
    }
}

// The main store's "DB" root in the layout of version: a folder and a library entry with old
// access codes, the old create-rights switch, the users' last connection.
inline void LayOutRoot(HObject* root, const std::string& version, OldInstallation& made) {
    SetVersion(root, version);
    root->SetProperty("ConnectTime", kConnectTime);
    HDBFolder* folder = CreateFolder(static_cast<int32_t>(GetRootFolder()->GetID()), "old folder", "", "");
    made.folder = static_cast<int32_t>(folder->GetID());
    GetOrCreateAccess(folder)->SetProperty("All", 100);
    GetChildObject(root, "System", kKindTarget, "Object")->SetProperty("CreateAccess", 1);
}

// A library of the version in the root folder, its store made and laid out.
inline OldLibrary AddOldLibrary(const std::string& version) {
    OldLibrary library;
    library.version = version;
    HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
    library.number = static_cast<int32_t>(entry->GetID());
    entry->SetProperty("Name", ("v" + (version.empty() ? std::string("none") : version)).c_str());
    GetOrCreateAccessChild(entry, "EditAccess")->SetProperty("All", 20);
    LayOutContentRoot(CreateDatabaseInner(entry), library);
    ReleaseDatabase(library.number);
    return library;
}

inline OldLibrary AddOldTemplate(HDBSystem& system, const std::string& version) {
    OldLibrary item;
    item.version = version;
    HDBTemplates* list = GetOrCreateTemplates();
    HObject* made = CreateObjectOfClass(HDBTemplate::kClassTag, list);
    list->Add(made);
    made->SetProperty("Name", "old template");
    item.number = static_cast<int32_t>(made->GetID());
    system.GetDataStores().CreateLibraryStoreFile(item.number);
    HDBTemplate* entry = list->GetTemplate(item.number);
    LayOutContentRoot(entry->OpenInner(kAccessWrite), item);
    entry->CloseInner();
    ReleaseDatabaseStore(item.number);
    return item;
}

// The whole installation: the root at rootVersion, a library of each version, a template of
// templateVersion. Libraries are committed and closed; the main store is left to the caller.
inline OldInstallation WriteOldInstallation(HDBSystem& system, const std::string& rootVersion,
                                            const std::vector<std::string>& libraryVersions,
                                            const std::string& templateVersion) {
    OldInstallation made;
    LayOutRoot(GetDBRoot(), rootVersion, made);
    for (const std::string& version : libraryVersions) made.libraries.push_back(AddOldLibrary(version));
    made.templateItem = AddOldTemplate(system, templateVersion);
    return made;
}

}  // namespace oldstores
