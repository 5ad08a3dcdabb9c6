// Fuzz target: the version steps of the data converter over stored objects of arbitrary shape.
// Each input line builds a little of a library's content root, of a library entry or of the
// "DB" root, then the newest step converts all three. Whatever the shape, a step ends or refuses
// with a documented code; an object newer than the program is always refused; a converted
// content root reads as the current version.
//
// Lines: "path=value". The path's names are separated by '/'; the first is "DB" (the "DB" root),
// "Entry" (a library entry) or any other (the content root, taken as the path's first name).
// A name "Child:Class" makes the child of that class when missing; "+Class" appends a new member
// of that class to the list walked to; "*" is the last member of that list. The last name is the
// property set to the value (a list of values gets the value appended). "field=n" adds a
// field of type number n; "#n" in a value names the n-th field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "admin/converter_steps.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "mail/notification_conditions.h"
#include "model/fields.h"
#include "objstore/object_lookups.h"
#include "tests/model/user_table.h"
#include "tktools/collection.h"

namespace fuzz_converter_steps {

using C = HErrorCode;

// A shape the steps cannot work on (501, 502: a child of another kind or class than the step
// makes, a list that takes no member); data newer than the program (13766).
const std::set<int32_t> kDocumented = {
    static_cast<int32_t>(C::kObjectMissing),
    static_cast<int32_t>(C::kObjectNotCreated),
    static_cast<int32_t>(C::kDataNewerThanProgram),
};

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

HObject* LastMember(HObject* list) {
    HCollection* members = AsCollection(list);
    HObject* last = nullptr;
    for (HIterator* it = members != nullptr ? members->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        last = it->Next();
    return last;
}

// One step of a path from at; null when the shape does not allow it.
HObject* Walk(HObject* at, const std::string& name) {
    if (at == nullptr || name.empty()) return nullptr;
    if (name == "*") return LastMember(at);
    if (name[0] == '+') {
        HCollection* list = AsCollection(at);
        if (list == nullptr) return nullptr;
        HObject* member = CreateObjectOfClass(name.c_str() + 1, at);
        return list->AddTail(member) ? member : nullptr;
    }
    const size_t colon = name.find(':');
    const std::string child = name.substr(0, colon);
    if (HObject* found = at->GetObject(child.c_str())) return found;
    if (colon == std::string::npos) return nullptr;
    HObject* made = CreateObjectOfClass(name.c_str() + colon + 1, at);
    return at->SetObject(child.c_str(), made) ? made : nullptr;
}

void SetValue(HObject* object, const std::string& name, const std::string& text) {
    HValue value;
    value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
    if (HVector* items = AsVector(object)) items->Add(value);
    else object->SetProperty(name.c_str(), value);
}

struct World : fuzz::HLibraryWorld {
    World() : HLibraryWorld("converter_steps_fuzz", false) { users.users = {1, 2, 3}; }
    // The conditions that old notification switches become; the users that old access entries
    // name (ids 1 to 3, as a corpus may give them).
    HDBNotificationRegistrars notificationClasses;
    HUserTable users;
    HDBTolva70ToTolva80 converter{[] { return static_cast<time_t>(1700000000); }};
};

}  // namespace fuzz_converter_steps

FUZZ_TARGET(converter_steps) {
    using namespace fuzz_converter_steps;
    static World* world = new World;
    HMemoryStore& store = world->store;
    HObject* root = world->db;
    // Each input starts from a fresh content root, entry and "DB" root.
    HPersist* inner = store.CreateObject("Object");
    HPersist* entry = store.CreateObject("DBDatabase");
    HPersist* db = store.CreateObject("Object");
    if (inner == nullptr || entry == nullptr || db == nullptr) fuzz::Fail();
    inner->MakePersistent();
    entry->MakePersistent();
    db->MakePersistent();
    db->SetProperty("Version", "8.0");
    world->services.AddNamedObject("DB", db);

    std::vector<int32_t> fields;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::ForEachInputLine(input, [&](const std::string& path, const std::string& text) {
        try {
            if (path == "field") {
                const int type = std::atoi(text.c_str());
                if (type < 0 || type >= kFieldTypeCount) return;
                fields.push_back(static_cast<int32_t>(CreateField(inner, static_cast<FieldType>(type))->GetID()));
                return;
            }
            std::vector<std::string> names = Split(path);
            if (names.empty() || names.size() > 8) return;
            HObject* at = names[0] == "DB" ? db : names[0] == "Entry" ? entry : inner;
            const size_t first = at == inner ? 0 : 1;
            for (size_t i = first; at != nullptr && i + 1 < names.size(); ++i) at = Walk(at, names[i]);
            if (at != nullptr && !names.back().empty()) SetValue(at, names.back(), fuzz::WithFieldIds(fields, text));
        } catch (const HServerException&) {
            // A shape the builder cannot make (an unknown class, a list that takes no member).
        }
    });

    auto convert = [&](HObject* object, auto step) {
        const HValue& version = object->GetProperty("Version");
        const bool newer = !version.IsEmpty() && std::atof(version.AsString()) > 8.0;
        int32_t code = 0;
        try {
            step();
        } catch (const HServerException& e) {
            code = e.GetCode();
            if (!kDocumented.contains(code)) {
                std::fprintf(stderr, "undocumented error %d\n", code);
                fuzz::Fail();
            }
        }
        if (newer && code != static_cast<int32_t>(C::kDataNewerThanProgram)) {
            std::fprintf(stderr, "a newer object was converted\n");
            fuzz::Fail();
        }
        return code;
    };
    HDBTolva70ToTolva80& converter = world->converter;
    if (convert(inner, [&] { converter.ConvertLibrary(inner); }) == 0) {
        // "8.0" written by a step, or a text that already reads as 8 and was left as it is.
        const HValue& version = inner->GetProperty("Version");
        if (version.IsEmpty() || std::atof(version.AsString()) != 8.0) {
            std::fprintf(stderr, "a converted content root without the current version\n");
            fuzz::Fail();
        }
    }
    convert(db, [&] { converter.ConvertLibraryEntry(entry); });
    convert(db, [&] { converter.ConvertRootObject(db); });

    world->services.AddNamedObject("DB", root);
    for (HPersist* object : {inner, entry, db}) object->Delete();
    return 0;
}
