// String-keyed hash maps: insertion order through removals, bucket sizing, case modes, hashing
// and the raises of each map.
#include "tktools/cfxmap.h"

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tktools/raises.h"

namespace {

// Collects the keys by following next from the start position, so the result is the iteration
// order that the tests compare with a literal list. An empty map has a null start position and
// gives an empty vector.
template <class M>
std::vector<std::string> Keys(const M& m) {
    std::vector<std::string> out;
    for (auto* pos = m.GetStartPosition(); pos; pos = pos->next) out.push_back(m.GetNodeKey(pos).GetText());
    return out;
}

using Strings = std::vector<std::string>;

}  // namespace

// Expected hashes follow h = h * 5 + byte from a start of 0, so "ab" gives 97 * 5 + 98 = 583.
// Folding happens before the arithmetic, which is why "A" without case sensitivity hashes as 97. A
// null key hashes to 0, like an empty one.
TEST(HashMap, KeyHashFoldsOnlyWhenCaseInsensitive) {
    struct Case {
        const char* key;
        int32_t caseSensitive;
        uint32_t hash;
    } cases[] = {
        {"A", 1, 65},
        {"A", 0, 97},
        {"a", 1, 97},
        {"ab", 1, 97 * 5 + 98},
        {"AB", 0, 97 * 5 + 98},
        {"\x81", 1, static_cast<uint32_t>(-127)},               // a lead byte counts as signed
        {"\x82\x41", 0, static_cast<uint32_t>(-126 * 5 + 97)},  // second bytes fold too
        {"", 1, 0},
        {nullptr, 1, 0},
    };
    for (auto& k : cases)
        EXPECT_EQ(HashStringKey(k.key, k.caseSensitive), k.hash) << (k.key ? k.key : "(null)") << " " << k.caseSensitive;
    // The 32-bit arithmetic wraps instead of overflowing.
    std::string longKey(40, '\x7f');
    // An independent copy of the recurrence in unsigned arithmetic, where wrapping is defined.
    // With bytes of 127 it runs 127, 762, 3937 and passes 2^32 at the twelfth byte, so 40 bytes
    // wrap many times.
    uint32_t h = 0;
    for (char ch : longKey) h = h * 5 + static_cast<uint32_t>(static_cast<signed char>(ch));
    EXPECT_EQ(HashStringKey(longKey.c_str(), 1), h);

    HHashMapStringToString m;
    // HashKey reduces the hash by the bucket count, so "A" lands in bucket 65 % 37 = 28.
    EXPECT_EQ(m.HashKey("A"), 65u % 37);
    m.SetCaseSensitive(0);
    EXPECT_EQ(m.HashKey("Name"), m.HashKey("name"));
}

// Each case replays its steps on a fresh map and then compares both the key order and the count.
// In the crowded case "k1", "k4" and "k7" hash to 584, 587 and 590, all bucket 2 of 3. Removing
// "k4" first therefore unlinks from the middle of that chain, and the next two removals empty it.
TEST(HashMap, IterationFollowsInsertionOrderThroughRemovals) {
    struct Step {
        char op;  // 's' set, 'r' remove, 'c' clear
        const char* key;
    };
    struct Case {
        const char* what;
        uint32_t buckets;  // 0: the default 37
        std::vector<Step> steps;
        Strings order;
    } cases[] = {
        {"k2 k1 k3", 0, {{'s', "k2"}, {'s', "k1"}, {'s', "k3"}}, {"k2", "k1", "k3"}},
        {"remove middle", 0, {{'s', "k2"}, {'s', "k1"}, {'s', "k3"}, {'r', "k1"}}, {"k2", "k3"}},
        {"setting again keeps the place", 0,
         {{'s', "k2"}, {'s', "k1"}, {'s', "k3"}, {'r', "k1"}, {'s', "k2"}}, {"k2", "k3"}},
        {"remove head and tail", 0,
         {{'s', "a"}, {'s', "b"}, {'s', "c"}, {'s', "d"}, {'r', "a"}, {'r', "d"}}, {"b", "c"}},
        {"re-added key goes last", 0, {{'s', "a"}, {'s', "b"}, {'s', "c"}, {'r', "a"}, {'s', "a"}}, {"b", "c", "a"}},
        {"remove absent changes nothing", 0, {{'s', "a"}, {'s', "b"}, {'r', "zz"}}, {"a", "b"}},
        {"remove the only key", 0, {{'s', "a"}, {'r', "a"}}, {}},
        {"clear then insert", 0, {{'s', "a"}, {'s', "b"}, {'c', ""}, {'s', "b"}, {'s', "a"}}, {"b", "a"}},
        // Three buckets: long chains, removals from the middle of a chain.
        {"crowded buckets", 3,
         {{'s', "k1"}, {'s', "k2"}, {'s', "k3"}, {'s', "k4"}, {'s', "k5"}, {'s', "k6"}, {'s', "k7"},
          {'r', "k4"}, {'r', "k1"}, {'r', "k7"}, {'s', "k8"}},
         {"k2", "k3", "k5", "k6", "k8"}},
    };
    for (auto& k : cases) {
        HHashMapStringToString m;
        if (k.buckets) m.SetHashTableSize(k.buckets);
        int32_t n = 0;
        for (auto& s : k.steps) {
            // The counter gives each set a different value, so setting a key again really changes
            // the entry while its place must stay the same.
            if (s.op == 's') m.SetAt(s.key, std::to_string(++n).c_str());
            if (s.op == 'r') m.RemoveKey(s.key);
            if (s.op == 'c') m.RemoveAll();
        }
        EXPECT_EQ(Keys(m), k.order) << k.what;
        EXPECT_EQ(m.GetCount(), static_cast<int32_t>(k.order.size())) << k.what;
        // The walk in Keys follows next and does not search by key, so each surviving key is also
        // looked up to show that removals left it reachable.
        for (auto& key : k.order) EXPECT_NE(m.FindNode(key.c_str()), nullptr) << k.what << " " << key;
    }
}

TEST(HashMap, SettingAKeyAgainUpdatesItsValueInPlace) {
    HHashMapStringToString m;
    m.SetAt("k2", "one");
    m.SetAt("k1", "two");
    m.SetAt("k2", "three");
    HString key, value;
    auto* pos = m.GetStartPosition();
    // GetNextAssoc fills key and value and advances pos, so the GetNextValue call below reads the
    // second entry and leaves pos null at the end.
    m.GetNextAssoc(pos, key, value);
    EXPECT_STREQ(key.GetText(), "k2");
    EXPECT_STREQ(value.GetText(), "three");
    EXPECT_STREQ(m.GetNextValue(pos).GetText(), "two");
    EXPECT_EQ(pos, nullptr);
}

// Sizes round up to the next entry of a fixed table, not to the nearest prime: 38 gives 67
// although 41 is prime, and 100 gives 131. A size that is itself in the table, such as 37, is
// kept.
TEST(HashMap, BucketCountIsTheNextTablePrime) {
    struct Case {
        uint32_t asked;
        int32_t buckets;  // 0: refused
    } cases[] = {
        {0, 3},     {1, 3},     {3, 3},      {4, 5},       {7, 11},
        {37, 37},   {38, 67},   {100, 131},  {1000, 1031}, {65537, 65537},
        // Bucket arrays whose bytes would not fit the 32-bit range are refused.
        {134217757u, 134217757},  // recorded only: nothing is allocated before an insertion
        {134217758u, 0},
        {2147483659u, 0},
        {4294967295u, 0},
    };
    for (auto& k : cases) {
        HHashMapStringToPtr m;
        if (k.buckets) {
            m.SetHashTableSize(k.asked);
            EXPECT_EQ(m.GetHashTableSize(), k.buckets) << k.asked;
        } else {
            // The expected 228 is also the pointer map's impl value in MissingKeysAndNullEntries,
            // so a change to one calls for a check of the other.
            ExpectRaise<HBadAllocException>([&] { m.SetHashTableSize(k.asked); }, "cfxmap", 228);
            // A refused size must leave the recorded count as it was, here the default of a new
            // map.
            EXPECT_EQ(m.GetHashTableSize(), 37) << k.asked;
        }
    }
}

TEST(HashMap, NewMapHasNoBucketsUntilTheFirstInsertion) {
    HHashMapStringToString m;
    EXPECT_EQ(m.GetHashTableSize(), 37);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.IsCaseSensitive(), 1);
    // A lookup has to cope with the bucket array not existing yet and report the key as absent.
    EXPECT_EQ(m.FindNode("x"), nullptr);
    // Without buckets a size is only recorded, so 0 is taken as the smallest prime ...
    m.SetHashTableSize(0);
    EXPECT_EQ(m.GetHashTableSize(), 3);
    m.SetHashTableSize(7);
    m.SetAt("a", "1");
    // ... and with buckets it is an error.
    ExpectRaise<HInvalidArgumentException>([&] { m.SetHashTableSize(0); }, "cfxmap", 264);
    // The 7 asked for above was rounded to 11, and the refused 0 must not disturb it.
    EXPECT_EQ(m.GetHashTableSize(), 11);

    // The count survives RemoveAll; the next insertion allocates the same count again.
    m.RemoveAll();
    EXPECT_EQ(m.GetHashTableSize(), 11);
    m.SetAt("b", "2");
    EXPECT_EQ(m.GetHashTableSize(), 11);
    EXPECT_EQ(Keys(m), Strings{"b"});
}

TEST(HashMap, ResizingKeepsEveryEntryAndTheOrder) {
    HHashMapStringToString m;
    Strings order;
    for (int i = 0; i < 200; ++i) {
        // 7919 shares no factor with 1000, so the 200 keys are distinct and start key0, key919,
        // key838. A repeated key would keep its old place in the map but be pushed twice into
        // order, and the comparison would fail.
        std::string key = "key" + std::to_string((i * 7919) % 1000);
        m.SetAt(key.c_str(), std::to_string(i).c_str());
        order.push_back(key);
    }
    // Entries exist by now, so every size change has to re-link them. Going down to 3 buckets
    // forces at least 67 entries into one chain, and 1000 then spreads them over 1031.
    for (uint32_t size : {131u, 3u, 1000u}) {
        m.SetHashTableSize(size);
        EXPECT_EQ(Keys(m), order) << size;
        for (int i = 0; i < 200; ++i) {
            HString v;
            // ASSERT ends the test on a miss, so std::stoi is not given a value that Lookup never
            // filled in.
            ASSERT_EQ(m.Lookup(order[i].c_str(), v), 1) << size << " " << order[i];
            EXPECT_EQ(std::stoi(v.GetText()), i);
        }
    }
    EXPECT_EQ(m.GetHashTableSize(), 1031);
}

TEST(HashMap, LookupLeavesTheOutValueAloneWhenMissing) {
    HHashMapStringToString m;
    HString out("kept");
    // The first miss is on a map without buckets, the second on one that holds another key; both
    // must leave out untouched.
    EXPECT_EQ(m.Lookup("absent", out), 0);
    m.SetAt("present", "v");
    EXPECT_EQ(m.Lookup("absent", out), 0);
    EXPECT_STREQ(out.GetText(), "kept");
    EXPECT_EQ(m.Lookup("present", out), 1);
    EXPECT_STREQ(out.GetText(), "v");
}

TEST(HashMap, PointerMapHandsBackWhatItRemoves) {
    HHashMapStringToPtr m;
    int x = 0, y = 0;
    m.SetAt("x", &x);
    m.SetAt(HString("y"), &y);
    // Null stands for an absent key here, but a stored pointer may be null too, as the entry made
    // through [] below shows.
    EXPECT_EQ(m.RemoveKey("absent"), nullptr);
    EXPECT_EQ(m.RemoveKey("y"), &y);
    EXPECT_EQ(m.RemoveNode(m.FindNode("x")), &x);
    EXPECT_TRUE(m.IsEmpty());
    // A missing key read through [] is created with a null pointer.
    EXPECT_EQ(m["new"], nullptr);
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(HashMap, MissingKeysAndNullEntries) {
    struct Lines {
        // The expected raise numbers differ by map type and by GetAt overload. impl is shared by
        // MoveNext, GetNextValue and InitHashTable.
        int32_t getAtString, getAtText, key, data, value, impl;
    };
    auto check = [](auto& m, const Lines& l, const char* what) {
        using M = std::remove_reference_t<decltype(m)>;
        // A typed variable is needed because GetNextValue advances its argument and so cannot take
        // a literal nullptr.
        typename M::Node* none = nullptr;
        HString missing("nope");
        auto inv = [&](std::function<void()> f, int32_t line, const char* op) {
            ExpectRaise<HInvalidArgumentException>(f, "cfxmap", line, (std::string(what) + " " + op).c_str());
        };
        inv([&] { m.GetAt(missing); }, l.getAtString, "GetAt string");
        inv([&] { m.GetAt("nope"); }, l.getAtText, "GetAt text");
        inv([&] { m.GetNodeKey(none); }, l.key, "GetNodeKey");
        inv([&] { m.GetNodeData(none); }, l.data, "GetNodeData");
        inv([&] { m.GetNodeValue(none); }, l.value, "GetNodeValue");
        inv([&] { m.MoveNext(none); }, l.impl, "MoveNext");
        inv([&] { m.GetNextValue(none); }, l.impl, "GetNextValue");
        inv([&] { m.InitHashTable(0, 1); }, l.impl, "InitHashTable");
        // The failed GetAt calls must not insert the missing key, unlike []. This relies on the
        // caller passing a map with exactly one entry.
        EXPECT_EQ(m.GetCount(), 1) << what;
        // Removing a null node does not raise; it returns the zero value of whatever type this
        // map's RemoveNode yields.
        EXPECT_EQ(m.RemoveNode(none), decltype(m.RemoveNode(none)){}) << what;
    };
    HHashMapStringToPtr p;
    int x = 0;
    p["a"] = &x;
    check(p, {169, 176, 202, 209, 216, 228}, "pointer map");
    HHashMapStringToValue v;
    v["a"] = 1;
    check(v, {571, 578, 604, 611, 618, 299}, "value map");
    HHashMapStringToString s;
    s.SetAt("a", "b");
    check(s, {366, 373, 407, 414, 421, 264}, "string map");
}

TEST(HashMap, CaseInsensitiveKeys) {
    HHashMapStringToValue m;
    m.SetCaseSensitive(0);
    m["Name"] = 1;
    m["NAME"] = 2;
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(m.GetAt("name").AsInt(), 2);
    // The second assignment replaces the value but keeps the spelling of the key first inserted.
    EXPECT_EQ(Keys(m), Strings{"Name"});
    // Only ASCII letters fold: the second byte of a double-byte character stays exact.
    m["\x82\x41"] = 3;
    // Both spellings hash alike in this mode, since hashing folds second bytes too, so they share
    // a bucket and only the key comparison tells them apart.
    EXPECT_EQ(m.FindNode("\x82\x61"), nullptr);
    EXPECT_NE(m.FindNode("\x82\x41"), nullptr);

    // Switching modes re-links the entries; keys that now collide stay separate, and a lookup
    // finds the one inserted later.
    HHashMapStringToValue s;
    s["key"] = 1;
    s["KEY"] = 2;
    // The mode changes the hashes, so entries left in their old buckets could not be found: "A"
    // moves from bucket 28 to 97 % 37 = 23.
    s.SetCaseSensitive(0);
    EXPECT_EQ(s.GetCount(), 2);
    EXPECT_EQ(s.GetAt("Key").AsInt(), 2);
    s.SetCaseSensitive(1);
    EXPECT_EQ(s.GetAt("key").AsInt(), 1);
    EXPECT_EQ(s.FindNode("Key"), nullptr);
}

TEST(HashMap, OwnedStringsOutliveTheirSources) {
    HHashMapStringToValue vm;
    HHashMapStringToString sm;
    {
        HString key("shared key");
        HValue text;
        text.SetString("some text");
        vm[key] = text;
        sm.SetAt(key, HString("other"));
        // Changing the sources after insertion shows that later edits do not reach the stored
        // entries; the end of the block then destroys the sources before the maps are read.
        key.Append(" changed", -1);
        text.SetString("gone");
    }
    EXPECT_STREQ(vm.GetAt("shared key").GetString(), "some text");
    EXPECT_STREQ(sm.GetAt("shared key").GetText(), "other");
    // These maps report a removal as 1 or 0, where the pointer map returns the stored pointer.
    EXPECT_EQ(vm.RemoveKey("shared key"), 1);
    EXPECT_EQ(vm.RemoveKey("shared key"), 0);
    EXPECT_EQ(sm.RemoveKey("shared key"), 1);
}

