// The class registry: exact tags, replacement, and every tag of the application surviving a
// create, save and reload.
#include "objstore/class_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "tests/objstore/store_fixture.h"

namespace {

// A target answering whatever tag it was made for, standing in for a class of a later subsystem.
class TaggedTarget : public HTarget {
public:
    TaggedTarget(HDatabase* store, const char* tag) : HTarget(store), m_tag(tag) {}
    const char* GetClassTag() override { return m_tag; }

private:
    const char* m_tag;
};

class TagRegistrar : public HObjectRegisterBase {
public:
    explicit TagRegistrar(const char* tag, int32_t marker = 0) : m_tag(tag), m_marker(marker) { Register(); }
    HPersist* Create(HDatabase* store) override {
        auto* t = new TaggedTarget(store, m_tag);
        if (m_marker) t->SetProperty("Marker", m_marker);
        return t;
    }
    const char* GetClassTag() override { return m_tag; }

private:
    const char* m_tag;
    int32_t m_marker;
};

// Registrars are never unregistered, so the ones a test adds live as long as the process.
TagRegistrar* KeepRegistrar(const char* tag, int32_t marker = 0) {
    static std::deque<TagRegistrar> kept;
    return &kept.emplace_back(tag, marker);
}

using RegistryTest = StoreTest;

TEST_F(RegistryTest, StoreClassesAreCreatedByTheirExactTag) {
    struct {
        const char* tag;
        int32_t kind;
    } cases[] = {{"Object", kKindTarget}, {"Items", kKindVector}, {"Record", kKindRecord},
                 {"List", kKindCollection}, {"Relation", kKindRelation}};
    for (auto& c : cases) {
        HPersist* object = store.CreateObject(c.tag);
        ASSERT_NE(object, nullptr) << c.tag;
        EXPECT_STREQ(object->GetClassTag(), c.tag);
        EXPECT_EQ(object->GetID(), 0u);
        EXPECT_NE(object->QueryKind(c.kind), nullptr) << c.tag;
    }
    for (const char* wrong : {"object", "OBJECT", "Object ", "", "record"})
        EXPECT_EQ(HObjectRegisterBase::CreateObject(&store, wrong), nullptr) << wrong;
    EXPECT_EQ(HObjectRegisterBase::CreateObject(&store, nullptr), nullptr);
}

TEST_F(RegistryTest, TagListsHoldEveryClassOnce) {
    EXPECT_EQ(kStaticClassTagCount, 22);
    EXPECT_EQ(kApplicationClassTagCount, 59);
    std::set<std::string> seen;
    for (int32_t i = 0; i < kStaticClassTagCount; ++i) EXPECT_TRUE(seen.insert(kStaticClassTags[i]).second);
    for (int32_t i = 0; i < kApplicationClassTagCount; ++i)
        EXPECT_TRUE(seen.insert(kApplicationClassTags[i]).second) << kApplicationClassTags[i];
    // Tags that do not follow the naming rule are kept as they are.
    for (const char* odd : {"RecordsRelation", "IndexRelation", "UniqueStringMap", "HDBAppLink", "HDBAppLinks",
                            "HDBRecordComments", "HDBRecordComment", "LargeRecord", "LargeRecordNode",
                            "DBPortlet", "DBPlmPortlets", "DBMailRecordConfDraft"})
        EXPECT_TRUE(seen.count(odd)) << odd;
    EXPECT_STREQ(kApplicationClassTags[0], "DBFolder");
    EXPECT_STREQ(kApplicationClassTags[kApplicationClassTagCount - 1], "DBMailRecordConfDraft");
}

// Every tag survives a create, a commit and a reload as an object answering the same tag. A
// record whose class is not registered yet reads as a missing object; once a class registers
// under the tag, the same record loads as that class.
TEST_F(RegistryTest, EveryTagRoundTripsThroughTheStore) {
    std::vector<const char*> unregistered;
    std::vector<const char*> tags;
    for (int32_t i = 0; i < kStaticClassTagCount; ++i) {
        tags.push_back(kStaticClassTags[i]);
        if (!IsClassTagRegistered(kStaticClassTags[i])) unregistered.push_back(kStaticClassTags[i]);
    }
    for (int32_t i = 0; i < kApplicationClassTagCount; ++i) {
        tags.push_back(kApplicationClassTags[i]);
        if (!IsClassTagRegistered(kApplicationClassTags[i])) unregistered.push_back(kApplicationClassTags[i]);
    }
    // The object store's own classes are registered before anything runs.
    for (int32_t i = 0; i < 18; ++i) EXPECT_TRUE(IsClassTagRegistered(kStaticClassTags[i])) << kStaticClassTags[i];

    uint32_t id = 1000;
    for (const char* tag : unregistered) {
        store.PutRecord(id, RecordBytes(64, id, tag, {Zeros(12)}));
        EXPECT_EQ(store.LoadObject(id), nullptr) << tag;
        EXPECT_EQ(store.CreateObject(tag), nullptr) << tag;
        ++id;
    }
    for (const char* tag : unregistered) KeepRegistrar(tag);
    id = 1000;
    for (const char* tag : unregistered) {
        HPersist* loaded = store.LoadObject(id++);
        ASSERT_NE(loaded, nullptr) << tag;
        EXPECT_STREQ(loaded->GetClassTag(), tag);
    }
    for (const char* tag : tags) {
        HPersist* made = store.CreateObject(tag);
        ASSERT_NE(made, nullptr) << tag;
        EXPECT_STREQ(made->GetClassTag(), tag);
        EXPECT_EQ(made->GetID(), 0u) << tag;
        // Relation collections hang under a relation of the root, everything else is a child.
        if (made->QueryKind(kKindRelation)) {
            RelationKind kind = made->QueryKind(kKindMap) ? RelationKind::KeyedMemberList : RelationKind::MemberList;
            ASSERT_EQ(store.Root()->SetRelation(tag, made, "Back", kind), 1) << tag;
        } else {
            ASSERT_EQ(store.SetRootChild(tag, made), 1) << tag;
        }
        made->SetModified();
    }
    CommitAndReload();
    for (const char* tag : tags) {
        HPersist* again = AsPersist(store.GetRootChild(tag));
        if (!again) again = AsPersist(store.Root()->GetRelation(tag));
        ASSERT_NE(again, nullptr) << tag;
        EXPECT_STREQ(again->GetClassTag(), tag);
        // The stored record carries the tag right after the record header.
        const Bytes& record = store.Record(again->GetID());
        ASSERT_GE(record.size(), 12 + std::strlen(tag)) << tag;
        EXPECT_EQ(std::string(record.begin() + 12, record.begin() + 12 + std::strlen(tag)), tag);
    }
}

TEST_F(RegistryTest, LaterRegistrarReplacesTheEarlier) {
    KeepRegistrar("DBFeed", 1);
    HPersist* object = store.CreateObject("DBFeed");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetProperty("Marker").AsInt(), 1);
    KeepRegistrar("DBFeed", 2);
    object = store.CreateObject("DBFeed");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetProperty("Marker").AsInt(), 2);
}

}  // namespace
