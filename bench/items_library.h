// The library "Items" of the benchmarks' fixed data set (bench/dataset.py), laid out in a program
// directory as `db` finds it: the main store with the library, the library's store filled from
// the data set's CSV through the record editor, committing every 1,000 records, a users store
// with one user, and a stored totaling and a stored query for the page benchmarks. Used by
// bench/fill_library (the page benchmarks' stores) and by bench_totalings (the same totaling
// in process). The library's fields: String "Title", Number "Num" with "Sort" and its value
// index, Date "Day" with its value index, Text "Note".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/request_world.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/model_classes.h"
#include "model/notification.h"
#include "model/quiet_services.h"
#include "model/search_form.h"
#include "objstore/odb_database.h"
#include "query/calculators.h"
#include "query/stored_queries.h"
#include "query/totalings.h"
#include "records/record_editor.h"
#include "server/csv_reader.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/collection.h"
#include "tests/model/user_table.h"

[[noreturn]] inline void ItemsFail(const char* what) {
    std::fprintf(stderr, "items library: %s\n", what);
    std::exit(1);
}

class HItemsLibrary {
public:
    enum Field { kTitle, kNum, kDay, kNote, kFieldCount };
    static constexpr int32_t kBatch = 1000;
    // What the query keeps: "Num" below this.
    static constexpr int32_t kQueryBelow = 10000;

    // root ends with a separator; its data folders and main store are made (an existing main
    // store is replaced). The request's user is user 10.
    explicit HItemsLibrary(const std::string& root) : m_root(root), m_main(0x80000, 4096) {
        std::filesystem::create_directories(root + "tva/data/db");
        std::filesystem::create_directories(root + "tva/file");
        HFileException status;
        if (!m_main.Create((root + "tva/data/db.odb").c_str(), kStoreReadWrite, &status)) ItemsFail("cannot create db.odb");
        HPersist* db = m_main.CreateObject("Object");
        m_main.SetRootChild("DB", db);
        Attach(db);
    }
    // The program directory that an earlier run laid out, its library `library` to be read.
    HItemsLibrary(const std::string& root, int32_t library) : m_root(root), m_main(0x80000, 4096), m_library(library) {
        HFileException status;
        if (!m_main.Open((root + "tva/data/db.odb").c_str(), kStoreReadOnly, &status)) ItemsFail("cannot open db.odb");
        HObject* db = m_main.GetRootChild("DB");
        if (db == nullptr) ItemsFail("db.odb has no root");
        Attach(db);
    }

    // The users store of an installation with users: one user, no groups. Without it every
    // name a page resolves would look for the file again.
    void MakeUsers() {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        if (!store.Create((m_root + "tva/data/dbuser.odb").c_str(), kStoreReadWrite, &status))
            ItemsFail("cannot create dbuser.odb");
        HObject* list = store.CreateObject("List");
        store.SetRootChild("Users", list);
        store.SetRootChild("Groups", store.CreateObject("List"));
        HObject* user = store.CreateObject("Object");
        AsCollection(list)->Add(user);
        for (const char* name : {"Account", "Name"}) user->SetProperty(name, "bench");
        if (!store.Commit(1)) ItemsFail("cannot commit dbuser.odb");
    }

    // The library with its fields, committed; its number.
    int32_t MakeLibrary() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Items");
        HObject* inner = CreateDatabaseInner(entry);
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        const std::pair<FieldType, const char*> fields[kFieldCount] = {
            {FieldType::kString, "Title"}, {FieldType::kNumber, "Num"}, {FieldType::kDate, "Day"}, {FieldType::kText, "Note"}};
        for (const auto& [type, name] : fields) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Name", name);
            if (type == FieldType::kNumber) field->SetProperty("Sort", LongValue(1));
            if (type == FieldType::kNumber || type == FieldType::kDate) GetOrCreateChild(field, "Index", "DBIndexMap");
            m_fids.push_back(static_cast<int32_t>(field->GetID()));
        }
        m_library = static_cast<int32_t>(entry->GetID());
        if (!FlushDatabase(m_library)) ItemsFail("cannot commit the new library");
        if (!m_main.Commit(1)) ItemsFail("cannot commit db.odb");
        return m_library;
    }

    // The first `limit` rows of the data set's CSV (after its header), each as the record
    // editor's form, committing every 1,000 and after the last. The number of records added.
    int32_t Load(const std::string& csvPath, int32_t limit) {
        HCSVReader csv;
        if (!csv.Open(csvPath.c_str())) ItemsFail("cannot open the data set's CSV");
        // The columns are taken by position: a file of another layout must not fill the fields.
        std::string header;
        if (csv.ReadRecord()) {
            auto* node = csv.GetHeadPosition();
            for (int32_t f = 0; f < csv.GetCount(); ++f) header += std::string(f ? "," : "") + csv.GetNext(node).GetText();
        }
        if (header != "Title,Num,Day,Note") ItemsFail("the CSV's header is not Title,Num,Day,Note");
        csv.ReleaseRecord();
        HCGIArgs& args = m_server.GetRequest().GetArgs();
        int32_t added = 0;
        while (added < limit && csv.ReadRecord()) {
            if (csv.GetCount() != kFieldCount) ItemsFail("a CSV row without its four fields");
            args.RemoveAll();
            auto* node = csv.GetHeadPosition();
            for (int32_t f = 0; f < kFieldCount; ++f) {
                // A date arrives as the date control's text.
                const std::string name = (f == kDay ? "Text" : "") + std::to_string(m_fids[f]);
                args.Add(name).GetValue() = csv.GetNext(node).GetText();
            }
            csv.ReleaseRecord();
            HDBTolvaRecordEditor(m_library, m_server.GetRequest()).AddRecord();
            if (++added % kBatch == 0 && !FlushDatabase(m_library)) ItemsFail("commit failed");
        }
        if (added % kBatch != 0 && !FlushDatabase(m_library)) ItemsFail("commit failed");
        return added;
    }

    // The stored totaling: the total of "Num" grouped by year and month of "Day". Its id.
    int32_t MakeTotaling() {
        NumByMonthForm form(m_fids[kNum], m_fids[kDay]);
        const int32_t id = AddTotaling(m_library, form);
        if (!FlushDatabase(m_library)) ItemsFail("cannot commit the totaling");
        return id;
    }

    // The stored query: "Num" below kQueryBelow. Its id.
    int32_t MakeQuery() {
        HDBQuery* query = GetOrCreateQueriesOfDatabase(m_library)->NewQuery();
        query->SetProperty("Name", "Num below 10000");
        NumBelowForm form(m_fids[kNum]);
        query->StoreConditions(form);
        const int32_t id = static_cast<int32_t>(query->GetID());
        if (!FlushDatabase(m_library)) ItemsFail("cannot commit the query");
        return id;
    }

    void Release() { ReleaseDatabase(m_library); }
    int32_t GetLibrary() const { return m_library; }
    int32_t GetFid(Field field) const { return m_fids[field]; }

private:
    class NumByMonthForm : public HDBTotalingCGIParameter {
    public:
        NumByMonthForm(int32_t num, int32_t day) : m_num(num), m_day(day) {}
        HValue GetName() override { return Text("Num by month"); }
        HValue GetType() override { return Text("Total"); }
        HValue GetValueField() override { return LongValue(m_num); }
        HValue GetSubField(int32_t level) override { return level == 1 ? LongValue(m_day) : HValue(); }
        bool GetGraph(int32_t) override { return false; }
        HValue GetDateFormat(int32_t level) override { return level == 1 ? Text("ym") : HValue(); }
        // By key, ascending: the months in calendar order.
        HValue GetSortName() override { return Text("s"); }
        bool GetSortDirection() override { return true; }
        bool IsCrossTable() override { return false; }
        HValue GetCrossField(int32_t) override { return HValue(); }
        HValue GetCrossDateFormat(int32_t) override { return HValue(); }

    private:
        static HValue Text(const char* text) {
            HValue v;
            v.SetString(text);
            return v;
        }
        int32_t m_num, m_day;
    };

    class NumBelowForm : public HDBSearchConditionParameter {
    public:
        explicit NumBelowForm(int32_t num) : m_num(std::to_string(num)), m_below(std::to_string(kQueryBelow)) {}
        int32_t GetLevel() override { return 1; }
        int32_t GetOR(int32_t) override { return 0; }
        int32_t GetCC(int32_t group) override { return group == 1 ? 1 : 0; }
        const char* GetFID(int32_t, int32_t) override { return m_num.c_str(); }
        const char* GetValue(int32_t, int32_t) override { return m_below.c_str(); }
        const char* GetExpr(int32_t, int32_t) override { return "LT"; }
        int32_t GetLogin(int32_t, int32_t) override { return 0; }
        int32_t GetDaySpanValue(int32_t, int32_t) override { return 1; }
        const char* GetDaySpanExpr(int32_t, int32_t) override { return ""; }

    private:
        std::string m_num, m_below;
    };

    void Attach(HObject* db) {
        m_system.m_db = db;
        m_server.SetProgramDirectory(m_root);
        m_system.Attach(m_server);
        m_users.users = {10};
        m_users.current = 10;
        HDBNotifier::Install(&m_notifier);
        HDBOperationLog::Install(&m_log);
        HDBCalculatorSlot::Install(&m_calculators);
        m_system.OpenForWriting(StoreWriteSlot::Libraries);
    }

    std::string m_root;
    HDBModelRegistrars m_registrars;
    HDBQueryRegistrars m_queryRegistrars;
    HDBTotalingRegistrars m_totalingRegistrars;
    HOdbDatabase m_main;
    HBenchSystem m_system;
    HDBServer m_server{m_system};
    HUserTable m_users;
    HDBQuietNotifier m_notifier;
    HDBQuietOperationLog m_log;
    HDBQueryCalculators m_calculators;
    std::vector<int32_t> m_fids;
    int32_t m_library = 0;
};
