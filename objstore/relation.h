// Relations between targets: the relation kinds, the relation part every relation collection
// carries, and the stored relation list HRelationList ("Relation").
#pragma once

#include <cstdint>

#include "objstore/stored_list.h"
#include "objstore/target.h"

// The kind of a relation entry. The numbers are stored in every relation entry and templates
// pass them: they never change. The entry on one side fixes the kind on the other: Peer with
// Peer, Member with MemberList, KeyedMember with KeyedMemberList, PeerList with PeerList.
enum class RelationKind : int32_t {
    Peer = 0,
    Member = 1,
    MemberList = 2,
    PeerList = 3,
    KeyedMemberList = 4,
    KeyedMember = 5,
};

// The relation part of a collection: which target owns it and under which entry. It keeps the
// owner's identifier and the entry's name and finds both through the store when it needs them.
class HRelation {
public:
    HRelation() = default;
    HRelation(const HRelation&) = delete;
    HRelation& operator=(const HRelation&) = delete;
    virtual ~HRelation() = default;

    // 1, or 0 when already attached.
    virtual int32_t Attach(HTarget* owner, HRelationItem* entry);
    virtual void SetBackLinks(int32_t flag) { m_backLinks = flag; }
    virtual int32_t OnAdd(HObject* member, const HValue& key);
    virtual int32_t OnRemove(HObject* member);
    virtual int32_t OnKeyChange(HCollectionItem* memberEntry, const HValue& key);

    bool IsAttached() const { return m_ownerId != 0; }
    int32_t GetBackLinks() const { return m_backLinks; }
    // The owner and its entry, looked up now; null when either is gone.
    HTarget* GetOwner();
    HRelationItem* GetEntry();

private:
    HDatabase* m_store = nullptr;
    uint32_t m_ownerId = 0;
    HString m_entryName;
    int32_t m_backLinks = 1;
};

// A stored list whose members are linked, not owned.
class HRelationList : public HContainerList, public HRelation {
public:
    static constexpr const char* kClassTag = "Relation";

    explicit HRelationList(HDatabase* store) : HContainerList(store) {}

    void* QueryKind(int32_t kind) override;
    const char* GetClassTag() override { return kClassTag; }

    int32_t OnAdd(HPersist* member) override { return HRelation::OnAdd(member, HValue::Empty()); }
    int32_t OnRemove(HPersist* member) override { return HRelation::OnRemove(member); }
    using HRelation::OnAdd;
    using HRelation::OnRemove;

    // Linking bypasses the hooks, so a relation list refuses it.
    bool Attach(HObject*) override { return false; }
    bool Detach(HObject*) override { return false; }
    using HRelation::Attach;

protected:
    ~HRelationList() override = default;
};
