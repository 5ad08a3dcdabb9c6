// The list methods of vectors, collections, maps and records run from templates on in-memory
// containers (every row of the method table, the calls that go on to the object's own Call, an
// object argument that names nothing, reordering by repeated request arguments), and the
// golden output of the writing statements "options" and "view".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objstore/dispatch.h"
#include "objstore/map.h"
#include "objstore/record.h"
#include "tests/script/test_system.h"
#include "tests/support/temp_folder.h"
#include "tktools/cfxcoll.h"

namespace {

// What the containers' own Call received: "Name:method/argument count" per call.
std::vector<std::string> g_calls;

// Stands in for the containers' own Call. It logs the owner, the method name and the argument
// count but not the argument values, so a call to Sort with one argument on the vector becomes
// "Vec:Sort/1". The answer is one static value shared by all containers: the returned reference
// stays valid, and a page that prints the result shows "called".
const HValue& RecordCall(const char* owner, const char* name, HArgs& args) {
    static HValue answer;
    g_calls.push_back(std::string(owner) + ":" + name + "/" + std::to_string(args.GetCount()));
    answer.SetString("called");
    return answer;
}

// A stored object without a store: what the collections and maps hold.
class Member : public HPersist {
public:
    // The null passed to HPersist means there is no store behind the object. The name pointer is
    // kept as it is, so the text must outlive the member; the string literals of ContainerSystem
    // do. With a null name m_nameValue stays as constructed, which gives a member without a usable
    // "Name".
    Member(uint32_t id, const char* name) : HPersist(nullptr), m_name(name) {
        SetID(id);
        if (name) m_nameValue.SetString(name);
    }
    ~Member() override = default;
    const char* GetClassTag() override { return "Member"; }
    // Returns a reference into the member itself, valid as long as the member lives. Names other
    // than "Name" get the shared empty value.
    const HValue& GetProperty(const char* name) override {
        return IsName(name, "Name") ? m_nameValue : HValue::Empty();
    }

private:
    const char* m_name;
    HValue m_nameValue;
};

// A list in memory that is also its own iterator. As the cursor lives in the object, two walks
// over the same vector cannot run at once: starting the second moves the first back to the
// beginning.
class Vector : public HObject, public HVector, public HVectorIterator {
public:
    // The cast comes before the conversion to void*. With several base classes the HVector part
    // does not sit at the address of the HObject part, so handing out plain "this" would give a
    // caller that casts back to HVector* a wrong pointer.
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    const HValue& Call(const char* name, HArgs& args) override { return RecordCall("Vec", name, args); }
    int32_t GetCount() override { return static_cast<int32_t>(m_values.size()); }
    bool IsEmpty() override { return m_values.empty(); }
    bool Add(const HValue& v) override {
        m_values.push_back(v);
        return true;
    }
    // Positions count from 0 and a position outside the list changes nothing and gives false.
    // Removing 1 from red, green, blue leaves red, blue.
    bool RemoveAt(int32_t i) override {
        if (i < 0 || i >= GetCount()) return false;
        m_values.erase(m_values.begin() + i);
        return true;
    }
    // Takes out the first equal value and leaves later duplicates. The return must follow the
    // erase at once, because erasing invalidates the iterator that the loop would go on to
    // increment.
    void Remove(const HValue& v) override {
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            if (it->Compare(v) == 0) {
                m_values.erase(it);
                return;
            }
    }
    void RemoveAll() override { m_values.clear(); }
    bool Contains(const HValue& v) override {
        for (const HValue& value : m_values)
            if (value.Compare(v) == 0) return true;
        return false;
    }
    // The sign is tested before the cast to size_t; a negative position would otherwise turn into
    // a huge index. Outside the list the shared empty value comes back instead of an exception.
    const HValue& GetAt(int32_t i) override {
        return i >= 0 && i < GetCount() ? m_values[static_cast<size_t>(i)] : HValue::Empty();
    }
    HVectorIterator* GetIterator() override {
        m_cursor = 0;
        return this;
    }
    bool HasMore() override { return m_cursor < m_values.size(); }
    // Reading past the end throws std::out_of_range through at(), so HasMore has to be asked
    // first. The reference points into m_values and does not survive a change of the list.
    const HValue& Next() override { return m_values.at(m_cursor++); }

    std::string Dump() const {
        std::string s;
        for (const HValue& v : m_values) s += std::string(s.empty() ? "" : ",") + v.AsString();
        return s;
    }

    std::vector<HValue> m_values;
    size_t m_cursor = 0;
};

// An ordered list of borrowed pointers: removing a member drops the pointer and leaves the object
// alone, since ContainerSystem owns the members. Like the vector, it serves as its own iterator
// with a single cursor.
class Collection : public HObject, public HCollection, public HIterator {
public:
    void* QueryKind(int32_t kind) override {
        return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
    }
    const HValue& Call(const char* name, HArgs& args) override { return RecordCall("Coll", name, args); }
    int32_t GetCount() override { return static_cast<int32_t>(m_members.size()); }
    bool IsEmpty() override { return m_members.empty(); }
    // Adding means adding at the tail. Starting from 10, 11, 12, Add of 13, AddTail of 14 and
    // AddHead of 15 give 15, 10, 11, 12, 13, 14.
    bool Add(HObject* m) override { return AddTail(m); }
    bool AddHead(HObject* m) override {
        m_members.insert(m_members.begin(), m);
        return true;
    }
    bool AddTail(HObject* m) override {
        m_members.push_back(m);
        return true;
    }
    // Ids are unsigned in the objects but signed in this interface, hence the cast before
    // comparing. The first match is removed and the loop left at once, as the iterator is no
    // longer valid after the erase.
    bool RemoveByID(int32_t id) override {
        for (auto it = m_members.begin(); it != m_members.end(); ++it)
            if (static_cast<int32_t>((*it)->GetID()) == id) {
                m_members.erase(it);
                return true;
            }
        return false;
    }
    // The test for an empty list guards the erase: erasing at begin() of an empty std::vector is
    // undefined behaviour. RemoveTail needs the same guard for pop_back.
    bool RemoveHead() override {
        if (m_members.empty()) return false;
        m_members.erase(m_members.begin());
        return true;
    }
    bool RemoveTail() override {
        if (m_members.empty()) return false;
        m_members.pop_back();
        return true;
    }
    void RemoveAll() override { m_members.clear(); }
    bool ContainsID(int32_t id) override { return GetByID(id) != nullptr; }
    HObject* GetByID(int32_t id) override {
        for (HObject* m : m_members)
            if (static_cast<int32_t>(m->GetID()) == id) return m;
        return nullptr;
    }
    // An empty collection answers with null, as does GetTail. The case that reads the head of the
    // empty collection into $h depends on this.
    HObject* GetHead() override { return m_members.empty() ? nullptr : m_members.front(); }
    HObject* GetTail() override { return m_members.empty() ? nullptr : m_members.back(); }
    // The listed ids first, in the list's order; the others after them as they stood.
    bool Reorder(const HDWordArray& order) override {
        // The new order is built aside because GetByID still searches m_members during the first
        // loop. With members 10, 11, 12 and the order 12, 10, the first loop yields 12, 10 and the
        // second appends 11. Ids that belong to no member are skipped.
        std::vector<HObject*> reordered;
        for (int32_t i = 0; i < order.GetSize(); ++i)
            if (HObject* m = GetByID(static_cast<int32_t>(order.GetAt(i)))) reordered.push_back(m);
        // Looks up each old member among those already placed, so the ones listed in the order are
        // not appended a second time. The search is quadratic, which does not matter for lists of
        // this size.
        for (HObject* m : m_members)
            if (std::find(reordered.begin(), reordered.end(), m) == reordered.end()) reordered.push_back(m);
        m_members = reordered;
        return true;
    }
    HIterator* GetIterator() override {
        m_cursor = 0;
        return this;
    }
    bool HasMore() override { return m_cursor < m_members.size(); }
    HObject* Next() override { return m_members.at(m_cursor++); }

    std::string Dump() const {
        std::string s;
        for (HObject* m : m_members) s += (s.empty() ? "" : ",") + std::to_string(m->GetID());
        return s;
    }

    std::vector<HObject*> m_members;
    size_t m_cursor = 0;
};

// Keys are stored in their text form in a multimap, so a long 5 and a string "5" would share a key
// if both have that text. One key may hold several members; entries run in key order, and equal
// keys in the order they were added. The members are borrowed, as in the collection.
class Map : public HObject, public HCalendar, public HIterator {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindMap ? static_cast<HCalendar*>(this) : nullptr; }
    const HValue& Call(const char* name, HArgs& args) override { return RecordCall("Map", name, args); }
    // Inserts without looking for an existing entry, so the same key can be added again. The
    // member must not be null, because Remove, ChangeKey and Dump read its id without a test.
    int32_t Add(const HValue& key, HObject* member) override {
        m_entries.emplace(key.AsString(), member);
        return 1;
    }
    // Key and id must both match, and at most one entry goes. With k2 holding 11 and 12, removing
    // k2 with id 12 leaves k2:11.
    int32_t Remove(const HValue& key, uint32_t id) override {
        auto [from, to] = m_entries.equal_range(key.AsString());
        for (auto it = from; it != to; ++it)
            if (it->second->GetID() == id) {
                m_entries.erase(it);
                return 1;
            }
        return 0;
    }
    // Drops all entries of the key at once. The number of erased entries is reduced to 1 or 0, so
    // removing k2 with its two members still gives 1.
    int32_t RemoveKey(const HValue& key) override { return m_entries.erase(key.AsString()) > 0 ? 1 : 0; }
    void RemoveAll() override { m_entries.clear(); }
    // For a key with several entries the standard leaves open which of them find returns, so a
    // test should not depend on a particular one.
    HObject* Get(const HValue& key) override {
        auto it = m_entries.find(key.AsString());
        return it == m_entries.end() ? nullptr : it->second;
    }
    // The member pointer is saved before the erase destroys the entry that holds it. The entry is
    // then inserted anew, behind others that already have the new key. Moving id 12 from k2 to k3
    // turns k2:11,k2:12 into k2:11,k3:12. Without a match nothing changes and the result is 0.
    int32_t ChangeKey(const HValue& oldKey, uint32_t id, const HValue& newKey) override {
        auto [from, to] = m_entries.equal_range(oldKey.AsString());
        for (auto it = from; it != to; ++it)
            if (it->second->GetID() == id) {
                HObject* member = it->second;
                m_entries.erase(it);
                m_entries.emplace(newKey.AsString(), member);
                return 1;
            }
        return 0;
    }
    // Must come before HasMore and Next: until then m_cursor belongs to no map position that could
    // be compared or read.
    HIterator* Begin() override {
        m_cursor = m_entries.begin();
        return this;
    }
    bool HasMore() override { return m_cursor != m_entries.end(); }
    // The cursor moves on before the member is returned. The entry just returned can therefore be
    // erased during a walk without harming the cursor, since a multimap erase invalidates
    // iterators to the erased entry alone.
    HObject* Next() override { return (m_cursor++)->second; }

    std::string Dump() const {
        std::string s;
        for (const auto& [key, m] : m_entries) s += (s.empty() ? "" : ",") + key + ":" + std::to_string(m->GetID());
        return s;
    }

    std::multimap<std::string, HObject*> m_entries;
    std::multimap<std::string, HObject*>::iterator m_cursor;
};

// Keeps the field storage of HRecord and replaces just Call, so Put, Remove and RemoveAll in the
// pages act on the real record code, and whatever goes on to Call shows up in g_calls.
class Record : public HRecord {
public:
    Record() : HRecord(nullptr) {}
    ~Record() override = default;
    const HValue& Call(const char* name, HArgs& args) override { return RecordCall("Rec", name, args); }

    // Looks at fields 1 to 9 and leaves out empty ones. A case that writes a field outside that
    // range would not see it here.
    std::string Dump() {
        std::string s;
        for (int32_t field = 1; field <= 9; ++field) {
            const HValue& v = GetValue(field);
            if (!v.IsEmpty()) s += (s.empty() ? "" : ",") + std::to_string(field) + "=" + v.AsString();
        }
        return s;
    }
};

// A system whose named objects are the containers and their members M1 to M6 (ids 10 to 15).
class ContainerSystem : public testsys::TestSystem {
public:
    // The members must exist before Reset, which puts pointers to them into the containers. The
    // sixth name is null on purpose of the list: M6, with id 15, has no "Name" value and serves
    // the empty label case.
    ContainerSystem() {
        const char* names[] = {"alpha", "beta", "gamma", "delta", "eps", nullptr};
        for (uint32_t i = 0; i < 6; ++i) m_members.push_back(std::make_unique<Member>(10 + i, names[i]));
        Reset();
    }
    // The containers as each case starts: red, green, blue; members 10, 11, 12; keys k1 (10),
    // k2 (11), k2 (12); fields 5 and 6.
    void Reset() {
        // Restores the contents but not the member objects, which are shared by all cases of a
        // test. The cursors are left as they are; assigning the map's entries even invalidates its
        // cursor, so a walk has to start with Begin.
        m_vector.m_values.clear();
        for (const char* s : {"red", "green", "blue"}) m_vector.Add(Text(s));
        m_collection.m_members = {Mem(0), Mem(1), Mem(2)};
        m_empty.m_members.clear();
        m_map.m_entries = {{"k1", Mem(0)}, {"k2", Mem(1)}, {"k2", Mem(2)}};
        m_record.RemoveAllValues();
        m_record.SetValue(5, Text("five"));
        m_record.SetValue(6, Text("six"));
    }
    // Members are found by number plus one: M1 is index 0 with id 10, M4 is index 3 with id 13.
    // Names that match nothing here go on to TestSystem.
    HObject* GetObject(const char* name) override {
        if (IsName(name, "Vec")) return &m_vector;
        if (IsName(name, "Coll")) return &m_collection;
        if (IsName(name, "Empty")) return &m_empty;
        if (IsName(name, "Map")) return &m_map;
        if (IsName(name, "Rec")) return &m_record;
        for (size_t i = 0; i < m_members.size(); ++i)
            if (IsName(name, ("M" + std::to_string(i + 1)).c_str())) return m_members[i].get();
        return TestSystem::GetObject(name);
    }
    HObject* Mem(size_t i) { return m_members[i].get(); }
    // Makes a string value without parsing, so the text keeps its type even if it looks like a
    // number.
    static HValue Text(const char* s) {
        HValue v;
        v.SetString(s);
        return v;
    }

    // Owns the members. The containers hold raw pointers to them, which stay valid while this
    // vector grows because the objects themselves do not move. Being declared first, it is
    // destroyed after the containers.
    std::vector<std::unique_ptr<Member>> m_members;
    Vector m_vector;
    Collection m_collection;
    Collection m_empty;
    Map m_map;
    Record m_record;
};

struct Arg {
    const char* name;
    const char* value;  // in the text form of values ("4" is a long)
    bool text = false;  // kept as a string value instead
};

class Containers : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the browser variable is removed before and
    // after a test; otherwise a value set by the "view" test could change the pages of another.
    void SetUp() override {
        testsys::ResetTemplateState(server);
        g_calls.clear();
        ::unsetenv("HTTP_USER_AGENT");
    }
    // The server is a member of the fixture and is destroyed after this, so the script object must
    // not go on pointing to it.
    void TearDown() override {
        testsys::ResetTemplateState(server);
        GetScript().m_server = nullptr;
        ::unsetenv("HTTP_USER_AGENT");
    }

    // Runs one page from a fresh start: template state, containers and call log are reset first,
    // then the arguments are added, so the rows of a table do not depend on their order. The
    // containers keep their contents after the run for the caller to inspect.
    testsys::RunResult Render(const std::string& text, const std::vector<Arg>& args = {}) {
        testsys::ResetTemplateState(server);
        system.Reset();
        g_calls.clear();
        for (const Arg& a : args) {
            // By default the text is parsed, so "4" arrives as a long; with the text flag "2"
            // stays a string. The distinction decides whether a number range finds its selection.
            HValue& v = server.GetRequest().GetArgs().Add(a.name).GetValue();
            if (a.text) v.SetString(a.value);
            else v.Parse(a.value, static_cast<int32_t>(std::strlen(a.value)));
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before RunPage reads it. Binary mode keeps line ends and Shift_JIS bytes
        // exactly as given.
        std::ofstream(folder / "page.html", std::ios::binary) << text;
        return testsys::RunPage(server, system, folder.path().string(), "page.html");
    }

    struct PageCase {
        const char* what;
        const char* page;
        std::vector<Arg> args;
        std::string output;
    };
    // The checks do not stop at a failure, so one bad row still lets the others run. The
    // description of the row is added to the message, as the output alone would not tell which
    // page it was.
    void ExpectPages(const std::vector<PageCase>& cases) {
        for (const PageCase& c : cases) {
            testsys::RunResult r = Render(c.page, c.args);
            EXPECT_EQ(r.error, 0) << c.what;
            EXPECT_EQ(r.page, c.output) << c.what;
        }
    }

    // An empty result means that no method reached a container's own Call, which is how the table
    // shows that a method was handled before it.
    std::string Calls() const {
        std::string s;
        for (const std::string& c : g_calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }

    TempFolder folder;
    testsys::TestServer server;
    ContainerSystem system;
};

// A row states the contents of all four containers, also those the page does not name, so a method
// that touches the wrong one fails the row.
struct MethodCase {
    const char* page;
    std::vector<Arg> args;
    std::string output;  // the page written
    std::string vector, collection, map, record;  // the containers afterwards
    std::string calls;  // what went on to the objects' Call
};

// The dumps of the containers as Reset leaves them. These four texts and Reset have to change
// together, or the rows that expect an untouched container fail.
const char kVec[] = "red,green,blue";
const char kColl[] = "10,11,12";
const char kMap[] = "k1:10,k2:11,k2:12";
const char kRec[] = "5=five,6=six";

// The argument count and the kind of object together choose the method: Remove with one argument
// on the map drops a whole key, with two it drops one member. A name or count without a match goes
// on to Call, so Put with three arguments on the record is logged as "Rec:Put/3" and leaves the
// fields alone.
TEST_F(Containers, EveryMethodOfTheTable) {
    const MethodCase cases[] = {
        // No argument: RemoveAll takes the vector, record, collection or map; the rest need a
        // collection.
        {"'$Vec.RemoveAll\n", {}, "", "", kColl, kMap, kRec, ""},
        {"'$Rec.RemoveAll\n", {}, "", kVec, kColl, kMap, "", ""},
        {"'$Coll.RemoveAll\n", {}, "", kVec, "", kMap, kRec, ""},
        {"'$Map.RemoveAll\n", {}, "", kVec, kColl, "", kRec, ""},
        {"'$Coll.RemoveHead\n", {}, "", kVec, "11,12", kMap, kRec, ""},
        {"'$Coll.RemoveTail\n", {}, "", kVec, "10,11", kMap, kRec, ""},
        {"'set $h = $Coll.GetHead\n'set $t = $Coll.GetTail\n$h.Name $t.Name\n", {}, "alpha gamma\n", kVec, kColl,
         kMap, kRec, ""},
        // An empty collection has no head: the object variable goes.
        {"'set $h = $M1\n'set $h = $Empty.GetHead\n[$h.Name]\n", {}, "[]\n", kVec, kColl, kMap, kRec, ""},
        {"'$x = $Vec.GetHead\n$x\n", {}, "called\n", kVec, kColl, kMap, kRec, "Vec:GetHead/0"},
        // One argument on a vector.
        {"'$Vec.Add \"x\"\n'$c = $Vec.Contains x\n$c\n", {}, "1\n", "red,green,blue,x", kColl, kMap, kRec, ""},
        {"'$Vec.Set $text\n", {{"text", "one\r\n\r\ntwo\n"}}, "", "one,two", kColl, kMap, kRec, ""},
        {"'$Vec.Remove 1\n", {}, "", "red,blue", kColl, kMap, kRec, ""},
        {"'$Vec.RemoveValue blue\n", {}, "", "red,green", kColl, kMap, kRec, ""},
        {"'$c = $Vec.Contains nothing\n$c\n", {}, "0\n", kVec, kColl, kMap, kRec, ""},
        {"'$Vec.Sort 1\n", {}, "", kVec, kColl, kMap, kRec, "Vec:Sort/1"},
        // One argument on a collection: object arguments name stored objects.
        {"'$Coll.Add $M4\n'$Coll.AddTail $M5\n'$Coll.AddHead $M6\n", {}, "", kVec, "15,10,11,12,13,14", kMap, kRec,
         ""},
        {"'$Coll.Add $Nothing\n'$Coll.AddHead $Obj\n'$Coll.AddTail x\n", {}, "", kVec, kColl, kMap, kRec, ""},
        {"'$Coll.Remove 11\n", {}, "", kVec, "10,12", kMap, kRec, ""},
        {"'$a = $Coll.Contains 12\n'$b = $Coll.Contains 99\n$a|$b\n", {}, "1|0\n", kVec, kColl, kMap, kRec, ""},
        {"'$Coll.OrderChange order\n", {{"order", "12"}, {"other", "11"}, {"ORDER", "10"}}, "", kVec, "12,10,11",
         kMap, kRec, ""},
        {"'$Coll.Sort 1\n", {}, "", kVec, kColl, kMap, kRec, "Coll:Sort/1"},
        // One argument on a map and a record.
        {"'$Map.Remove k2\n", {}, "", kVec, kColl, "k1:10", kRec, ""},
        {"'$Rec.Remove 5\n", {}, "", kVec, kColl, kMap, "6=six", ""},
        {"'$Rec.Get 5\n", {}, "", kVec, kColl, kMap, kRec, "Rec:Get/1"},
        // Two arguments on a map and a record.
        {"'$Map.Put k0 $M4\n", {}, "", kVec, kColl, "k0:13,k1:10,k2:11,k2:12", kRec, ""},
        {"'$Map.Put k0 $Nothing\n", {}, "", kVec, kColl, kMap, kRec, ""},
        {"'$Map.Remove k2 12\n", {}, "", kVec, kColl, "k1:10,k2:11", kRec, ""},
        {"'$x = $Map.Lookup k2 12\n$x\n", {}, "called\n", kVec, kColl, kMap, kRec, "Map:Lookup/2"},
        {"'$Rec.Put 7 seven\n'$Rec.put 5 $v\n", {{"v", "FIVE"}}, "", kVec, kColl, kMap, "5=FIVE,6=six,7=seven", ""},
        {"'$Rec.Other 1 2\n", {}, "", kVec, kColl, kMap, kRec, "Rec:Other/2"},
        {"'$Coll.Add $M4 $M5\n", {}, "", kVec, kColl, kMap, kRec, "Coll:Add/2"},
        // Three arguments on a map; more go to Call.
        {"'$Map.Rehash k2 12 k3\n", {}, "", kVec, kColl, "k1:10,k2:11,k3:12", kRec, ""},
        {"'$Map.REHASH k2 12 k3 x\n", {}, "", kVec, kColl, kMap, kRec, "Map:REHASH/4"},
        {"'$Rec.Put 7 x y\n", {}, "", kVec, kColl, kMap, kRec, "Rec:Put/3"},
    };
    for (const MethodCase& c : cases) {
        testsys::RunResult r = Render(c.page, c.args);
        EXPECT_EQ(r.error, 0) << c.page;
        EXPECT_EQ(r.page, c.output) << c.page;
        EXPECT_EQ(system.m_vector.Dump(), c.vector) << c.page;
        EXPECT_EQ(system.m_collection.Dump(), c.collection) << c.page;
        EXPECT_EQ(system.m_map.Dump(), c.map) << c.page;
        EXPECT_EQ(system.m_record.Dump(), c.record) << c.page;
        EXPECT_EQ(Calls(), c.calls) << c.page;
    }
}

// The option lines of a number range, for the long runs of the golden pages.
std::string Months(int32_t selected) {
    // Names are indexed from 0 and months from 1, hence m - 1 below. Months(4) marks the line of
    // Apr; a number outside 1 to 12 marks none.
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string s;
    for (int m = 1; m <= 12; ++m)
        s += "<option value=" + std::to_string(m) + (m == selected ? " selected>" : ">") + names[m - 1] + "</option>\n";
    return s;
}

// The same bytes as in the page texts, written as escapes so that they do not depend on the
// encoding of the source.
const std::string kHour = "\x8e\x9e";    // 時
const std::string kMinute = "\x95\xaa";  // 分

// Adds nothing to the fixture; it gives the "options" and "view" tests a suite name of their own.
class Options : public Containers {};

TEST_F(Options, NumberRanges) {
    std::string hours;
    // The 24 hours and the blank entry before 8 make 25 entries, and the three fills appended in
    // the table bring them to 28. Hour 9 carries the selection, so the blank entry has none.
    for (int h = 0; h <= 23; ++h) {
        if (h == 8) hours += "<option value=\"\">--" + kHour + "</option>\n";
        hours += "<option value=" + std::to_string(h) + (h == 9 ? " selected>" : ">") + std::to_string(h) + kHour +
                 "</option>\n";
    }
    const std::string threeFills = "<option></option>\n<option></option>\n<option></option>\n";
    // From -1 without a selection: the blank entry is the selected one; 0 to 9 and the blank
    // entry are filled with 17 empty ones to 28.
    std::string unselectedHours;
    for (int h = 0; h <= 9; ++h) {
        if (h == 8) unselectedHours += "<option value=\"\" selected>--" + kHour + "</option>\n";
        unselectedHours += "<option value=" + std::to_string(h) + ">" + std::to_string(h) + kHour + "</option>\n";
    }
    std::string seventeenFills;
    for (int i = 0; i < 17; ++i) seventeenFills += "<option></option>\n";
    std::string minutes;
    // Twelve entries from 0 to 55. The leading zero belongs to the label alone: minute 5 has the
    // value 5 and the label 05.
    for (int m = 0; m <= 55; m += 5)
        minutes += "<option value=" + std::to_string(m) + (m == 15 ? " selected>" : ">") + (m < 10 ? "0" : "") +
                   std::to_string(m) + kMinute + "</option>\n";
    // A missing keyword or end value, like an empty range, writes nothing and still gives error 0.
    // A step of 0 acts as 1, and step 3 from 1 to 7 gives 1, 4, 7. With "top" the selected number
    // is written first, followed by a "--" line, and the entries of the range then carry no
    // selected mark.
    ExpectPages({
                    {"months", "'options $months in 1 to 12 unit _Month\n", {{"months", "4"}}, Months(4)},
                    {"months in capitals", "'options $months IN 1 TO 12 UNIT _MONTH\n", {{"months", "4"}}, Months(4)},
                    // The hour list from -1: 0 to 23, the blank entry before 8, filled to 27.
                    {"hours from -1", "'options $h in -1 to 23 unit \x8e\x9e\n", {{"h", "9"}}, hours + threeFills},
                    {"hours without a selection", "'options $none in -1 to 9 unit \x8e\x9e\n", {},
                     unselectedHours + seventeenFills},
                    {"minutes by 5", "'options $m in 0 to 55 unit \x95\xaa step 5\n", {{"m", "15"}}, minutes},
                    {"two digits", "'options 2 in 1 to 3 unit _00\n", {},
                     "<option value=1>01</option>\n<option value=2 selected>02</option>\n<option value=3>03</option>\n"},
                    {"no unit", "'options 2 in 1 to 3\n", {},
                     "<option>1</option>\n<option selected>2</option>\n<option>3</option>\n"},
                    {"a unit of its own", "'options 2 in 1 to 2 unit <kg>\n", {},
                     "<option value=1>1&lt;kg&gt;</option>\n<option value=2 selected>2&lt;kg&gt;</option>\n"},
                    {"step below 2", "'options 0 in 1 to 2 step 0\n", {}, "<option>1</option>\n<option>2</option>\n"},
                    {"step 3", "'options 0 in 1 to 7 step 3\n", {},
                     "<option>1</option>\n<option>4</option>\n<option>7</option>\n"},
                    {"top with a unit", "'options 2 in 1 to 3 unit kg top\n", {},
                     "<option value=2>2kg\n<option value=2>--\n<option value=1>1kg</option>\n"
                     "<option value=2>2kg</option>\n<option value=3>3kg</option>\n"},
                    {"top without a unit", "'options 2 in 1 to 2 top\n", {},
                     "<option>2\n<option value=2>--\n<option>1</option>\n<option>2</option>\n"},
                    // Only a long selects: a text "2" is no selection, and then top does not count.
                    {"a text selects nothing", "'options $s in 1 to 2 top\n", {{"s", "2", true}},
                     "<option>1</option>\n<option>2</option>\n"},
                    {"an empty range", "'options 1 in 3 to 1\n", {}, ""},
                    {"no in", "'options 1 on 1 to 3\n", {}, ""},
                    {"no to", "'options 1 in 1 up 3\n", {}, ""},
                    {"no to value", "'options 1 in 1 to\n", {}, ""},
    });
}

TEST_F(Options, HourListsAreFilledTo28Entries) {
    // From 0 there is no blank entry, and four fill entries make the 28.
    std::string page = Render("'options $none in 0 to 23 unit \x8e\x9e\n").page;
    // The first count includes the fill entries, as their text also begins with "<option": 24
    // hours and 4 fills give 28. Moving on by one after a match keeps the search from finding it
    // again.
    size_t entries = 0, empty = 0;
    for (size_t at = 0; (at = page.find("<option", at)) != std::string::npos; ++at) ++entries;
    for (size_t at = 0; (at = page.find("<option></option>\n", at)) != std::string::npos; ++at) ++empty;
    EXPECT_EQ(entries, 28u);
    EXPECT_EQ(empty, 4u);
    EXPECT_EQ(page.find("--"), std::string::npos);
}

// In the first case 2147483646 plus 9 exceeds the largest 32-bit number, 2147483647, so one entry
// is expected and no second pass from a wrapped counter.
TEST_F(Options, RangesAtTheEndsOfTheNumbersStayBounded) {
    // The counter does not wrap at the top of the range.
    EXPECT_EQ(Render("'options 0 in 2147483646 to 2147483647 step 9\n").page, "<option>2147483646</option>\n");
    // A range of four billion entries ends in the page's bound while it is written (the
    // no-memory error), with no more than the bound held.
    server.GetRequest().GetResponse().SetPageLimit(1 << 20);
    // The page kept after the error is checked too: it may hold at most 1048576 bytes, although
    // the range would go on far beyond that.
    testsys::RunResult r = Render("'options 0 in -2147483648 to 2147483647\n");
    EXPECT_EQ(r.error, -1);
    EXPECT_LE(r.page.size(), size_t{1} << 20);
    // With the hour unit an end below the start does not give the empty page that "3 to 1" without
    // a unit gives; the run has to end with the same error.
    r = Render("'options 0 in 0 to -2147483647 unit \x8e\x9e\n");
    EXPECT_EQ(r.error, -1);
    // The loop bound of tests and fuzzing counts the entries too.
    server.GetRequest().GetResponse().SetPageLimit(0x7FFFFFF0);
    // Does the steps of Render by hand, so that the loop limit is set after the reset and directly
    // before the run. The range of a million entries far exceeds the limit of 100.
    testsys::ResetTemplateState(server);
    std::ofstream(folder / "page.html", std::ios::binary) << "'options 0 in 1 to 1000000\n";
    GetScript().SetLoopPassLimit(100);
    EXPECT_EQ(testsys::RunPage(server, system, folder.path().string(), "page.html").error, 101);
}

// A vector writes its values as plain labels, while a collection writes the member's id as the
// value and its name as the label. The selection follows suit: it is compared with the text of a
// vector's value, case included, but with the id of a collection's member, so 11 marks beta.
TEST_F(Options, ListsOfVectorsAndCollections) {
    const std::string values = "<option>red</option>\n<option>green</option>\n<option>blue</option>\n";
    ExpectPages({
                    {"vector", "'options $Vec\n", {}, values},
                    {"vector, all selected", "'options $Vec 1\n", {},
                     "<option selected>red</option>\n<option selected>green</option>\n<option selected>blue</option>\n"},
                    {"vector with a selection", "'options $s in $Vec\n", {{"s", "green"}},
                     "<option>red</option>\n<option selected>green</option>\n<option>blue</option>\n"},
                    {"selection compares bytes", "'options Green in $Vec\n", {}, values},
                    {"collection", "'options $Coll\n", {},
                     "<option value=10>alpha</option>\n<option value=11>beta</option>\n<option value=12>gamma</option>\n"},
                    {"collection with a selection", "'options 11 in $Coll\n", {},
                     "<option value=10>alpha</option>\n<option value=11 selected>beta</option>\n"
                     "<option value=12>gamma</option>\n"},
                    {"collection, all selected", "'options $Coll 1\n", {},
                     "<option value=10 selected>alpha</option>\n<option value=11 selected>beta</option>\n"
                     "<option value=12 selected>gamma</option>\n"},
                    {"missing object", "'options $Nothing\n'options 1 in $Nothing\n", {}, ""},
                    {"not a path", "'options Vec\n", {}, ""},
                    {"neither list", "'options $Obj\n", {}, ""},
    });
    // Values are escaped; a member without "Name" writes an empty label.
    testsys::RunResult r = Render("'$Vec.Add $v\n'$Coll.Add $M6\n'options $Vec\n'options $Coll\n", {{"v", "<a&\"b>"}});
    // The additions run in the same page before the lists, so both lists have a fourth entry. The
    // value <a&"b> comes out with its four special characters escaped, and M6 keeps its id 15 as
    // the value beside an empty label.
    EXPECT_EQ(r.page, values + "<option>&lt;a&amp;&quot;b&gt;</option>\n" +
                          "<option value=10>alpha</option>\n<option value=11>beta</option>\n"
                          "<option value=12>gamma</option>\n<option value=15></option>\n");
}

// The browser name is read from the environment, so it is set before the pages that need it and
// replaced halfway through; TearDown removes it.
TEST_F(Options, ViewByBrowser) {
    const std::vector<Arg> memo = {{"memo", "see http://x.jp/?a=1&b=2\n  <b>"}};
    // What the memo must turn into: the address becomes a link with its & left as it is, the line
    // end gets a <br> before it, the first of the two leading spaces becomes &nbsp;, and <b> is
    // escaped instead of acting as a tag.
    const std::string body = "see <a href=\"http://x.jp/?a=1&b=2\">http://x.jp/?a=1&b=2</a><br>\n&nbsp; &lt;b&gt;";
    ::setenv("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 1);
    // For MSIE the text is wrapped in a larger font unless the second argument is given. An empty
    // text still yields a <br> inside the wrapping.
    ExpectPages({
                    {"MSIE", "'view $memo\n", memo, "<tt><font size=+1>" + body + "</font></tt>"},
                    {"MSIE, plain", "'view $memo 1\n", memo, "<tt>" + body + "</tt>"},
                    {"empty text", "'view $nothing\n", {}, "<tt><font size=+1><br>\n</font></tt>"},
    });
    ::setenv("HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0", 1);
    ExpectPages({{"other browser", "'view $memo\n", memo, "<tt>" + body + "</tt>"}});
}

}  // namespace
