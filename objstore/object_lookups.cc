// Object look-ups by name.
#include "objstore/object_lookups.h"

#include <cstdio>
#include <cstring>

#include "objstore/database.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

bool Answers(HObject* object, int32_t kind) { return object != nullptr && object->QueryKind(kind) != nullptr; }

// A store the request opened for reading refuses every change; a child it lacks is then made as a
// stand-in, never attached and refusing changes, so a page that only reads sees it empty.
bool StandIn(HObject* owner, HObject* created) {
    HPersist* stored = AsPersist(owner);
    if (stored == nullptr || stored->GetDatabase() == nullptr || stored->GetDatabase()->GetMode() != kStoreReadOnly)
        return false;
    AsPersist(created)->MarkStandIn();
    return true;
}

}  // namespace

// The owner serves only to reach the database; attaching the new object is left to the caller.
HObject* CreateObjectOfClass(const char* className, HObject* owner) {
    HPersist* stored = AsPersist(owner);
    if (stored == nullptr || stored->GetDatabase() == nullptr || className == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    HPersist* created = stored->GetDatabase()->CreateObject(className);
    if (created == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

HObject* GetChildObject(HObject* owner, const char* name, int32_t kind, const char* className) {
    if (owner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (HObject* child = owner->GetObject(name)) {
        // Kind 0 accepts any child. A child of the wrong kind is an error and is never replaced by
        // a new one.
        if (kind == 0 || Answers(child, kind)) return child;
        throw HServerException(HErrorCode::kObjectMissing);
    }
    // Without a class name this is a pure look-up.
    if (className == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (!Answers(owner, kKindPersist)) throw HServerException(HErrorCode::kObjectNotCreated);
    HObject* created = CreateObjectOfClass(className, owner);
    // A relation also needs a reverse name and a relation kind, which SetObject cannot take;
    // GetOrCreateRelation passes them.
    if (Answers(created, kKindRelation)) throw HServerException(HErrorCode::kObjectNotCreated);
    if (kind != 0 && !Answers(created, kind)) throw HServerException(HErrorCode::kObjectNotCreated);
    // This must come before SetObject, so that a read-only owner is not changed.
    if (StandIn(owner, created)) return created;
    if (!owner->SetObject(name, created)) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

HObject* GetOrCreateRelation(HObject* owner, const char* name, RelationKind relationKind, const char* reverseName,
                             const char* className) {
    HTarget* target = AsTarget(owner);
    if (target == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // An existing relation is returned before the other arguments are checked, so a caller that
    // only looks up may pass null for both names.
    if (HObject* found = target->FindRelation(name, relationKind)) return found;
    if (reverseName == nullptr || className == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Other relation kinds can be found above but are not created here.
    if (relationKind != RelationKind::MemberList && relationKind != RelationKind::PeerList &&
        relationKind != RelationKind::KeyedMemberList)
        throw HServerException(HErrorCode::kObjectMissing);
    HObject* created = CreateObjectOfClass(className, owner);
    if (StandIn(owner, created)) return created;
    if (!target->SetRelation(name, created, reverseName, relationKind)) throw HServerException(HErrorCode::kObjectNotCreated);
    return created;
}

HObject* GetListItemById(HObject* list, int32_t id, int32_t kind) {
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HObject* member = collection->GetByID(id);
    if (member == nullptr || (kind != 0 && !Answers(member, kind))) throw HServerException(HErrorCode::kObjectMissing);
    return member;
}

// Returns the first member in iteration order whose property matches exactly, including case. With
// skipId 7 and members 7 and 9 both named "A", searching for "A" gives 9, so a caller can ask
// whether another member shares a name; skipId 0 skips none.
HObject* FindListItemByName(HObject* list, const char* text, const char* key, uint32_t skipId) {
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) return nullptr;
    if (key == nullptr) key = "Name";
    if (text == nullptr) text = "";
    for (HIterator* it = collection->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* member = it->Next();
        // An iterator may yield null for one member and still have more, so null is passed over
        // rather than ending the search.
        if (member == nullptr || (skipId != 0 && member->GetID() == skipId)) continue;
        if (std::strcmp(member->GetProperty(key).AsString(), text) == 0) return member;
    }
    return nullptr;
}
