// Relations between targets: linking both sides, unlinking, and the collection hooks.
#include "objstore/relation.h"

#include "objstore/database.h"
#include "objstore/map.h"

// This file is about nothing but relation kinds.
using enum RelationKind;

namespace {
// Ignores case and takes a null b as an empty name.
bool SameName(const HBaseString& a, const char* b) { return StrCompareNoCase(a.GetText(), b ? b : "") == 0; }

HTarget* TargetOf(HObject* object) { return AsTarget(object); }

// Silences a collection's upkeep of the far side while the far side itself calls it, so that
// the change does not echo back; restored also when the call raises.
class BackLinksOff {
public:
    explicit BackLinksOff(HRelation* relation) : m_relation(relation) { relation->SetBackLinks(0); }
    // Sets 1, not the value found at construction, so the guard counts on back links having been
    // on before it.
    ~BackLinksOff() { m_relation->SetBackLinks(1); }

private:
    HRelation* m_relation;
};
}  // namespace

// ---- HTarget: lookups ----

HObject* HTarget::ResolveRelationTarget(HRelationItem* entry) {
    // Peer, Member and KeyedMember entries lead straight to the other target. The list kinds lead
    // to a collection, which must learn its owner before its hooks can work, so it is attached
    // here on each lookup; a repeated Attach returns 0 and changes nothing.
    HPersist* object = entry->GetObject(GetDatabase());
    if (!object) return nullptr;
    if (entry->m_kind == Peer || entry->m_kind == Member || entry->m_kind == KeyedMember) return object;
    HRelation* relation = AsRelation(object);
    if (!relation) return nullptr;
    relation->Attach(this, entry);
    return object;
}

// The entry is handed out before its object is resolved, so out can be set although the result is
// null. With a missing name or another kind, out stays untouched.
HObject* HTarget::FindRelation(const char* name, RelationKind kind, HRelationItem** out) {
    HRelationItem* entry = name ? m_relations.Find(name) : nullptr;
    if (!entry || entry->m_kind != kind) return nullptr;
    if (out) *out = entry;
    return ResolveRelationTarget(entry);
}

HObject* HTarget::GetRelation(const char* name) {
    HRelationItem* entry = name ? m_relations.Find(name) : nullptr;
    return entry ? ResolveRelationTarget(entry) : nullptr;
}

// ---- HTarget: linking ----

int32_t HTarget::SetRelation(const char* name, HObject* object, const char* reverseName, RelationKind kind) {
    if (GetID() == 0 || QueryKind(kKindRelation) || !CanLink(name, object) || !reverseName || !*reverseName)
        return 0;
    // Properties, objects and relations share one set of names. An existing relation is not
    // refused yet, because a Peer or Member entry may be pointed at a new target below.
    if (m_properties.Find(name) || m_objects.Find(name)) return 0;
    HPersist* persist = AsPersist(object);

    if (kind == Peer || kind == Member) {
        HTarget* other = TargetOf(object);
        // The far side must already have an identifier, and a target cannot be linked to itself.
        if (persist->GetID() == 0 || object->QueryKind(kKindRelation) || !other || other == this) return 0;
        HRelationItem* entry = m_relations.Find(name);
        if (entry) {
            if (entry->m_kind != kind) return 0;
            HPersist* old = entry->GetObject(GetDatabase());
            if (old == other && SameName(entry->m_reverseName, reverseName)) {
                // The same link again: both sides already hold it.
                SetModified();
                return 1;
            }
            // Make the new far side first, so that a refusal leaves the old link whole.
            if (!LinkBack(other, reverseName, name, kind)) return 0;
            // Unlink finds the old far side through the entry's present object and reverse name,
            // so it must run before both are overwritten. It leaves the entry itself in place for
            // reuse.
            Unlink(entry);
            entry->m_reverseName.Assign(reverseName);
        } else {
            // The entry is created only after the far side has agreed, so a refusal leaves nothing
            // behind on this side.
            if (!LinkBack(other, reverseName, name, kind)) return 0;
            entry = m_relations.GetOrAdd(name);
            entry->m_reverseName.Assign(reverseName);
            entry->m_kind = kind;
        }
        entry->Set(other);
        SetModified();
        return 1;
    }

    if (kind == MemberList || kind == PeerList || kind == KeyedMemberList) {
        HRelation* relation = AsRelation(object);
        // The reverse of the single links: the collection must be new, without an identifier, as
        // this relation takes it over and makes it persistent.
        if (persist->GetID() != 0 || !relation) return 0;
        if (kind == KeyedMemberList ? !object->QueryKind(kKindMap) : !object->QueryKind(kKindCollection)) return 0;
        // A list relation is not replaced in place; the old one has to go through RemoveRelation
        // first.
        if (m_relations.Find(name)) return 0;
        HRelationItem* entry = m_relations.GetOrAdd(name);
        entry->m_reverseName.Assign(reverseName);
        entry->m_kind = kind;
        // Attach copies the entry's name, so the entry has to exist first. It fails for a
        // collection that already has an owner, and the new entry is then taken out again.
        if (!relation->Attach(this, entry)) {
            m_relations.Remove(name);
            return 0;
        }
        persist->MakePersistent();
        entry->Set(persist);
        SetModified();
        return 1;
    }
    // KeyedMember ends here too, since this call carries no key. Such an entry is made by
    // HRelation::OnAdd when the member is added to the keyed collection.
    return 0;
}

// A Peer link creates the matching entry on the other target. A Member link creates none: the
// other target must already hold a MemberList under reverseName, and this target is added to it.
int32_t HTarget::LinkBack(HTarget* other, const char* reverseName, const char* name, RelationKind kind) {
    if (kind == Peer) return other->SetRelationEntry(reverseName, this, name, Peer);
    if (kind == Member) return other->AddToRelationCollection(reverseName, this, name, MemberList);
    return 0;
}

// Writes this side only and never calls the other target. A name already in use is refused even
// for the same link, so a target can belong to just one owner under a given name until that entry
// is removed.
int32_t HTarget::SetRelationEntry(const char* name, HTarget* target, const char* reverseName, RelationKind kind,
                                  const HValue* value) {
    if (!IsValidLinkName(name)) return 0;
    if (m_properties.Find(name) || m_objects.Find(name) || m_relations.Find(name)) return 0;
    HRelationItem* entry = m_relations.GetOrAdd(name);
    entry->m_reverseName.Assign(reverseName ? reverseName : "");
    entry->m_kind = kind;
    entry->Set(target);
    if (value && value->GetType() != kValueUndef) entry->m_value = *value;
    SetModified();
    return 1;
}

int32_t HTarget::AddToRelationCollection(const char* name, HTarget* member, const char* reverseName,
                                         RelationKind kind) {
    HObject* object = FindRelation(name, kind);
    HRelation* relation = AsRelation(object);
    HCollection* collection = AsCollection(object);
    if (!relation || !collection) return 0;
    // With back links off, the collection's OnAdd accepts the member without calling it back.
    // Adding B to A's PeerList thus makes B add A to its own list, and the exchange stops there.
    BackLinksOff quiet(relation);
    return collection->Add(member) ? 1 : 0;
}

// ---- HTarget: unlinking ----

int32_t HTarget::RemoveBackLink(const char* name, HTarget* owner, const char* reverseName, RelationKind kind) {
    // The entry goes only if reverse name, kind and owner all agree, so a stale request cannot cut
    // a link that has since moved to another target. If the owner can no longer be loaded, that
    // last test is skipped and the entry is still removed.
    HRelationItem* entry = name ? m_relations.Find(name) : nullptr;
    if (!entry || !SameName(entry->m_reverseName, reverseName) || entry->m_kind != kind) return 0;
    if (HPersist* object = entry->GetObject(GetDatabase())) {
        if (AsTarget(object) != owner) return 0;
    }
    m_relations.Remove(name);
    SetModified();
    return 1;
}

int32_t HTarget::RemoveFromRelationCollection(const char* name, HTarget* member, const char* reverseName,
                                              RelationKind kind) {
    HRelationItem* entry = nullptr;
    HObject* object = FindRelation(name, kind, &entry);
    HRelation* relation = AsRelation(object);
    HCollection* collection = AsCollection(object);
    if (!entry || !SameName(entry->m_reverseName, reverseName) || !relation || !collection) return 0;
    BackLinksOff quiet(relation);
    return collection->Remove(member) ? 1 : 0;
}

int32_t HTarget::RemoveFromKeyedRelation(const char* name, HTarget* member, const char* reverseName,
                                         const HValue& key) {
    HRelationItem* entry = nullptr;
    HObject* object = FindRelation(name, KeyedMemberList, &entry);
    HRelation* relation = AsRelation(object);
    HCalendar* map = AsDWordMap(object);
    if (!entry || !SameName(entry->m_reverseName, reverseName) || !relation || !map) return 0;
    BackLinksOff quiet(relation);
    // The key comes from the value kept in the member's own entry, which UpdateBackLinkValue must
    // therefore keep equal to the key in the map.
    return map->Remove(key, member->GetID());
}

int32_t HTarget::UpdateBackLinkValue(const char* name, HTarget* owner, const char* reverseName,
                                     const HValue& key) {
    HRelationItem* entry = name ? m_relations.Find(name) : nullptr;
    if (!entry || !SameName(entry->m_reverseName, reverseName) || entry->m_kind != KeyedMember) return 0;
    if (HPersist* object = entry->GetObject(GetDatabase())) {
        if (AsTarget(object) != owner) return 0;
    }
    entry->m_value = key;
    SetModified();
    return 1;
}

// Undoes the far side only; removing or reusing the entry is left to the caller. If the object
// cannot be loaded, there is no far side to undo.
void HTarget::Unlink(HRelationItem* entry) {
    HObject* object = ResolveRelationTarget(entry);
    if (!object) return;
    const char* reverse = entry->m_reverseName.GetText();
    const char* name = entry->m_name.GetText();
    switch (entry->m_kind) {
    case Peer:
        if (HTarget* t = AsTarget(object)) t->RemoveBackLink(reverse, this, name, Peer);
        break;
    case Member:
        if (HTarget* t = AsTarget(object)) t->RemoveFromRelationCollection(reverse, this, name, MemberList);
        break;
    case MemberList:
    case PeerList:
    case KeyedMemberList:
        // For the list kinds the object is the collection that SetRelation made persistent, so it
        // is deleted with the relation.
        if (HPersist* p = AsPersist(object)) p->Delete();
        break;
    case KeyedMember:
        if (HTarget* t = AsTarget(object)) {
            HValue key(entry->m_value);
            t->RemoveFromKeyedRelation(reverse, this, name, key);
        }
        break;
    default:
        break;
    }
}

int32_t HTarget::RemoveRelation(const char* name) {
    HRelationItem* entry = name ? m_relations.Find(name) : nullptr;
    if (!entry) return 0;
    // Own copy of the name, so that the removal below depends neither on the caller's text nor on
    // the entry's after Unlink has run code on other objects.
    HString key(entry->m_name);
    {
        HWalkScope walk(this);
        Unlink(entry);
    }
    m_relations.Remove(key.GetText());
    SetModified();
    return 1;
}

// ---- HRelation ----

int32_t HRelation::Attach(HTarget* owner, HRelationItem* entry) {
    // Attaching happens once: a nonzero m_ownerId marks the relation as taken, even for the same
    // owner. An owner without an identifier is refused, as it could not be found again later.
    if (m_ownerId != 0 || !owner || !entry || owner->GetID() == 0) return 0;
    m_store = owner->GetDatabase();
    m_ownerId = owner->GetID();
    m_entryName.Assign(entry->m_name);
    return 1;
}

HTarget* HRelation::GetOwner() {
    if (m_ownerId == 0 || !m_store) return nullptr;
    return AsTarget(m_store->LoadObject(m_ownerId));
}

HRelationItem* HRelation::GetEntry() {
    HTarget* owner = GetOwner();
    return owner ? owner->FindRelationEntry(m_entryName.GetText()) : nullptr;
}

int32_t HRelation::OnAdd(HObject* member, const HValue& key) {
    HTarget* owner = GetOwner();
    HRelationItem* entry = GetEntry();
    // These tests come before the back-link flag, so even a silenced add needs an attached
    // collection and a member with an identifier.
    if (!owner || !entry || !member || member->GetID() == 0) return 0;
    if (!m_backLinks) return 1;
    HTarget* target = AsTarget(member);
    if (!target) return 0;
    const char* reverse = entry->m_reverseName.GetText();
    const char* name = entry->m_name.GetText();
    // Names swap sides here. If the owner's entry is "Children" with reverse name "Parent", a
    // MemberList gives the member an entry "Parent" of kind Member whose reverse name is
    // "Children". A PeerList instead needs a PeerList already present on the member.
    switch (entry->m_kind) {
    case MemberList:
        return target->SetRelationEntry(reverse, owner, name, Member);
    case PeerList:
        return target->AddToRelationCollection(reverse, owner, name, PeerList);
    case KeyedMemberList:
        return target->SetRelationEntry(reverse, owner, name, KeyedMember, &key);
    default:
        return 0;
    }
}

int32_t HRelation::OnRemove(HObject* member) {
    HTarget* owner = GetOwner();
    HRelationItem* entry = GetEntry();
    HTarget* target = AsTarget(member);
    if (!owner || !entry || !target) return 0;
    // Silenced: the member itself started the removal and takes care of its own entry.
    if (!m_backLinks) return 1;
    const char* reverse = entry->m_reverseName.GetText();
    const char* name = entry->m_name.GetText();
    switch (entry->m_kind) {
    case MemberList:
        return target->RemoveBackLink(reverse, owner, name, Member);
    case PeerList:
        return target->RemoveFromRelationCollection(reverse, owner, name, PeerList);
    case KeyedMemberList:
        // The key is not needed to find the member's entry; name, kind and owner identify it.
        return target->RemoveBackLink(reverse, owner, name, KeyedMember);
    default:
        return 0;
    }
}

int32_t HRelation::OnKeyChange(HCollectionItem* memberEntry, const HValue& key) {
    HTarget* owner = GetOwner();
    HRelationItem* entry = GetEntry();
    if (!owner || !entry || !memberEntry) return 0;
    HTarget* target = AsTarget(memberEntry->GetObject(m_store));
    if (!target) return 0;
    if (!m_backLinks) return 1;
    if (entry->m_kind != KeyedMemberList) return 0;
    // Copies the new key into the member's entry, so that a later Unlink from the member's side
    // looks under the right key.
    return target->UpdateBackLinkValue(entry->m_reverseName.GetText(), owner, entry->m_name.GetText(), key);
}

// ---- HRelationList ----

void* HRelationList::QueryKind(int32_t kind) {
    // HRelation is the second base, so its address can differ from this; the cast is needed before
    // the pointer becomes void*.
    if (kind == kKindRelation) return static_cast<HRelation*>(this);
    return HContainerList::QueryKind(kind);
}
