// A prepared library for the record pages' browser test: one field of each of the eighteen types
// with its settings, a second library that a relation looks up, and two users, written into a
// program directory before the server starts. Its shape is the one the field stage of the road
// hands to the record stage: {"did", "related_did", "fields": {type: id}, "names": {type: name}}.
#pragma once

#include <map>
#include <string>

#include "model/field_types.h"
#include "model/fields.h"
#include "model/lookup.h"
#include "model/model_classes.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "query/calculators.h"
#include "tests/e2e/stores.h"
#include "tktools/collection.h"

namespace e2e {

// Lays out on disk, before any server runs, a main store listing two libraries and one store for
// each library, and hands back their ids in a plain struct. The order matters: user ids go into
// the User field, the main store gives the library ids that name the store files, and the related
// library comes before the main one because the relation needs its field ids. Each store is
// committed before it goes out of scope. Json then turns the collected ids and names into text for
// the next stage.
struct RecordLibrary {
    int32_t did = 0, relatedDid = 0;
    std::map<std::string, int32_t> fields;     // type name -> field id
    std::map<std::string, std::string> names;  // type name -> field name (ASCII)
    std::vector<uint32_t> users;

    // The JSON the record stage of the road reads.
    std::string Json() const {
        // Both maps are sorted, so the pairs come out in the order of the type names. Nothing is
        // escaped, so a name must hold no quote or backslash. With did 5 and related_did 6 the
        // text starts {"did": 5, "related_did": 6. The users are left out.
        std::string fieldsText, namesText;
        for (const auto& [type, id] : fields)
            fieldsText += (fieldsText.empty() ? "" : ", ") + ("\"" + type + "\": " + std::to_string(id));
        for (const auto& [type, name] : names)
            namesText += (namesText.empty() ? "" : ", ") + ("\"" + type + "\": \"" + name + "\"");
        return "{\"did\": " + std::to_string(did) + ", \"related_did\": " + std::to_string(relatedDid) +
               ", \"fields\": {" + fieldsText + "}, \"names\": {" + namesText + "}}";
    }
};

namespace record_library_detail {

inline HValue Text(const char* text) {
    HValue value;
    value.SetString(text);
    return value;
}

// The callers pass the store that created the owner, so the list and its owner belong to the same
// store. The list is attached first and filled afterwards.
inline void Items(HOdbDatabase& store, HObject* owner, const char* name, const std::vector<HValue>& values) {
    HPersist* items = store.CreateObject("Items");
    EXPECT_EQ(owner->SetObject(name, items), 1);
    for (const HValue& value : values) AsVector(items)->Add(value);
}

// Attaches an empty index and adds no entries for records. Where records are made, their entries
// have to be added separately, as the related library does.
inline void Index(HOdbDatabase& store, HDBField* field) {
    field->SetProperty("Sort", LongValue(1));
    EXPECT_EQ(field->SetObject("Index", store.CreateObject("DBIndexMap")), 1);
}

inline int32_t Id(HObject* object) { return static_cast<int32_t>(object->GetID()); }

}  // namespace record_library_detail

// Writes the main store's list of two libraries ("Goods" and "Colours"), their stores, the
// users store ("hanako" and "taro", passwords "hana-pw" and "taro-pw") and the administrator's
// password.
inline RecordLibrary MakeRecordLibrary(const fs::path& root) {
    using namespace record_library_detail;
    // Made on the first call and never deleted, so later calls in the same process share one set
    // of registrars.
    static auto* classes = new HDBModelRegistrars;
    static auto* calculators = new HDBCalculatorRegistrars;
    (void)classes;
    (void)calculators;
    RecordLibrary lib;
    // Comes first because the User field's UIDs below read users[0] and users[1].
    lib.users = MakeUsers(root, {{"hanako", "hana-pw"}, {"taro", "taro-pw"}});
    MakeAdminPassword(root, "kanri-pw");
    HFileException status;
    {
        HOdbDatabase main(0x10000, 4096);
        // gtest's ASSERT macros need a void function, so this one, which returns a value, checks
        // with EXPECT: a failed step is reported and the work goes on.
        EXPECT_EQ(main.Create((root / "tva/data/db.odb").c_str(), kStoreReadWrite, &status), 1);
        HPersist* db = main.CreateObject("Object");
        EXPECT_EQ(main.SetRootChild("DB", db), 1);
        HPersist* list = main.CreateObject("List");
        EXPECT_EQ(db->SetObject("Databases", list), 1);
        // Walks over the addresses of the two result members, so each new entry's id lands
        // directly in lib. The address also picks the name: did gets "Goods", relatedDid gets
        // "Colours".
        for (int32_t* id : {&lib.did, &lib.relatedDid}) {
            HPersist* entry = main.CreateObject("DBDatabase");
            EXPECT_TRUE(AsCollection(list)->Add(entry));
            entry->SetProperty("Name", id == &lib.did ? "Goods" : "Colours");
            *id = Id(entry);
        }
        EXPECT_EQ(main.Commit(1), 1);
    }
    fs::create_directories(root / "tva/data/db");
    // Library 7 would be stored as tva/data/db/7.qel below root, so the ids must be known before
    // this is called.
    auto storePath = [&](int32_t id) { return (root / ("tva/data/db/" + std::to_string(id) + ".qel")).string(); };

    // The related library: a colour code and its Japanese name.
    int32_t code = 0, colourName = 0;
    {
        HOdbDatabase store(0x10000, 4096);
        EXPECT_EQ(store.Create(storePath(lib.relatedDid).c_str(), kStoreReadWrite, &status), 1);
        HPersist* inner = store.CreateObject("Object");
        EXPECT_EQ(store.SetRootChild("Database", inner), 1);
        inner->SetProperty("Version", "8.0");
        HDBField* codeField = CreateField(inner, FieldType::kString);
        codeField->SetProperty("Name", "Code");
        Index(store, codeField);
        // Kept outside this block, because the relation refers to the field by id after this store
        // has been closed.
        code = Id(codeField);
        HDBField* nameField = CreateField(inner, FieldType::kString);
        nameField->SetProperty("Name", "ColourName");
        colourName = Id(nameField);
        // "赤" (red), "緑" (green).
        for (auto [key, name] : {std::pair{"red", "\x90\xD4"}, std::pair{"green", "\x97\xCE"}}) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(code, Text(key));
            record->SetValue(colourName, Text(name));
            // Called once the record holds its code. The colour name has no index and needs no
            // such call.
            UpdateFieldIndex(inner, codeField, record, HValue(), true);
        }
        EXPECT_EQ(store.Commit(1), 1);
    }

    HOdbDatabase store(0x10000, 4096);
    EXPECT_EQ(store.Create(storePath(lib.did).c_str(), kStoreReadWrite, &status), 1);
    HPersist* inner = store.CreateObject("Object");
    EXPECT_EQ(store.SetRootChild("Database", inner), 1);
    inner->SetProperty("Version", "8.0");
    // The type text is the key of fields, names and made; the settings below look fields up by it,
    // so the spellings must match.
    struct Spec {
        const char* type;
        FieldType kind;
        const char* name;
    } specs[] = {
        {"String", FieldType::kString, "Title"},       {"Text", FieldType::kText, "Memo"},
        {"Number", FieldType::kNumber, "Price"},       {"URL", FieldType::kURL, "Site"},
        {"Boolean", FieldType::kBoolean, "Done"},      {"Radio", FieldType::kRadio, "Grade"},
        {"Select", FieldType::kSelect, "Colour"},      {"User", FieldType::kUser, "Owner"},
        {"Date", FieldType::kDate, "Day"},             {"Time", FieldType::kTime, "Clock"},
        {"DateTime", FieldType::kDateTime, "Moment"},  {"File", FieldType::kFile, "Attachment"},
        {"Image", FieldType::kImage, "Picture"},       {"Calc", FieldType::kCalc, "Double"},
        {"Numbering", FieldType::kNumbering, "Serial"}, {"TimeSpan", FieldType::kTimeSpan, "Span"},
        {"TimeCalc", FieldType::kTimeCalc, "SpanTotal"}, {"Relation", FieldType::kRelation, "ColourName"},
    };
    std::map<std::string, HDBField*> made;
    for (const Spec& spec : specs) {
        // All the fields are made before any is set up, since the calculators and the relation
        // refer to other fields by id.
        HDBField* field = CreateField(inner, spec.kind);
        field->SetProperty("Name", spec.name);
        made[spec.type] = field;
        lib.fields[spec.type] = Id(field);
        lib.names[spec.type] = spec.name;
    }
    made["String"]->SetProperty("Size", LongValue(40));
    Index(store, made["String"]);
    made["Text"]->SetProperty("Cols", LongValue(40));
    made["Text"]->SetProperty("Rows", LongValue(3));
    // -1234.5 shows as "△1,234.5円" (yen after the number, a white triangle for minus).
    HDBField* number = made["Number"];
    number->SetProperty("Decimal", LongValue(1));
    number->SetProperty("Comma", LongValue(1));
    number->SetProperty("Unit", "\x89\x7E");
    number->SetProperty("Minus", "Triangle1");
    Index(store, number);
    Items(store, made["Radio"], "Options", {Text("A"), Text("B")});
    // "blue" has no record in the related library, which holds only red and green, so it is a
    // choice without a match.
    Items(store, made["Select"], "Options", {Text("red"), Text("green"), Text("blue")});
    Items(store, made["User"], "UIDs", {LongValue(static_cast<int32_t>(lib.users[0])), LongValue(static_cast<int32_t>(lib.users[1]))});
    // Dates in the Japanese era form.
    made["Date"]->SetProperty("ViewFormat", "emdjp");
    made["DateTime"]->SetProperty("Text", LongValue(1));
    HPersist* calc = store.CreateObject("DBCalculator");
    EXPECT_EQ(made["Calc"]->SetObject("Calc", calc), 1);
    calc->SetProperty("CalcType", "Operation");
    // Operand1 is a field id while Number2 is a constant, so the sum is price times two: 12.5
    // stands for 25.
    calc->SetProperty("Operand1", LongValue(lib.fields["Number"]));
    calc->SetProperty("Operator", "Multi");
    HValue two;
    two.SetDouble(2);
    calc->SetProperty("Number2", two);
    made["Calc"]->SetProperty("Decimal", LongValue(1));
    made["Calc"]->SetProperty("Comma", LongValue(1));
    made["Numbering"]->SetProperty("Prefix", "No.");
    made["Numbering"]->SetProperty("ZeroSuppress", LongValue(4));
    made["Numbering"]->SetProperty("Start", LongValue(1));
    // Equal to Start, as no record exists yet to have taken a number.
    made["Numbering"]->SetProperty("NextNumber", LongValue(1));
    for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute"}) made["TimeSpan"]->SetProperty(unit, LongValue(1));
    HPersist* timeCalc = store.CreateObject("DBTimeCalculator");
    EXPECT_EQ(made["TimeCalc"]->SetObject("TimeCalc", timeCalc), 1);
    timeCalc->SetProperty("CalcType", "Sum");
    // The sum has a single source, so the total equals that record's one time span.
    Items(store, timeCalc, "SumFields", {LongValue(lib.fields["TimeSpan"])});
    // The same three units as the TimeSpan field, so the total is set up like its source.
    for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute"}) made["TimeCalc"]->SetProperty(unit, LongValue(1));

    // The relation from the colour chosen to the related library's code; the Relation field
    // shows the colour's name from there.
    HPersist* relations = store.CreateObject("DBFieldRelations");
    EXPECT_EQ(inner->SetObject("FieldRelations", relations), 1);
    HPersist* relation = store.CreateObject("DBFieldRelation");
    EXPECT_TRUE(AsCollection(relations)->Add(relation));
    relation->SetProperty("Name", "ByColour");
    relation->SetProperty("RDID", LongValue(lib.relatedDid));
    // FID is a field of this library and RFID one of the related library: choosing "red" matches
    // the record whose Code is "red".
    relation->SetProperty("FID", LongValue(lib.fields["Select"]));
    relation->SetProperty("RFID", LongValue(code));
    // On the field, RFID names the value to show, the colour's name; on the relation above it
    // names the key to match, the code.
    made["Relation"]->SetProperty("RFID", LongValue(colourName));
    LinkFieldToRelation(relation, *made["Relation"]);
    // The only commit of this store, so it has to follow every setting above. The store closes on
    // return, and the caller gets ids, not objects.
    EXPECT_EQ(store.Commit(1), 1);
    return lib;
}

}  // namespace e2e
