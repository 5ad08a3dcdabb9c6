// The class registry: exact tags, replacement, and every tag of the application surviving a
// create, save and reload.
#include "objstore/class_registry.h"

#include <gtest/gtest.h>

#include <memory>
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

// A record whose class is not registered yet reads as a missing object; once a class registers
// under the tag, the same record loads as that class.
TEST_F(RegistryTest, EveryTagRoundTripsThroughTheStore) {
    std::vector<const char*> tags;
    for (int32_t i = 0; i < kStaticClassTagCount; ++i)
        if (!IsClassTagRegistered(kStaticClassTags[i])) tags.push_back(kStaticClassTags[i]);
    for (int32_t i = 0; i < kApplicationClassTagCount; ++i) tags.push_back(kApplicationClassTags[i]);

    uint32_t id = 1000;
    for (const char* tag : tags) {
        store.PutRecord(id, RecordBytes(64, id, tag, {Zeros(12)}));
        EXPECT_EQ(store.LoadObject(id), nullptr) << tag;
        ++id;
    }
    std::vector<std::unique_ptr<TagRegistrar>> registrars;
    for (const char* tag : tags) registrars.push_back(std::make_unique<TagRegistrar>(tag));
    id = 1000;
    for (const char* tag : tags) {
        HPersist* loaded = store.LoadObject(id++);
        ASSERT_NE(loaded, nullptr) << tag;
        EXPECT_STREQ(loaded->GetClassTag(), tag);
        HPersist* made = store.CreateObject(tag);
        ASSERT_NE(made, nullptr) << tag;
        ASSERT_EQ(store.SetRootChild(tag, made), 1) << tag;
    }
    CommitAndReload();
    for (const char* tag : tags) {
        HPersist* again = AsPersist(store.GetRootChild(tag));
        ASSERT_NE(again, nullptr) << tag;
        EXPECT_STREQ(again->GetClassTag(), tag);
    }
}

TEST_F(RegistryTest, LaterRegistrarReplacesTheEarlier) {
    TagRegistrar first("DBView", 1);
    TagRegistrar second("DBView", 2);
    HPersist* object = store.CreateObject("DBView");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetProperty("Marker").AsInt(), 2);
}

}  // namespace
