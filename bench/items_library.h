// The library "Items" of the benchmarks' fixed data set (bench/dataset.py), laid out in a program
// directory as `db` finds it: the main store with the library, the library's store filled from
// the data set's CSV through the record editor, committing every 1,000 records, a users store
// with one user, a stored totaling, a stored query and two views for the page benchmarks. Used
// by bench/fill_library (the page benchmarks' stores), by bench_totalings (the same totaling in
// process) and by bench_calendar_fill (the same month grid in process). The library's fields:
// String "Title", Number "Num" with "Sort" and its value index, Date "Day" with its value index,
// Text "Note".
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
#include "model/search_form.h"
#include "model/views.h"
#include "objstore/odb_database.h"
#include "pages/view_command.h"
#include "query/calculators.h"
#include "query/stored_queries.h"
#include "query/totalings.h"
#include "records/record_editor.h"
#include "server/csv_reader.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tests/support/quiet_services.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tests/model/user_table.h"

[[noreturn]] inline void ItemsFail(const char* what) {
    std::fprintf(stderr, "items library: %s\n", what);
    std::exit(1);
}

#ifdef WEBDB_SOURCE_DIR
// The data set's folder (ending with the separator): WEBDB_DATASET, else written once by
// bench/dataset.py into scratch + "dataset/".
inline const std::string& ItemsDatasetFolder(const std::string& scratch) {
    static const std::string folder = [&scratch] {
        if (const char* given = std::getenv("WEBDB_DATASET"); given != nullptr && *given != '\0')
            return std::string(given) + "/";
        const std::string made = scratch + "dataset/";
        const std::string command = "python3 '" WEBDB_SOURCE_DIR "/bench/dataset.py' '" + made + "'";
        if (std::system(command.c_str()) != 0) ItemsFail("bench/dataset.py failed");
        return made;
    }();
    return folder;
}
#endif

// The stores that bench/fill_library laid out, as a page benchmark hands them on in WEBDB_ITEMS:
// "ROOT LIBRARY ID", ID being what the benchmark measures (a totaling, a view). False when not
// given.
inline bool GivenItems(std::string& root, int32_t& library, int32_t& id) {
    const char* given = std::getenv("WEBDB_ITEMS");
    char text[4096];
    if (given == nullptr || std::sscanf(given, "%4095s %d %d", text, &library, &id) != 3) return false;
    root = std::string(text) + "/";
    return true;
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
        db->SetProperty("Version", "8.0");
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

    // How the fields are indexed: as the data set's library has them ("Num" sorted, "Day"
    // indexed), none indexed, or every field that can sort sorted (as the library pages make one).
    enum class Indexes { kItems, kNone, kSortable };

    // The library with its fields, committed; its number. A later call makes another, which
    // the other methods then work on.
    int32_t MakeLibrary(Indexes indexes = Indexes::kItems) {
        m_fids.clear();
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Items");
        HObject* inner = CreateDatabaseInner(entry);
        GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        const std::pair<FieldType, const char*> fields[kFieldCount] = {
            {FieldType::kString, "Title"}, {FieldType::kNumber, "Num"}, {FieldType::kDate, "Day"}, {FieldType::kText, "Note"}};
        for (const auto& [type, name] : fields) {
            HDBField* field = CreateField(inner, type);
            field->SetProperty("Name", name);
            const bool sorted = indexes == Indexes::kSortable ? FieldTypeMaySort(type)
                                                              : indexes == Indexes::kItems && type == FieldType::kNumber;
            const bool indexed = sorted || (indexes == Indexes::kItems && type == FieldType::kDate);
            if (sorted) field->SetProperty("Sort", LongValue(1));
            if (indexed) GetOrCreateChild(field, "Index", "DBIndexMap");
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

    // The views of the view benchmarks, made through the page object "View" with the forms the
    // design pages post: "Four fields", a list of the four fields with one condition format per
    // column, and "Month", a month grid on "Day" titled by "Title" that opens on kCalendarMonth.
    struct Views {
        int32_t list = 0, calendar = 0;
    };
    static constexpr int32_t kCalendarYear = 2014, kCalendarMonth = 6;
    Views MakeViews() {
        const std::string list = std::to_string(ViewCall("Add", {{"Name", "Four fields"}}));
        std::vector<std::pair<const char*, std::string>> columns = {{"VID", list}};
        for (int32_t fid : m_fids) columns.emplace_back("AID", std::to_string(fid));
        ViewCall("Modify", columns);
        // Each matches part of the records, so that the list's cells take both classes.
        const struct {
            Field field;
            std::vector<std::pair<const char*, std::string>> form;
        } conditions[] = {
            {kTitle, {{"Name", "Sevens"}, {"Expr", "CO"}, {"Value", "7"}, {"Color", "#0000ff"}}},
            {kNum, {{"Name", "Low"}, {"Expr", "LT"}, {"Value", "100000"}, {"Color", "#ff0000"}, {"Bold", "1"}}},
            {kDay,
             {{"Name", "Recent"}, {"Expr", "GE"}, {"Value", "Day"}, {"DateCond", "2020/01/01"}, {"BgColor", "#ffff00"}}},
            {kNote, {{"Name", "Row ones"}, {"Expr", "CO"}, {"Value", "row 1"}, {"Italic", "1"}, {"Underline", "1"}}},
        };
        for (const auto& condition : conditions) {
            auto form = condition.form;
            form.emplace_back("VID", list);
            form.emplace_back("FID", std::to_string(m_fids[condition.field]));
            ViewCall("AddCondFormat", form);
        }
        const int32_t calendar = ViewCall("Add", {{"Name", "Month"}});
        // The view's kind is a plain stored setting that no "View" method writes.
        GetViewsOfDatabase(m_library)->GetView(calendar)->SetProperty("Type", LongValue(2));
        ViewCall("SetCalendarView", {{"VID", std::to_string(calendar)},
                                     {"DateFieldID", std::to_string(m_fids[kDay])},
                                     {"TitleFieldID", std::to_string(m_fids[kTitle])},
                                     {"Unit", "1"},
                                     {"StartMonth", "pos"},
                                     {"StartPosYear", std::to_string(kCalendarYear)},
                                     {"StartPosMonth", std::to_string(kCalendarMonth)}});
        if (!FlushDatabase(m_library)) ItemsFail("cannot commit the views");
        return {std::stoi(list), calendar};
    }

    // The request's form: "DID" and then the values as a request types their texts.
    void SetForm(const std::vector<std::pair<const char*, std::string>>& form) {
        HCGIArgs& args = m_server.GetRequest().GetArgs();
        args.RemoveAll();
        args.Add("DID").SetValue(LongValue(m_library));
        for (const auto& [name, text] : form) {
            HValue value;
            value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
            args.Add(name).SetValue(value);
        }
    }
    // The page object "View" as the pages get it, bound to this library's request.
    HDBViewCommand& ViewObject() { return m_view; }
    // The system object of the request, to bind other page objects to.
    HDBSystem& GetSystem() { return m_system; }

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

    // Method of "View" over the form; its answer as a number.
    int32_t ViewCall(const char* method, const std::vector<std::pair<const char*, std::string>>& form) {
        SetForm(form);
        HArgs none;
        return m_view.Call(method, none).AsInt();
    }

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
        m_view.Attach(&m_system);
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
    HDBViewCommand m_view;
    std::vector<int32_t> m_fids;
    int32_t m_library = 0;
};
