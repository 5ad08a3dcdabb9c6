// The class registry: one tag-to-registrar map for the process, made by the first registration.
#include "objstore/class_registry.h"

#include "tktools/cfxmap.h"

namespace {
// Keeps one table from class tag to registrar, filled by registrar objects as they are constructed
// and read when a stored object must be made from its tag. The pointer starts as a constant null,
// set before any constructor runs, so registrars in other files may come first in any order;
// whichever does creates the table. The tag lists are plain names and register nothing themselves.
HHashMapStringToPtr* g_registry = nullptr;

// Frees the map at process exit; the registrars themselves are not owned.
struct RegistryOwner {
    ~RegistryOwner() {
        delete g_registry;
        // Lookups after this point find null and answer that nothing is registered.
        g_registry = nullptr;
    }
} g_registryOwner;
}  // namespace

void HObjectRegisterBase::Register() {
    if (!g_registry) {
        g_registry = new HHashMapStringToPtr;
        g_registry->SetHashTableSize(37);
        // Makes tags that differ only in case, such as "User" and "user", separate entries.
        g_registry->SetCaseSensitive(1);
    }
    // Stores the bare pointer, so a registrar must live as long as lookups can happen. GetClassTag
    // is virtual and pure in this class, which is why Register is called from the derived
    // constructor and not from the base one.
    g_registry->SetAt(GetClassTag(), this);
}

HPersist* HObjectRegisterBase::CreateObject(HDatabase* store, const char* tag) {
    // The table is null until the first registration.
    if (!g_registry || !tag) return nullptr;
    void* registrar = nullptr;
    if (!g_registry->Lookup(tag, registrar) || !registrar) return nullptr;
    // Register stored a pointer of exactly this base type, so the cast back from void is exact.
    return static_cast<HObjectRegisterBase*>(registrar)->Create(store);
}

bool IsClassTagRegistered(const char* tag) {
    void* registrar = nullptr;
    return g_registry && tag && g_registry->Lookup(tag, registrar) && registrar;
}

// The last four tags, for users and groups, have no registrar in this file.
const char* const kStaticClassTags[] = {
    "Object", "Items", "Record", "List", "Relation", "TimeStampMap", "TimeStampNode", "TimeStampRelation",
    "StringMap", "StringNode", "DateMap", "DateNode", "DateRelation", "DWordMap", "DWordNode", "TreeSet",
    "RelationSet", "DWordRelation", "Users", "User", "Groups", "Group",
};
// Computed from the array, so adding a tag needs no second edit.
const int32_t kStaticClassTagCount = sizeof kStaticClassTags / sizeof kStaticClassTags[0];

// UniqueStringMap stands here although its class is in btree_maps.h, so it gets no registrar
// below.
const char* const kApplicationClassTags[] = {
    "DBFolder", "DBDatabase", "DBFields", "DBField", "DBRecords", "DBRecord", "RecordsRelation", "DBViews",
    "DBView", "DBQueries", "DBQuery", "DBIndexMap", "DBIndexNode", "DBIndexRelationNode", "IndexRelation",
    "DBAccess", "DBCreateAccess", "DBAdvancedAccess", "DBFieldRelations", "DBFieldRelation", "DBTotalings",
    "DBTotaling", "DBFormViews", "DBFormView", "DBDividers", "DBCalculator", "DBTimeCalculator", "DBMyLinks",
    "DBMyLink", "DBScripts", "DBScript", "UniqueStringMap", "DBDefault", "DBNotificationCondition",
    "DBNotificationConditionList", "DBTemplates", "DBTemplate", "DBLibraryLogConf", "DBMailRecordConf",
    "DBMailRecordFieldConf", "DBMailRecordFieldConfList", "DBMailRecordAdmitted", "DBMailRecordAdmittedList",
    "DBConditionFormat", "DBConditionFormats", "DBAllAccess", "DBRecordCopier", "DBRecordCopiers", "DBFeed",
    "DBFeeds", "HDBAppLink", "HDBAppLinks", "HDBRecordComments", "HDBRecordComment", "LargeRecord",
    "LargeRecordNode", "DBPortlet", "DBPlmPortlets", "DBMailRecordConfDraft",
};
const int32_t kApplicationClassTagCount = sizeof kApplicationClassTags / sizeof kApplicationClassTags[0];

// The object store's own classes, registered during static initialisation.
#include "objstore/btree_maps.h"
#include "objstore/record.h"
#include "objstore/relation.h"

namespace {
// Constructing each of these registers its class. A new stored class of this layer needs a
// registrar here and its tag in kStaticClassTags.
HObjectRegister<HTarget> g_registerTarget;
HObjectRegister<HValues> g_registerValues;
HObjectRegister<HRecord> g_registerRecord;
HObjectRegister<HContainerList> g_registerList;
HObjectRegister<HRelationList> g_registerRelation;
HObjectRegister<HTimeStampMap> g_registerTimeStampMap;
HObjectRegister<HTimeStampNode> g_registerTimeStampNode;
HObjectRegister<HTimeStampRelation> g_registerTimeStampRelation;
HObjectRegister<HStringMap> g_registerStringMap;
HObjectRegister<HStringNode> g_registerStringNode;
HObjectRegister<HDateMap> g_registerDateMap;
HObjectRegister<HDateNode> g_registerDateNode;
HObjectRegister<HDateRelation> g_registerDateRelation;
HObjectRegister<HDWordMap> g_registerDWordMap;
HObjectRegister<HDWordNode> g_registerDWordNode;
HObjectRegister<HTreeSet> g_registerTreeSet;
HObjectRegister<HRelationSet> g_registerRelationSet;
HObjectRegister<HDWordRelation> g_registerDWordRelation;
}  // namespace
