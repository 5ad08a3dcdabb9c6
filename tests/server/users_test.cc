// The users store's classes: registered by tag before main() runs, answering their tags after a
// reload, and the user's computed "MailAccount".
#include <gtest/gtest.h>

#include "objstore/class_registry.h"
#include "server/users.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/memory_store.h"

namespace {

TEST(UsersClassesTest, RegisteredByTag) {
    HMemoryStore store;
    ASSERT_EQ(store.Create("users", kStoreReadWrite, nullptr), 1);
    for (const char* tag : {"Users", "User", "Groups", "Group"}) {
        EXPECT_TRUE(IsClassTagRegistered(tag)) << tag;
        HPersist* object = store.CreateObject(tag);
        ASSERT_NE(object, nullptr) << tag;
        EXPECT_STREQ(object->GetClassTag(), tag);
    }
    EXPECT_NE(AsCollection(store.CreateObject("Users")), nullptr);
    EXPECT_NE(AsCollection(store.CreateObject("Groups")), nullptr);
    EXPECT_NE(AsTarget(store.CreateObject("User")), nullptr);
}

TEST(UsersClassesTest, MailAccount) {
    HMemoryStore store;
    ASSERT_EQ(store.Create("users", kStoreReadWrite, nullptr), 1);
    HObject* user = store.CreateObject("User");
    EXPECT_TRUE(user->GetProperty("MailAccount").IsEmpty()) << "no \"Mail\"";
    struct Case {
        const char* mail;
        const char* account;
    } cases[] = {
        {"sato@example.com", "sato"},
        {"sato", "sato"},
        {"a@b@c", "a"},
        {"@example.com", ""},
        // A Shift_JIS character whose second byte is 0x40 is no at sign.
        {"\x83\x40x@y", "\x83\x40x"},
    };
    for (const Case& c : cases) {
        user->SetProperty("Mail", Text(c.mail));
        EXPECT_STREQ(user->GetProperty("mailaccount").AsString(), c.account) << c.mail;
        EXPECT_STREQ(user->GetProperty("Mail").AsString(), c.mail);
    }
    EXPECT_TRUE(user->GetProperty("Other").IsEmpty());
}

}  // namespace
