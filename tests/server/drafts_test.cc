// The drafts area: hourly slots, draft keys and their folders, the draft objects in the guests'
// store, and the rotation that empties the next slot.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "objstore/target.h"
#include "server/cgi_args.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"

namespace {

namespace fs = std::filesystem;

// Seconds since 1970 of a day's hour and minute (UTC).
constexpr time_t At(int hour, int minute = 0) { return 1700006400 + hour * 3600 + minute * 60; }  // 00:00

// At counts hours from this base, so the base has to be a UTC midnight. Otherwise At(11) would not
// fall in hour 11 and the slots expected below would shift.
static_assert(At(0) % 86400 == 0);

// The slot is the UTC hour modulo 3, plus 1: 10:30 gives 10 % 3 + 1 = 2 and 23:59 gives 23 % 3 + 1
// = 3. Midnight follows on without a gap, from slot 3 to slot 1, just as NextDraftSlot wraps.
TEST(DraftSlot, HourOfTheDayModuloThreePlusOne) {
    struct Case {
        time_t time;
        int32_t slot;
    } cases[] = {{At(0), 1}, {At(1, 59), 2}, {At(10, 30), 2}, {At(11), 3}, {At(12), 1}, {At(23, 59), 3}};
    for (const Case& c : cases) EXPECT_EQ(GetDraftSlotOfTime(c.time), c.slot) << c.time;
    EXPECT_EQ(NextDraftSlot(1), 2);
    EXPECT_EQ(NextDraftSlot(2), 3);
    EXPECT_EQ(NextDraftSlot(3), 1);
}

// Gives each test a DraftContext with a fixed time and a purge callback that only records the path
// it gets. The tests can so tell which folder a key would empty, while nothing is removed from the
// disk.
class DraftKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.programDirectory = folder.path().string() + "/";
        // 10:20:05 is 20 * 60 + 5 = 1205 seconds into its hour, and 10 % 3 + 1 = 2. New keys
        // therefore begin with "2-1205-".
        context.requestTime = At(10, 20) + 5;  // slot 2; 1205 seconds into the hour
        context.purgeFolder = [this](const std::string& path) { purged.push_back(path); };
    }
    std::string Files() const { return context.programDirectory + "tva/file/DB/File"; }

    TempFolder folder;
    DraftContext context;
    std::vector<std::string> purged;
};

TEST_F(DraftKeyTest, NewKeysNameTheirSlotTimeAndUserOrGuest) {
    struct Case {
        int32_t user;
        const char* address;
        const char* tail;
    } cases[] = {{12, "10.0.0.9", "-u12"}, {0, "192.168.1.23", "-g23"}, {0, "::1", "-g0"}, {0, "", "-g0"}};
    for (const Case& c : cases) {
        context.loginUserId = c.user;
        context.remoteAddr = c.address;
        DraftKey key(context, nullptr);
        EXPECT_EQ(key.GetSlot(), 2);
        EXPECT_TRUE(std::regex_match(key.GetKeyText(), std::regex("2-1205-[0-9]+" + std::string(c.tail))))
            << key.GetKeyText();
        EXPECT_TRUE(IsValidDraftKeyText(key.GetKeyText()));
    }
    // The third number comes from the random source: two keys of one process differ.
    EXPECT_NE(DraftKey(context, nullptr).GetKeyText(), DraftKey(context, nullptr).GetKeyText());
}

TEST_F(DraftKeyTest, KeyTextsFromRequestsAndTheirPaths) {
    // Slot 0 means an acceptable text without a leading slot digit, and -1 a refused text. A
    // slash, backslash, dot or non-ASCII byte refuses the whole text, even after a good digit as
    // in "1-a.b". Neither 0 nor -1 yields a folder or file path.
    struct Case {
        const char* text;
        int32_t slot;
        bool hasFolder;
        bool hasFile;
    } cases[] = {
        {"3-100-7-u1", 3, true, true}, {"abc", 0, false, false}, {"", 0, false, false},
        {"../x", -1, false, false},    {"1-a/b", -1, false, false}, {"1-a\\b", -1, false, false},
        {"1-a.b", -1, false, false},   {"2-\x82\xA0", -1, false, false},
    };
    for (const Case& c : cases) {
        DraftKey key(context, c.text);
        EXPECT_EQ(key.GetSlot(), c.slot) << c.text;
        std::string folderPath, filePath;
        EXPECT_EQ(key.GetSlotFolder(folderPath), c.hasFolder) << c.text;
        EXPECT_EQ(key.GetFilePath(filePath), c.hasFile) << c.text;
        if (c.hasFile) {
            EXPECT_EQ(folderPath, Files() + "/3");
            EXPECT_EQ(filePath, Files() + "/3/" + c.text);
        }
        // A refused key keeps none of its text, so the rejected characters cannot be read back
        // from it.
        if (c.slot < 0) {
            EXPECT_TRUE(key.GetKeyText().empty());
        }
    }
    // The longest accepted key text has 64 characters.
    EXPECT_FALSE(IsValidDraftKeyText(std::string(65, '1')));
    EXPECT_TRUE(IsValidDraftKeyText(std::string(64, '1')));
    EXPECT_TRUE(purged.empty());  // none of them is of the current slot 2
}

// A key belongs to the user whose id it ends with, a guest's to the session that noted it: a key
// of anybody else, or a guest key no session holds, is not the request's own.
TEST_F(DraftKeyTest, OnlyTheRequestsOwnKeysAreOwned) {
    // Both callbacks share this list: RememberForGuest adds to it and IsOwnedByRequest looks a
    // guest key up in it. Clearing it below acts as a change of session.
    std::vector<std::string> session;
    context.rememberGuestKey = [&](const std::string& key) { session.push_back(key); };
    context.isGuestKeyOfSession = [&](const std::string& key) {
        return std::find(session.begin(), session.end(), key) != session.end();
    };
    // The id is compared whole, so user 12 owns neither "-u121" nor "-u1", and nothing may follow
    // it ("-u12x"). A matching tail is not enough either: "x-5-7-u12" has no slot digit and
    // "../1-u12" is a refused text. The guest rows fail because the list is still empty.
    struct Case {
        int32_t user;
        const char* text;
        bool owned;
    } cases[] = {
        {12, "1-5-7-u12", true},  {12, "1-5-7-u121", false}, {12, "1-5-7-u1", false}, {12, "1-5-7-g0", false},
        {12, "1-5-7-u", false},   {12, "1-5-7-u12x", false}, {12, "1-5-7", false},    {12, "x-5-7-u12", false},
        {12, "../1-u12", false},  {12, "", false},            {0, "1-5-7-u12", false}, {0, "1-5-7-g23", false},
    };
    for (const Case& c : cases) {
        context.loginUserId = c.user;
        EXPECT_EQ(DraftKey(context, c.text).IsOwnedByRequest(), c.owned) << c.user << " " << c.text;
    }
    // A guest's new key is his once noted, in that session only.
    context.loginUserId = 0;
    DraftKey made(context, nullptr);
    EXPECT_FALSE(DraftKey(context, made.GetKeyText().c_str()).IsOwnedByRequest());
    made.RememberForGuest();
    EXPECT_TRUE(DraftKey(context, made.GetKeyText().c_str()).IsOwnedByRequest());
    session.clear();
    EXPECT_FALSE(DraftKey(context, made.GetKeyText().c_str()).IsOwnedByRequest()) << "another session";
    // Without a session to ask, a guest owns nothing; a user's key is never noted.
    context.isGuestKeyOfSession = nullptr;
    EXPECT_FALSE(DraftKey(context, made.GetKeyText().c_str()).IsOwnedByRequest());
    context.loginUserId = 12;
    DraftKey(context, nullptr).RememberForGuest();
    // The list was cleared above, so an entry here could only come from the user's key.
    EXPECT_TRUE(session.empty());
}

TEST_F(DraftKeyTest, KeyOfTheCurrentSlotMarksTheNextSlotsFolder) {
    context.requestTime = At(11, 5);  // slot 3
    DraftKey key(context, "3-1-2-u3");
    // Constructing the key is enough to report the folder; no other method has been called. At
    // 11:05 the slot is 11 % 3 + 1 = 3, and the one after it wraps to 1.
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0], Files() + "/1");
    context.requestTime = At(12, 5);  // slot 1: the same key is of an older slot
    purged.clear();
    DraftKey later(context, "3-1-2-u3");
    EXPECT_TRUE(purged.empty());
    // A key made without a text takes the slot of the request time, here 1, so it counts as
    // current and reports folder 2.
    DraftKey fresh(context, nullptr);
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0], Files() + "/2");
}

TEST_F(DraftKeyTest, EnsureFoldersMakesEachMissingLevelBelowTheFilesFolder) {
    DraftKey key(context, "2-5-6-g7");
    EXPECT_FALSE(key.EnsureFolders());  // no files folder at all
    ASSERT_EQ(MakeDirectory((context.programDirectory + "tva/file").c_str(), 1), 1);
    EXPECT_TRUE(key.EnsureFolders());
    EXPECT_TRUE(fs::is_directory(Files() + "/2"));
    EXPECT_TRUE(key.EnsureFolders());
    // Without a slot digit there is no slot folder to make, so the call fails although the files
    // folder now exists.
    EXPECT_FALSE(DraftKey(context, "x-1").EnsureFolders());
}

// A request's system object on a program folder; its stores wait one second at most.
class DraftRequest {
public:
    // The slot follows from the time passed in, not from the clock, so a test picks its slot by
    // the hour. Nothing is stored unless the test calls Commit itself.
    DraftRequest(const std::string& program, time_t now, int32_t waitSeconds = 1) : server(system) {
        server.SetProgramDirectory(program);
        system.Attach(server);
        system.SetRequestTime(now);
        system.OpenForWriting(StoreWriteSlot::Users);
        StoreRequestContext& context = system.GetStores().GetContext();
        context.waitSecondsOverride = waitSeconds;
        system.GetStores().SetFreeSpaceFunction(nullptr);
    }
    // Closing lets go of the stores, so the test can open the guests' store, or start a further
    // request on it, once the block ends.
    ~DraftRequest() { system.Close(); }

    // The server is constructed with a reference to the system, so the system must be declared
    // first.
    HDBSystem system;
    HDBServer server;
};

class DraftObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        ASSERT_EQ(MakeDirectory((program + "tva/data").c_str(), 1), 1);
        ASSERT_EQ(MakeDirectory((program + "tva/file").c_str(), 1), 1);
        // Keeps an address inherited from the surrounding environment out of these requests.
        unsetenv("REMOTE_ADDR");
    }

    // The draft of slot and key as stored in the guests' store, or null.
    HObject* StoredDraft(HOdbDatabase& store, const char* slot, const char* key) {
        // Null stands for a store that does not open as well as for a missing object. A test that
        // expects null therefore also needs a lookup that finds something in the same store. The
        // result is read from the caller's store, which must outlive its use.
        HFileException status;
        if (!store.Open((program + "tva/data/users/anon.odb").c_str(), kStoreReadOnly, &status, 0, 0)) return nullptr;
        HObject* profile = store.GetRootChild("Profile");
        HObject* slotObject = profile ? profile->GetObject(slot) : nullptr;
        return slotObject ? slotObject->GetObject(key) : nullptr;
    }

    TempFolder folder;
    std::string program;
};

TEST_F(DraftObjectTest, GuestDraftsLiveInTheGuestsStoreAndRotate) {
    {
        DraftRequest request(program, At(12, 10));  // slot 1
        HObject* draft = request.system.GetDrafts().GetDraftObject("1-10-3-g0");
        ASSERT_NE(draft, nullptr);
        draft->SetProperty("Step", 4);
        // A second lookup in the same request returns the same object, with the property just set,
        // and not a new draft.
        EXPECT_EQ(request.system.GetDrafts().GetDraftObject("1-10-3-g0"), draft);
        ASSERT_NE(request.system.GetDrafts().GetDraftObject("abc"), nullptr);  // no slot digit: under "0"
        EXPECT_EQ(request.system.GetDrafts().GetDraftObject("../x"), nullptr);
        request.system.Commit();
    }
    {
        HOdbDatabase store(0x10000, 4096);
        HObject* draft = StoredDraft(store, "1", "1-10-3-g0");
        ASSERT_NE(draft, nullptr);
        EXPECT_EQ(draft->GetProperty("Step").AsLong(), 4);
        HOdbDatabase again(0x10000, 4096);
        EXPECT_NE(StoredDraft(again, "0", "abc"), nullptr);
        HOdbDatabase refused(0x10000, 4096);
        EXPECT_EQ(StoredDraft(refused, "0", ""), nullptr);
    }
    // Two hours later (slot 3) a key of slot 3 empties slot 1, objects and folder.
    std::string slotOneFolder = program + "tva/file/DB/File/1";
    // The folder is given a file so that the rotation has to remove one that is not empty.
    ASSERT_EQ(MakeDirectory(slotOneFolder.c_str(), 1), 1);
    std::ofstream(slotOneFolder + "/1-10-3-g0.fid") << "fields";
    {
        DraftRequest request(program, At(14, 10));
        // The "Draft" object is found through the key in the "SSID" argument. At 14:10 the slot is
        // 14 % 3 + 1 = 3, so the slot to empty is 1.
        request.server.GetRequest().GetArgs().Add("SSID").GetValue().SetString("3-600-9-g0");
        HObject* draft = request.system.GetObject("Draft");
        ASSERT_NE(draft, nullptr);
        EXPECT_EQ(draft, request.system.GetDrafts().GetDraftObject("3-600-9-g0"));
        request.system.Commit();
    }
    EXPECT_FALSE(fs::exists(slotOneFolder));
    HOdbDatabase store(0x10000, 4096);
    EXPECT_EQ(StoredDraft(store, "1", "1-10-3-g0"), nullptr);
    HOdbDatabase kept(0x10000, 4096);
    EXPECT_NE(StoredDraft(kept, "3", "3-600-9-g0"), nullptr);
}

TEST_F(DraftObjectTest, RemovingTheRequestsDraftAndRequestsWithoutKey) {
    {
        DraftRequest request(program, At(11, 0));  // slot 3
        EXPECT_EQ(request.system.GetObject("Draft"), nullptr);  // no "SSID"
        ASSERT_NE(request.system.GetDrafts().GetDraftObject("3-1-1-g0"), nullptr);
        ASSERT_NE(request.system.GetDrafts().GetDraftObject("3-1-2-g0"), nullptr);
        request.system.Commit();
    }
    {
        // Still hour 11 and slot 3, whose rotation concerns slot 1. The draft can so vanish only
        // through RemoveRequestDraft, and its neighbour in the same slot must survive.
        DraftRequest request(program, At(11, 30));
        request.server.GetRequest().GetArgs().Add("SSID").GetValue().SetString("3-1-1-g0");
        request.system.GetDrafts().RemoveRequestDraft();
        request.system.Commit();
    }
    HOdbDatabase store(0x10000, 4096);
    EXPECT_EQ(StoredDraft(store, "3", "3-1-1-g0"), nullptr);
    HOdbDatabase other(0x10000, 4096);
    EXPECT_NE(StoredDraft(other, "3", "3-1-2-g0"), nullptr);
}

// Guests of several processes arriving at once, before the guests' store exists: one store is
// made, and every guest's draft is in it.
TEST_F(DraftObjectTest, GuestsCreatingTheGuestsStoreAtOnceShareOneStore) {
    constexpr int kGuests = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kGuests; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // The exit code tells the parent what happened: 0 for a committed draft, 1 for no
            // draft object, 2 for an exception.
            int code = 1;
            try {
                // The guests compete for one store, so each may wait up to 10 seconds instead of
                // the usual 1. The request is closed at the end of the try block, which matters
                // because _exit runs no destructors.
                DraftRequest request(program, At(10, 0), 10);
                std::string key = "2-1-" + std::to_string(i) + "-g0";
                if (request.system.GetDrafts().GetDraftObject(key.c_str()) != nullptr) {
                    request.system.Commit();
                    code = 0;
                }
            } catch (...) {
                code = 2;
            }
            // The child must not return into the test runner or run the fixture's cleanup, which
            // would remove the folder the other processes still use.
            _exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int i = 0; i < kGuests; ++i) {
        HOdbDatabase store(0x10000, 4096);
        std::string key = "2-1-" + std::to_string(i) + "-g0";
        EXPECT_NE(StoredDraft(store, "2", key.c_str()), nullptr) << key;
    }
    // Counts every name except the store and its ".mrr" companion, so a second store or a leftover
    // temporary file would show.
    int others = 0;
    for (auto& entry : fs::directory_iterator(program + "tva/data/users")) {
        std::string name = entry.path().filename().string();
        others += name != "anon.odb" && name != "anon.odb.mrr";
    }
    EXPECT_EQ(others, 0);
}

}  // namespace
