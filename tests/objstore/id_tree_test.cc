// The object-identifier index: the second level at the 512th identifier, removals, reads of
// what was written, and damaged pages and headers refused with cause 6.
#include "objstore/id_tree.h"

#include <gtest/gtest.h>

#include <set>

#include "../support/temp_folder.h"
#include "../tktools/raises.h"
#include "heap_bytes.h"

namespace {

struct TreeFile {
    explicit TreeFile(const std::string& path, bool create = true) : h(path, 4096, create), tree(&h.heap, 4096) {
        if (create) header = h.heap.Allocate(CIDTree::HeaderSize());
        else header = h.heap.GetRootPosition();
    }
    void Write() {
        tree.WriteHeader(header);
        h.heap.WriteHeader();
    }
    OpenHeap h;
    CIDTree tree;
    int32_t header = 0;
};

TEST(IDTree, The512thIdentifierBuildsASecondLevel) {
    TempFolder dir;
    std::string path = dir / "ids.odb";
    {
        TreeFile t(path);
        for (uint32_t id = 1; id <= 512; ++id) {
            ASSERT_EQ(t.tree.Insert(nullptr, 0), id);
            t.tree.SetPosition(id, static_cast<int32_t>(id * 100));
        }
        t.Write();
    }
    std::string bytes = ReadFileBytes(path);
    int32_t header = GetWord(bytes, 4);
    EXPECT_EQ(GetWord(bytes, header + 4), 512);  // count
    EXPECT_EQ(GetWord(bytes, header + 8), 512);  // last identifier
    EXPECT_EQ(GetWord(bytes, header + 16), 1);   // level
    int32_t root = GetWord(bytes, header + 12);
    EXPECT_EQ(GetWord(bytes, root), 2);
    EXPECT_EQ(GetWord(bytes, root + 8), 1);
    EXPECT_EQ(GetWord(bytes, root + 16), 512);
    int32_t first = GetWord(bytes, root + 12), second = GetWord(bytes, root + 20);
    EXPECT_EQ(GetWord(bytes, first), 511);
    EXPECT_EQ(GetWord(bytes, first + 8 + 8 * 510), 511);
    EXPECT_EQ(GetWord(bytes, second), 1);
    EXPECT_EQ(GetWord(bytes, second + 8), 512);
    EXPECT_EQ(GetWord(bytes, second + 12), 51200);

    TreeFile again(path, false);
    again.tree.ReadHeader(again.header);
    for (uint32_t id : {1u, 255u, 511u, 512u}) EXPECT_EQ(again.tree.Find(id), static_cast<int32_t>(id * 100)) << id;
    EXPECT_EQ(again.tree.Find(513), -1);
    EXPECT_EQ(again.tree.Insert(nullptr, 0), 513u);
}

TEST(IDTree, FindAnswersGivenRemovedAndUnknownIdentifiers) {
    TempFolder dir;
    TreeFile t(dir / "find.odb");
    int marker = 0;
    t.tree.Insert(&marker, 0);
    t.tree.Insert(nullptr, 0);
    t.tree.SetPosition(2, 4000);
    void* object = nullptr;
    EXPECT_EQ(t.tree.Find(1, &object), 0);
    EXPECT_EQ(object, &marker);
    EXPECT_EQ(t.tree.Find(2), 4000);
    EXPECT_EQ(t.tree.Remove(1), 1);
    EXPECT_EQ(t.tree.Remove(1), 0);
    EXPECT_EQ(t.tree.Find(1), -1);
    EXPECT_EQ(t.tree.Find(3), -1);
    EXPECT_EQ(t.tree.GetCount(), 1);
}

// Identifiers with gaps over three leaves, some removed, in memory and read back: every
// identifier from 0 to past the last is found exactly when it is held.
TEST(IDTree, FindOverGapsAndRemovalsAcrossLeaves) {
    TempFolder dir;
    std::string path = dir / "gaps.odb";
    std::set<uint32_t> held;
    auto check = [&](CIDTree& tree, const char* when) {
        for (uint32_t id = 0; id <= 3010; ++id)
            EXPECT_EQ(tree.Find(id), held.count(id) ? static_cast<int32_t>(id) : -1) << when << " " << id;
    };
    {
        TreeFile t(path);
        for (uint32_t id = 3; id <= 3000; id += id % 7 == 0 ? 3 : 1) {
            ASSERT_EQ(t.tree.InsertID(id), 1) << id;
            t.tree.SetPosition(id, static_cast<int32_t>(id));
            held.insert(id);
        }
        for (uint32_t id : {3u, 5u, 1001u, 1499u, 2999u}) {
            if (held.erase(id)) {
                EXPECT_EQ(t.tree.Remove(id), 1) << id;
            }
        }
        ASSERT_EQ(t.tree.GetRootPage()->GetLevel(), 1);
        ASSERT_GT(t.tree.GetRootPage()->GetSlotCount(), 2);
        check(t.tree, "in memory");
        t.Write();
    }
    TreeFile again(path, false);
    again.tree.ReadHeader(again.header);
    check(again.tree, "read back");
}

TEST(IDTree, RemovedSlotsAtTheEndAreReusedThoseInTheMiddleAreNot) {
    TempFolder dir;
    TreeFile t(dir / "slots.odb");
    for (int i = 0; i < 5; ++i) t.tree.Insert(nullptr, 0);
    t.tree.Remove(2);
    EXPECT_EQ(t.tree.GetRootPage()->GetSlotCount(), 5);
    t.tree.Remove(5);
    t.tree.Remove(4);
    EXPECT_EQ(t.tree.GetRootPage()->GetSlotCount(), 3);
    EXPECT_EQ(t.tree.Insert(nullptr, 0), 6u);
    EXPECT_EQ(t.tree.GetRootPage()->GetSlotCount(), 4);
    EXPECT_EQ(t.tree.GetRootPage()->GetKey(3), 6u);
}

TEST(IDTree, EmptiedLeafIsReleasedAtTheNextHeaderWrite) {
    TempFolder dir;
    TreeFile t(dir / "release.odb");
    for (int i = 0; i < 512; ++i) t.tree.Insert(nullptr, 0);
    t.Write();
    int32_t headBefore = t.h.heap.GetFreeHead();
    t.tree.Remove(512);
    CIDPage* root = t.tree.GetRootPage();
    EXPECT_TRUE(root->IsRemoved(1) || root->GetSlotCount() == 1);
    t.Write();
    EXPECT_NE(t.h.heap.GetFreeHead(), headBefore);  // the leaf's block went back to the heap
    EXPECT_EQ(t.tree.Find(512), -1);
    EXPECT_EQ(t.tree.Find(511), 0);
}

// Finds remember where identifiers were; what changes under them afterwards (a slot taken by
// another identifier, a leaf emptied and deleted, pages released and read again) must answer
// from the tree as it is now. Also after enough finds for the tree to remember thousands.
TEST(IDTree, FindsAfterRemovalsReuseAndReleaseAnswerTheTreeAsItIsNow) {
    for (int warmups : {1, 20}) {
        SCOPED_TRACE(warmups);
        TempFolder dir;
        TreeFile t(dir / "places.odb");
        for (uint32_t id = 1; id <= 1100; ++id) {
            ASSERT_EQ(t.tree.Insert(nullptr, 0), id);
            t.tree.SetPosition(id, static_cast<int32_t>(id));
        }
        auto findAll = [&] {
            for (uint32_t id = 1; id <= 1110; ++id) t.tree.Find(id);
        };
        for (int i = 0; i < warmups; ++i) findAll();
        // The second leaf emptied: its page is deleted.
        for (uint32_t id = 512; id <= 1022; ++id) ASSERT_EQ(t.tree.Remove(id), 1);
        // The last two slots go and are taken again by new identifiers.
        ASSERT_EQ(t.tree.Remove(1100), 1);
        ASSERT_EQ(t.tree.Remove(1099), 1);
        ASSERT_EQ(t.tree.Insert(nullptr, 0), 1101u);
        t.tree.SetPosition(1101, 1101);
        struct Case {
            uint32_t id;
            int32_t found;
        };
        const Case cases[] = {{1, 1},       {511, 511},   {512, -1},  {800, -1},  {1022, -1},
                              {1023, 1023}, {1098, 1098}, {1099, -1}, {1100, -1}, {1101, 1101}};
        auto check = [&](const char* when) {
            for (const Case& c : cases) EXPECT_EQ(t.tree.Find(c.id), c.found) << when << " " << c.id;
        };
        check("after the changes");
        findAll();
        t.Write();
        t.tree.MarkWritten();
        // Every leaf page released (none holds an object) and read again on the next find.
        t.tree.ReleaseLoaded([](void*, bool) { return false; }, 8);
        check("after the pages were released");
    }
}

TEST(IDTree, ExplicitIdentifiersMustBeAboveTheLastOne) {
    TempFolder dir;
    TreeFile t(dir / "explicit.odb");
    EXPECT_EQ(t.tree.InsertID(7), 1);
    EXPECT_EQ(t.tree.GetLastID(), 7u);
    EXPECT_EQ(t.tree.InsertID(0), 0);
    ExpectRaise<HFileException>([&] { t.tree.InsertID(5); }, "IDTree", 312, "below the last");
    EXPECT_EQ(t.tree.Insert(nullptr, 0), 8u);
}

// A written one-leaf tree, then one word of it damaged: every read refuses with cause 6.
TEST(IDTree, DamagedHeadersAndPagesAreRefused) {
    TempFolder dir;
    std::string path = dir / "good.odb";
    int32_t header, root;
    {
        TreeFile t(path);
        for (int i = 0; i < 3; ++i) t.tree.Insert(nullptr, 0);
        t.Write();
        header = t.header;
        root = t.tree.GetRootPosition();
    }
    std::string good = ReadFileBytes(path);
    struct Case {
        const char* what;
        int32_t offset;
        int32_t value;
        int32_t line;
    } cases[] = {
        {"count above 511", root, 512, 581},
        {"negative count", root, -1, 581},
        {"keys out of order", root + 16, 1, 590},
        {"negative position", root + 12, -7, 590},
        {"level too deep", header + 16, 9, 188},
        {"root outside the file", header + 12, 0x7FFFFF00, 575},
        {"root in a small block", header + 12, header, 575},
        {"root not on a block", header + 12, root + 4, 575},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        PutWord(bytes, c.offset, c.value);
        std::string damaged = dir / "damaged.odb";
        WriteFileBytes(damaged, bytes);
        TreeFile t(damaged, false);
        ExpectRaise<HFileException>([&] { t.tree.ReadHeader(t.header); }, "IDTree", c.line, c.what);
    }
}

// Inner entries are followed only as deep as the root's level says, into whole page blocks.
TEST(IDTree, DamagedInnerEntriesEndTheDescent) {
    TempFolder dir;
    std::string path = dir / "inner.odb";
    int32_t root;
    {
        TreeFile t(path);
        for (int i = 0; i < 600; ++i) t.tree.Insert(nullptr, 0);
        t.Write();
        root = t.tree.GetRootPosition();
    }
    std::string good = ReadFileBytes(path);
    struct Case {
        const char* what;
        int32_t child;
        bool refused;  // else simply not found
    } cases[] = {{"child is the root itself", root, false}, {"child inside a block", root + 4, true}, {"child 0", 0, true}};
    for (const Case& c : cases) {
        std::string bytes = good;
        PutWord(bytes, root + 20, c.child);
        std::string damaged = dir / "damaged.odb";
        WriteFileBytes(damaged, bytes);
        TreeFile t(damaged, false);
        t.tree.ReadHeader(t.header);
        EXPECT_EQ(t.tree.Find(10), 0) << c.what;
        try {
            EXPECT_EQ(t.tree.Find(560), -1) << c.what;
            EXPECT_FALSE(c.refused) << c.what;
        } catch (const HFileException& e) {
            EXPECT_TRUE(c.refused) << c.what;
            EXPECT_EQ(e.GetCause(), kFileCauseInvalidFile) << c.what;
        }
    }
}

}  // namespace
