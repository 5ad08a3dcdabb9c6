// "View" in `db` run as a CGI program over real stores: views added, renamed, copied and deleted
// (a refused request leaves the store as it was), their columns, formats and condition formats,
// the flags of the format form, the choice of the view a list page shows for users with
// different rights, the calendar and category settings with the index builds they cause, the
// calendar arrays with python3's calendar as the oracle, and the no-wrap answer per browser.
// These test the methods below the pages, so their libraries are laid out with the model.
#include <fstream>
#include <map>
#include <vector>

#include "app/wiring.h"
#include "model/access.h"
#include "model/condition_formats.h"
#include "model/default_settings.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/presets.h"
#include "model/library_entries.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/views.h"
#include "objstore/odb_database.h"
#include "objstore/record.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"
#include "tests/server/store_fixture.h"
#include "tests/support/python_oracle.h"
#include "tktools/collection.h"

namespace {

using e2e::CgiEnv;

// A view as the fixture lays it out: its name, type, category field (0: none; -1 the memo
// field) and the users (by account) its rights allow (none: usable by everybody).
struct ViewSpec {
    const char* name;
    int32_t type;
    int32_t category;
    std::vector<const char*> allowed;
};

class ViewCgi : public ::testing::Test, public HRelationLibraries {
protected:
    void SetUp() override {
        const std::vector<uint32_t> ids =
            e2e::MakeUsers(dir.Root(), {{"boss", "pw"}, {"ann", "pw"}, {"bob", "pw"}, {"cat", "pw"}});
        for (size_t i = 0; i < ids.size(); ++i) users[kAccounts[i]] = static_cast<int32_t>(ids[i]);
        e2e::LayOutWithModel(dir.Root(), [&] {
            library = MakeLibrary("Stock");
            number = AddField(library, FieldType::kNumber);
            name = AddField(library, FieldType::kString);
            flag = AddField(library, FieldType::kBoolean);
            memo = AddField(library, FieldType::kText);
            day = AddField(library, FieldType::kDate);
            photo = AddField(library, FieldType::kImage);
            // Only boss manages the library; besides him ann may see all records without a view.
            GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetEntry(LongValue(users["boss"]), 15);
            GetOrCreateAllAccess(Inner(library))->GetOrCreateViewAccess()->SetEntry(LongValue(users["ann"]), 15);
            for (const ViewSpec& spec : std::vector<ViewSpec>{{"Open", 0, 0, {}},
                                                              {"Secret", 0, 0, {"boss", "ann"}},
                                                              {"No group", 3, 0, {}},
                                                              {"By memo", 3, -1, {}}}) {
                const int32_t id = CreateView(library, spec.name);
                HDBView* view = GetViews(Inner(library))->GetView(id);
                if (spec.type != 0) view->SetProperty("Type", LongValue(spec.type));
                if (spec.category != 0) view->SetProperty("CategoryFID", LongValue(memo));
                for (const char* account : spec.allowed)
                    GetOrCreateAccess(view)->SetEntry(LongValue(users[account]), 15);
                viewIds.push_back(id);
            }
            presetSecret = static_cast<int32_t>(CreateScript(library, "Secret's", 0, viewIds[1], "", 0)->GetID());
            presetAll = static_cast<int32_t>(CreateScript(library, "Everything", 0, 0, "", 0)->GetID());
        });

        // One page per changing method, with the script argument A when given. A POST answers
        // with its redirect: the answer rides in the target.
        for (const char* method : {"Add", "Modify", "Copy", "SetName", "Delete", "Format", "AddField", "RemoveField",
                                   "AddCondFormat", "ModifyCondFormat", "DeleteCondFormat", "CopyCondFormat",
                                   "SetFormats", "SetCalendarView", "SetCategoryView"})
            Page(std::string("V") + method,
                 std::string("'$r = $Command.View.") + method + " $A\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("VCheck", "'$r = $Command.View.CheckViewID $V $P\n[$r]\n");
        std::string flags = "'$r = $Command.View.SetFormatsFlag\n[";
        for (const char* flagName : kFlagNames) flags += std::string("$") + flagName + "|";
        Page("VFlags", flags + "]\n");
        Page("VStart", "'$r = $Command.View.GetStartDate\n[$r]\n");
        Page("VNoWrap", "'$r = $Command.View.IsNoWrapFieldName $V $C\n[$r]\n");
        Page("VCategory", "'$a = $Command.View.IsEnableCategoryField $F\n'$b = $Command.View.ExistEnableCategoryField\n"
                          "[$a|$b]\n");
        Page("Key", "[$System.MakeCSRFKey]\n");
    }

    // Reads the stores as they are / lays out more with the model.
    void Read(const std::function<void()>& fn) { e2e::WithModel(dir.Root(), false, fn); }
    void Change(const std::function<void()>& fn) { e2e::WithModel(dir.Root(), true, fn); }

    void Page(const std::string& page, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + page + ".html", std::ios::binary) << text;
    }
    using Jar = e2e::CookieJar;
    e2e::Result Send(Jar& jar, const std::string& method, const std::string& query, const std::string& body = "",
                     const std::string& agent = "") {
        return e2e::SendWithCookies(dir.Program(), jar, method, query, body, agent);
    }
    Jar LoggedIn(const std::string& account) { return e2e::LoggedInBrowser(dir.Program(), "Key", account, "pw", users[account]); }
    // The manager's answer to a form posted with his form key (the body is URL-decoded), for
    // the library opened for writing.
    std::string Post(const std::string& form) {
        if (m_manager.empty()) {
            m_manager = LoggedIn("boss");
            m_managerTicket = Answer(Send(m_manager, "GET", "page=Key"));
        }
        return Answer(Send(m_manager, "POST", "", "rw=in" + Did() + form + "&CSRFTicket=" + m_managerTicket));
    }
    // The manager's answer to a page read without changes.
    std::string Get(const std::string& query, const std::string& agent = "") {
        if (m_manager.empty()) Post("&page=Key");
        return Answer(Send(m_manager, "GET", query + Did(), "", agent));
    }
    static std::string Answer(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    std::string Did() const { return "&DID=" + std::to_string(library); }
    static std::string Num(int32_t n) { return std::to_string(n); }

    // The names of the library's views in list order.
    std::string ViewNames() {
        std::string names;
        Read([&] {
            HDBViews* views = GetViewsOfDatabase(library);
            for (HIterator* walk = views->GetIterator(); walk->HasMore();)
                if (HObject* view = walk->Next()) names += std::string(view->GetProperty("Name").AsString()) + ";";
        });
        return names;
    }
    // A view's columns: record-info names, then field ids, as "RIs|FIDs".
    std::string Columns(int32_t view) {
        std::string shown;
        Read([&] {
            HDBView* found = GetViewsOfDatabase(library)->GetView(view);
            for (const char* list : {"RIs", "FIDs"}) {
                if (HVector* items = AsVector(found->GetObject(list)))
                    for (int32_t i = 0; i < items->GetCount(); ++i)
                        shown += std::string(items->GetAt(i).AsString()) + ",";
                if (*list == 'R') shown += "|";
            }
        });
        return shown;
    }

    static constexpr const char* kAccounts[] = {"boss", "ann", "bob", "cat"};
    static constexpr const char* kFlagNames[] = {"SetChop",     "SetDateTimeFormat", "SetWrap",          "SetFontSize",
                                                 "SetFontColor", "SetFontStyle",     "SetFontUnderLine", "SetThumbnail"};
    e2e::ProgramDir dir;
    std::map<std::string, int32_t> users;
    int32_t library = 0;
    int32_t number = 0, name = 0, flag = 0, memo = 0, day = 0, photo = 0;
    std::vector<int32_t> viewIds;
    int32_t presetSecret = 0, presetAll = 0;

private:
    Jar m_manager;
    std::string m_managerTicket;
};

TEST_F(ViewCgi, AddRenameCopyDeleteAndWhatARefusalLeaves) {
    const std::string start = "Open;Secret;No group;By memo;";
    ASSERT_EQ(ViewNames(), start);
    for (const auto& [form, code] : std::vector<std::pair<std::string, std::string>>{
             {"&Name=%20%20", "E10204"}, {"&Name=%81%40", "E10204"}, {"&Name=Open", "E13750"}, {"&Name=%20Open%20", "E13750"}}) {
        EXPECT_EQ(Post("&page=VAdd" + form), code) << form;
        EXPECT_EQ(ViewNames(), start) << form;
    }
    const std::string added = Post("&page=VAdd&Name=%20Mine%20");
    ASSERT_FALSE(added.empty() || added[0] == 'E' || added[0] == '?') << added;
    EXPECT_EQ(ViewNames(), start + "Mine;");

    EXPECT_EQ(Post("&page=VSetName&VID=" + added + "&Name=Secret"), "E13750");
    EXPECT_EQ(Post("&page=VSetName&VID=" + added + "&Name=%20"), "E10204");
    EXPECT_EQ(Post("&page=VSetName&VID=" + added + "&Name=Mine"), "") << "its own name";
    EXPECT_EQ(Post("&page=VSetName&VID=9999&Name=X"), "E501");

    const std::string copy = Post("&page=VCopy&VID=" + added);
    EXPECT_NE(Post("&page=VCopy&VID=" + added), copy);
    EXPECT_EQ(Post("&page=VCopy&VID=0"), "0") << "nothing copied";
    EXPECT_EQ(Post("&page=VCopy&VID=9999"), "E501");
    EXPECT_EQ(ViewNames(), start + "Mine;Mine - 1;Mine - 2;");

    // Deleting the library's default view clears the default; another view leaves it.
    Change([&] { Inner(library)->SetProperty("VID", LongValue(std::stoi(copy))); });
    auto defaultView = [&] {
        std::string shown;
        Read([&] { shown = Inner(library)->GetProperty("VID").IsEmpty() ? "none" : Inner(library)->GetProperty("VID").AsString(); });
        return shown;
    };
    EXPECT_EQ(Post("&page=VDelete&VID=" + added), "");
    EXPECT_EQ(defaultView(), copy);
    EXPECT_EQ(Post("&page=VDelete&VID=" + copy), "");
    EXPECT_EQ(defaultView(), "none");
    EXPECT_EQ(ViewNames(), start + "Mine - 2;");
}

TEST_F(ViewCgi, ColumnsAddedRemovedAndOrdered) {
    const std::string open = Num(viewIds[0]), secret = Num(viewIds[1]);
    auto modify = [&](const std::string& view, const std::vector<std::string>& add, const std::vector<std::string>& remove) {
        std::string form = "&page=VModify&VID=" + view;
        for (const std::string& a : add) form += "&AID=" + a;
        for (const std::string& r : remove) form += "&RID=" + r;
        return Post(form);
    };
    EXPECT_EQ(modify(open, {Num(number), Num(name), Num(flag), "CTime"}, {}), "");
    EXPECT_EQ(Columns(viewIds[0]), "CTime,|" + Num(number) + "," + Num(name) + "," + Num(flag) + ",");
    // Fields already shown move to the end in request order; a record-info column stays where
    // it is and takes the view's spelling.
    EXPECT_EQ(modify(open, {Num(flag), Num(number), "creator"}, {}), "");
    EXPECT_EQ(Columns(viewIds[0]), "CTime,Creater,|" + Num(name) + "," + Num(flag) + "," + Num(number) + ",");
    EXPECT_EQ(modify(open, {}, {Num(name), "CTIME"}), "");
    EXPECT_EQ(Columns(viewIds[0]), "Creater,|" + Num(flag) + "," + Num(number) + ",");

    // A column that names nothing, or a view that does not exist, stores nothing at all.
    const std::string before = Columns(viewIds[0]);
    for (const auto& [view, column] : std::vector<std::pair<std::string, std::string>>{
             {open, "Bogus"}, {open, "9999"}, {open, "LRCTime"}, {"9999", Num(memo)}}) {
        EXPECT_EQ(modify(view, {Num(memo), column}, {}), "E501") << view << " " << column;
        EXPECT_EQ(Columns(viewIds[0]), before) << column;
    }

    // AddField and RemoveField: nothing without a view, 0 skipped, every other view changed.
    EXPECT_EQ(Post("&page=VAddField&FID=" + Num(memo)), "");
    EXPECT_EQ(Post("&page=VAddField&FID=" + Num(memo) + "&AVID=0&AVID=" + open + "&AVID=" + secret), "");
    EXPECT_EQ(Columns(viewIds[0]), before + Num(memo) + ",");
    EXPECT_EQ(Columns(viewIds[1]), "|" + Num(memo) + ",");
    EXPECT_EQ(Post("&page=VAddField&FID=Bogus&AVID=" + open), "E501");
    EXPECT_EQ(Post("&page=VAddField&FID=" + Num(memo) + "&AVID=9999"), "E501");
    EXPECT_EQ(Post("&page=VRemoveField&FID=" + Num(memo) + "&RVID=0&RVID=" + secret), "");
    EXPECT_EQ(Columns(viewIds[1]), "|");
    EXPECT_EQ(Columns(viewIds[0]), before + Num(memo) + ",");
}

// Which settings the format form offers: 2 all columns take it, 1 none, 3 some.
TEST_F(ViewCgi, FormatFlagsOverTheChosenColumns) {
    struct Case {
        std::vector<std::string> columns;
        std::string flags;  // SetChop|SetDateTimeFormat|SetWrap|SetFontSize|SetFontColor|SetFontStyle|SetFontUnderLine|SetThumbnail
    };
    const std::vector<Case> cases = {
        {{}, "||||||||"},
        {{Num(flag), Num(name)}, "3|1|3|3|3|3|3|1|"},
        {{"CTime"}, "1|2|1|2|2|2|2|1|"},
        {{Num(photo)}, "1|1|1|1|1|1|1|2|"},
        {{Num(memo), "Creator"}, "2|1|2|2|2|2|2|1|"},
        {{Num(number), "MTime", Num(photo)}, "1|3|1|3|3|3|3|3|"},
        {{Num(name), "9999"}, "E501"},
    };
    for (const Case& c : cases) {
        std::string query = "page=VFlags";
        for (const std::string& column : c.columns) query += "&FIDS=" + column;
        EXPECT_EQ(Get(query), c.flags) << query;
    }
}

TEST_F(ViewCgi, FormatsKeepOnlyWhatEachColumnTakes) {
    const std::string open = Num(viewIds[0]);
    const std::string form = "&Width=120&Chop=8&Wrap=0&Size=3&Color=red&Bold=1&FieldNameSize=2";
    EXPECT_EQ(Post("&page=VSetFormats&VID=" + open + "&FIDS=" + Num(flag) + "&FIDS=" + Num(name) +
                   "&FIDS=creator&FIDS=" + Num(photo) + form + "&FormatThumbnail=1&Thumbnail=1&ThumbWidth=40"),
              "");
    // The thumbnail settings only where a thumbnail can show.
    for (const auto& [fid, kept] : std::vector<std::pair<int32_t, bool>>{{photo, true}, {name, false}, {flag, false}}) {
        bool has = false;
        Read([&] { has = GetViewsOfDatabase(library)->GetView(viewIds[0])->GetFieldFormat(fid)->GetObject("Thumbnail") != nullptr; });
        EXPECT_EQ(has, kept) << fid;
    }
    auto stored = [&](const std::function<HObject*(HDBView&)>& format) {
        std::string shown;
        Read([&] {
            HObject* found = format(*GetViewsOfDatabase(library)->GetView(viewIds[0]));
            if (found == nullptr) {
                shown = "none";
                return;
            }
            for (const auto& [child, key] : std::vector<std::pair<const char*, const char*>>{
                     {"Cell", "Width"}, {"Cell", "Chop"}, {"Cell", "NoWrap"}, {"Font", "Size"}, {"Font", "Color"},
                     {"Style", "Bold"}}) {
                HObject* part = found->GetObject(child);
                shown += std::string(part != nullptr ? part->GetProperty(key).AsString() : "") + "|";
            }
        });
        return shown;
    };
    EXPECT_EQ(stored([&](HDBView& v) { return v.GetFieldFormat(flag); }), "120||||||") << "a Boolean takes no font";
    EXPECT_EQ(stored([&](HDBView& v) { return v.GetFieldFormat(name); }), "120|8|1|3|red|1|");
    EXPECT_EQ(stored([&](HDBView& v) { return v.GetRecordInfoFormat(3); }), "120|8|1|3|red|1|") << "as \"Creater\"";
    // A column that names nothing is refused before any is written.
    EXPECT_EQ(Post("&page=VSetFormats&VID=" + open + "&FIDS=" + Num(number) + "&FIDS=Bogus" + form), "E501");
    EXPECT_EQ(stored([&](HDBView& v) { return v.GetFieldFormat(number); }), "none");
    EXPECT_EQ(Post("&page=VFormat&VID=" + open + "&FID=Bogus" + form), "E501");
    EXPECT_EQ(Post("&page=VFormat&VID=" + open + "&FID=" + Num(number) + form), "");
    EXPECT_EQ(stored([&](HDBView& v) { return v.GetFieldFormat(number); }), "120|8|1|3|red|1|");
}

// Which view a list page shows: one table over the users' rights (boss manages the library, ann
// may see all records and "Secret", bob and cat only "Open" and the broken category views), the
// view or preset asked for, with "Open" as everybody's default, with "Secret" as the default, and
// without a default.
TEST_F(ViewCgi, CheckViewIdDecisionTable) {
    const std::string open = Num(viewIds[0]), secret = Num(viewIds[1]), noGroup = Num(viewIds[2]),
                      byMemo = Num(viewIds[3]);
    struct Case {
        const char* account;
        std::string view;
        std::string openDefault, secretDefault, noDefault;
    };
    std::vector<Case> cases = {
        // Nothing asked: the default when usable, else all records when allowed, else the first
        // usable view (the category views without a usable field are passed over).
        {"boss", "", open, secret, "all"},
        {"ann", "", open, secret, "all"},
        {"bob", "", open, open, open},
        {"boss", "all", "all", "all", "all"},
        {"ann", "ALL", "all", "all", "all"},
        {"bob", "all", "E13751", "E13751", "E13751"},
        {"bob", secret, "E13751", "E13751", "E13751"},
        {"ann", secret, secret, secret, secret},
        {"bob", open, open, open, open},
        {"boss", "9999", "E501", "E501", "E501"},
        {"boss", "0", "E501", "E501", "E501"},
        {"boss", noGroup, "E13755", "E13755", "E13755"},
        {"bob", byMemo, "E13756", "E13756", "E13756"},
    };
    std::map<std::string, Jar> jars;
    for (const char* account : kAccounts) jars[account] = LoggedIn(account);
    auto run = [&](const std::string& account, const std::string& view, const std::string& preset = "") {
        return Answer(Send(jars[account], "GET", "page=VCheck" + Did() + "&V=" + view + "&P=" + preset));
    };
    // A preset's view is tested as one asked for; its view 0 stands for all records.
    const std::string bySecret = Num(presetSecret), everything = Num(presetAll);
    EXPECT_EQ(run("ann", "", bySecret), secret);
    EXPECT_EQ(run("bob", "", bySecret), "E13751");
    EXPECT_EQ(run("ann", "", everything), "all");
    EXPECT_EQ(run("bob", "", everything), "E13751");
    EXPECT_EQ(run("bob", open, bySecret), open) << "the view asked for wins";
    EXPECT_EQ(run("ann", "", "9999"), "E501");
    for (const auto& [defaultView, column] : std::vector<std::pair<int32_t, std::string Case::*>>{
             {viewIds[0], &Case::openDefault}, {viewIds[1], &Case::secretDefault}, {0, &Case::noDefault}}) {
        Change([&] { GetOrCreateDefault(Inner(library))->SetVID("", defaultView); });
        for (const Case& c : cases)
            EXPECT_EQ(run(c.account, c.view), c.*column) << "default " << defaultView << ": " << c.account << " " << c.view;
    }
    // Nothing usable at all: cat loses "Open" too.
    Change([&] {
        GetOrCreateAccess(GetViewsOfDatabase(library)->GetView(viewIds[0]))->SetEntry(LongValue(users["boss"]), 15);
    });
    EXPECT_EQ(run("cat", ""), "E13753");
    EXPECT_EQ(run("boss", ""), "all");
}

TEST_F(ViewCgi, ConditionFormatsOfAColumn) {
    const std::string open = Num(viewIds[0]);
    const std::string column = "&VID=" + open + "&FID=" + Num(number);
    auto add = [&](const std::string& form) { return Post("&page=VAddCondFormat" + form); };
    const std::string first = add(column + "&Name=Low&Expr=LT&Value=0&Color=red&Bold=1");
    ASSERT_FALSE(first.empty() || first[0] == 'E' || first[0] == '?') << first;
    EXPECT_EQ(add(column + "&Name=Low&Expr=GT&Value=1"), "E13752");
    EXPECT_EQ(add(column + "&Name=%20&Expr=GT&Value=1"), "E10204");
    EXPECT_EQ(add(column + "&Name=Odd&Expr=GT&Value=abc"), "E13754") << "typed by the Number field";
    const std::string creator = add("&VID=" + open + "&FID=Creator&Name=Mine&LoginUsr=1");
    ASSERT_FALSE(creator.empty() || creator[0] == 'E') << creator;

    // The condition formats as stored: "name:FID:value;" per column list.
    auto stored = [&](bool recordInfo) {
        std::string shown;
        Read([&] {
            HDBView* view = GetViewsOfDatabase(library)->GetView(viewIds[0]);
            HDBConditionFormats* list = recordInfo ? view->GetRecordInfoFormatConditions(3) : view->GetFieldFormatConditions(number);
            if (list == nullptr) return;
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                HDBConditionFormat* format = list->GetConditionFormat(static_cast<int32_t>(list->GetIDAt(i)));
                const HValue& fid = format->GetFID();
                shown += std::string(format->GetName()) + ":" + (fid.GetType() == kValueLong ? "#" : "") +
                         fid.AsString() + ":" + format->GetValue().AsString() + ";";
            }
        });
        return shown;
    };
    EXPECT_EQ(stored(false), "Low:#" + Num(number) + ":0.000000;") << "the column as a field id, the value a number";
    EXPECT_EQ(stored(true), "Mine:Creater:;");

    EXPECT_EQ(Post("&page=VModifyCondFormat&A=" + first + column + "&Name=Negative&Expr=LT&Value=-1"), "");
    const std::string copy = Post("&page=VCopyCondFormat&A=" + first + column);
    EXPECT_NE(Post("&page=VCopyCondFormat&A=" + first + column), copy);
    EXPECT_EQ(stored(false), "Negative:#" + Num(number) + ":-1.000000;Negative - 1:#" + Num(number) +
                                 ":-1.000000;Negative - 2:#" + Num(number) + ":-1.000000;");
    EXPECT_EQ(Post("&page=VDeleteCondFormat&A=" + copy + column), "");
    EXPECT_EQ(stored(false), "Negative:#" + Num(number) + ":-1.000000;Negative - 2:#" + Num(number) + ":-1.000000;");

    // 501: no such view, no list for the column, no such condition format, a column naming nothing.
    const std::string noList = "&VID=" + open + "&FID=" + Num(name);
    for (const std::string& form : std::vector<std::string>{"&page=VModifyCondFormat&A=" + first + "&VID=9999&FID=" + Num(number),
                                    "&page=VModifyCondFormat&A=" + first + noList + "&Name=X",
                                    "&page=VDeleteCondFormat&A=" + first + noList,
                                    "&page=VCopyCondFormat&A=" + first + noList,
                                    "&page=VModifyCondFormat&A=9999" + column + "&Name=X",
                                    "&page=VDeleteCondFormat&A=" + copy + column,
                                    "&page=VCopyCondFormat&A=0" + column,
                                    "&page=VAddCondFormat&VID=" + open + "&FID=Bogus&Name=X",
                                    "&page=VAddCondFormat&VID=" + open + "&FID=9999&Name=X",
                                    "&page=VAddCondFormat&VID=" + open + "&FID=&Name=X"})
        EXPECT_EQ(Post(form), "E501") << form;
    EXPECT_EQ(stored(false), "Negative:#" + Num(number) + ":-1.000000;Negative - 2:#" + Num(number) + ":-1.000000;");
}

// The calendar form: everything checked before anything is stored, the index of the date key
// built once, the category field's too.
TEST_F(ViewCgi, CalendarAndCategorySettings) {
    const int32_t view = viewIds[0];
    const std::string calendar = "&page=VSetCalendarView&VID=" + Num(view) + "&DefaultCalendar=list&TitleFieldID=" + Num(name);
    auto settings = [&] {
        std::string shown;
        Read([&] {
            HDBView* found = GetViewsOfDatabase(library)->GetView(view);
            for (const char* key : {"DefaultCalendar", "DateUnit", "TitleFID", "StartMonth", "StartPos", "DateFID"})
                shown += std::string(found->GetProperty(key).AsString()) + "|";
        });
        return shown;
    };
    const std::string untouched = settings();
    ASSERT_EQ(untouched, "||||||");
    for (const std::string& form : std::vector<std::string>{calendar + "&Unit=3&StartMonth=&DateFieldID=",
                                    calendar + "&Unit=3&StartMonth=&DateFieldID=9999",
                                    calendar + "&Unit=3&StartMonth=&DateFieldID=RNumber",
                                    calendar + "&Unit=0&StartMonth=&DateFieldID=CTime",
                                    calendar + "&Unit=-2&StartMonth=&DateFieldID=CTime",
                                    calendar + "&Unit=2000000000&StartMonth=&DateFieldID=CTime",
                                    calendar + "&Unit=3&StartMonth=pos&StartPosYear=2024&StartPosMonth=13&DateFieldID=CTime",
                                    calendar + "&Unit=3&StartMonth=pos&StartPosYear=x&StartPosMonth=1&DateFieldID=CTime",
                                    calendar + "&Unit=2&StartMonth=pos&StartPosYear=32767&StartPosMonth=12&DateFieldID=CTime",
                                    "&page=VSetCalendarView&VID=9999&Unit=3&DateFieldID=CTime"}) {
        const std::string answer = Post(form);
        EXPECT_TRUE(answer == "E501" || answer == "E101" || answer == "E10401") << form << " " << answer;
        EXPECT_EQ(settings(), untouched) << form;
    }
    EXPECT_EQ(Post(calendar + "&Unit=0&DateFieldID=CTime"), "E101");
    EXPECT_EQ(Post(calendar + "&Unit=3&StartMonth=pos&StartPosYear=2024&StartPosMonth=13&DateFieldID=CTime"), "E10401");

    // A fixed start whose year is left empty takes the request's year.
    const std::string year = oracle::Rows("-", "import datetime\nprint(datetime.date.today().year)\n").at(0).at(0);
    EXPECT_EQ(Post(calendar + "&Unit=3&StartMonth=pos&StartPosYear=&StartPosMonth=2&DateFieldID=ctime"), "");
    EXPECT_EQ(settings(), "list|3|" + Num(name) + "|pos|da." + year + ".2.1|CTime|");

    // "CTime" builds the creation-time index when the library has none, and only then: an entry
    // taken out of it afterwards stays out.
    auto createIndex = [&] {
        std::string shown;
        Read([&] { shown = HasCreateTimeIndex(Inner(library)) ? std::to_string(IsCreateTimeIndexComplete(Inner(library))) : "none"; });
        return shown;
    };
    Change([&] {
        for (int i = 0; i < 3; ++i) AddRecord(library, number, LongValue(i));
        Inner(library)->RemoveObject("CreateTimeIndex");
    });
    ASSERT_EQ(createIndex(), "none");
    EXPECT_EQ(Post(calendar + "&Unit=3&StartMonth=&DateFieldID=CTime"), "");
    EXPECT_EQ(createIndex(), "1");
    Change([&] {
        Inner(library)->RemoveObject("CreateTimeIndex");
        GetOrCreateChild(Inner(library), "CreateTimeIndex", HDBIndexMap::kClassTag);
    });
    ASSERT_EQ(createIndex(), "0");
    EXPECT_EQ(Post(calendar + "&Unit=3&StartMonth=&DateFieldID=CTime"), "");
    EXPECT_EQ(createIndex(), "0") << "built again";

    // A date field without an index gets one.
    auto fieldIndex = [&](int32_t fid) {
        bool has = false;
        Read([&] { has = GetFieldById(Inner(library), fid)->HasIndex(); });
        return has;
    };
    ASSERT_FALSE(fieldIndex(day));
    EXPECT_EQ(Post(calendar + "&Unit=3&StartMonth=after2&DateFieldID=" + Num(day)), "");
    EXPECT_TRUE(fieldIndex(day));
    EXPECT_EQ(settings(), "list|3|" + Num(name) + "|after2||" + Num(day) + "|");

    // Category: a Text field, a text, a missing field or view refused with nothing stored.
    const std::string category = "&page=VSetCategoryView&VID=" + Num(view) + "&CategoryFID=";
    for (const std::string& form : std::vector<std::string>{category + Num(memo), category + "CTime", category + "9999", category,
                                    "&page=VSetCategoryView&VID=9999&CategoryFID=" + Num(name)})
        EXPECT_EQ(Post(form), "E501") << form;
    std::string stored;
    Read([&] { stored = GetViewsOfDatabase(library)->GetView(view)->GetCategoryFID().AsString(); });
    EXPECT_EQ(stored, "");
    ASSERT_FALSE(fieldIndex(name));
    EXPECT_EQ(Post(category + Num(name)), "");
    EXPECT_TRUE(fieldIndex(name));
    EXPECT_EQ(Get("page=VCategory&F=" + Num(name)), "1|1");
    EXPECT_EQ(Get("page=VCategory&F=" + Num(memo)), "|1");
    EXPECT_EQ(Get("page=VCategory&F=9999"), "|1");
}

// The first date of a calendar: "Head" as it is (even without the view), else the view's start.
TEST_F(ViewCgi, StartDateHeadPassesThrough) {
    // A query string's value keeps its URL encoding: a date goes as the value's own text.
    EXPECT_EQ(Get("page=VStart&Head=da.2031.7.1&VID=9999"), "da.2031.7.1");
    EXPECT_EQ(Get("page=VStart&Head=later&VID=9999"), "later");
    EXPECT_EQ(Get("page=VStart&VID=9999"), "E501");
    Change([&] {
        HDBView* view = GetViewsOfDatabase(library)->GetView(viewIds[0]);
        view->SetStartMonth("pos");
        view->SetStartPos(2029, 11);
    });
    EXPECT_EQ(Get("page=VStart&VID=" + Num(viewIds[0])), "da.2029.11.1");
}

// The month grid and the list calendar over a Date field, filled by `db` and compared with
// python3's calendar: the grid runs from the Sunday on or before the 1st to the Saturday on or
// after the last day, and shows every record dated inside it (those of the months around too);
// the list calendar counts a month's own records.
TEST_F(ViewCgi, CalendarArraysAgreeWithPython) {
    const std::vector<oracle::Row> months = oracle::Rows(
        "-", "import calendar, datetime\n"
             "c = calendar.Calendar(calendar.SUNDAY)\n"
             "for y, m in [(2024, 2), (2024, 3), (2025, 11), (2026, 2)]:\n"
             "    weeks = c.monthdatescalendar(y, m)\n"
             "    first, last = weeks[0][0], weeks[-1][-1]\n"
             "    one = datetime.timedelta(days=1)\n"
             "    days = [first - one, first, datetime.date(y, m, 1), datetime.date(y, m, 15), last, last + one]\n"
             "    print(y, m, first.strftime('%Y/%m/%d'), last.strftime('%Y/%m/%d'),\n"
             "          *(d.strftime('%Y/%m/%d') for d in days), sep='\\t')\n");
    ASSERT_EQ(months.size(), 4u);
    // One record per listed day of every case: date ("YYYY/MM/DD") to record number.
    std::map<std::string, int32_t> records;
    for (const oracle::Row& row : months)
        for (size_t k = 4; k < row.size(); ++k) records[row[k]] = 0;
    auto parse = [](const std::string& date) {
        HDate parsed{};
        parsed.Set(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2)));
        return parsed;
    };
    Change([&] {
        for (auto& [date, record] : records) {
            HValue value;
            value.SetDate(parse(date));
            record = AddRecord(library, day, value);
        }
        HDBView* view = GetViewsOfDatabase(library)->GetView(viewIds[0]);
        view->SetProperty("Type", LongValue(2));
        view->SetDateFID(day);
        view->SetDateUnit(3);
    });
    Change([&] { RebuildFieldIndex(LibraryAccessOf(library), day); });
    // "Y/M/D=count:first record;" for every day with records of the three months around the
    // asked one, in calendar order.
    for (const oracle::Row& row : months) {
        const int32_t y = std::stoi(row[0]), m = std::stoi(row[1]);
        std::string text = "'set $g = $Command.View.GetCalendarRecordIDArray \"\" $V $D\n[\n";
        for (int32_t shift = -1; shift <= 1; ++shift) {
            const int32_t mm = (m - 1 + shift + 12) % 12 + 1, yy = y + (m + shift > 12 ? 1 : m + shift < 1 ? -1 : 0);
            text += "'for $d = 1 to 31\n'$x = $Command.GetDate " + Num(yy) + " " + Num(mm) +
                    " $d\n'if $x\n'$n = $g.GetRecordCount $x\n'if $n\n'$i = $g.GetRecordID $x 0\n" + Num(yy) + "/" +
                    Num(mm) + "/$d=$n:$i;\n'endif\n'endif\n'next\n";
        }
        Page("VGrid", text + "]\n");
        std::string expected;
        for (const auto& [date, record] : records) {
            if (date < row[2] || date > row[3]) continue;
            const HDate on = parse(date);
            expected += Num(on.year) + "/" + Num(on.month) + "/" + Num(on.day) + "=1:" + Num(record) + ";";
        }
        EXPECT_EQ(Get("page=VGrid&V=" + Num(viewIds[0]) + "&D=da." + Num(y) + "." + Num(m) + ".10"), expected)
            << y << "-" << m;
    }

    // The list calendar from February 2024: 0 months takes the view's "DateUnit" (3).
    Page("VList", "'set $l = $Command.View.GetCalendarListRecordIDArray $Q $V $D $N\n'$c = $l.GetMonthCount\n[$c:\n"
                  "'for $i = 0 to 3\n'$n = $l.GetRecordCount $i\n$n,\n'next\n]\n");
    auto inMonth = [&](const char* month) {
        int32_t count = 0;
        for (const auto& [date, record] : records) count += date.compare(0, 7, month) == 0 ? 1 : 0;
        return Num(count);
    };
    const std::string list = "page=VList&V=" + Num(viewIds[0]) + "&Q=&D=da.2024.2.20";
    EXPECT_EQ(Get(list + "&N=0"), "3:" + inMonth("2024/02") + "," + inMonth("2024/03") + "," + inMonth("2024/04") + ",0,");
    EXPECT_EQ(Get(list + "&N=1"), "1:" + inMonth("2024/02") + ",0,0,0,");
    EXPECT_EQ(Get(list + "&N=-1"), "E101");
    EXPECT_EQ(Get(list + "&N=2000000000"), "E101");
    EXPECT_EQ(Get("page=VList&V=9999&Q=&D=da.2024.2.20&N=1"), "E501");
    const std::string month = oracle::Rows("-", "import datetime\nprint(datetime.date.today().strftime('%Y/%m'))\n").at(0).at(0);
    // A date given as a text must read as one.
    EXPECT_EQ(Get("page=VList&V=" + Num(viewIds[0]) + "&Q=&D=2024.2.30&N=1"), "E10401");
    EXPECT_EQ(Get("page=VList&V=" + Num(viewIds[0]) + "&Q=&D=&N=1"), "1:" + inMonth(month.c_str()) + ",0,0,0,")
        << "no date: the request's month";
}

// Only Netscape 4 and MSIE 5.0 ask: for them, true unless the column's header keeps "NoWrap" 0.
TEST_F(ViewCgi, NoWrapFieldNamePerBrowser) {
    const std::string open = Num(viewIds[0]);
    EXPECT_EQ(Post("&page=VFormat&VID=" + open + "&FID=" + Num(name) + "&FieldNameWrap=1"), "");
    EXPECT_EQ(Post("&page=VFormat&VID=" + open + "&FID=" + Num(number) + "&FieldNameWrap=0"), "");
    std::string stored;
    Read([&] {
        HObject* format = GetViewsOfDatabase(library)->GetView(viewIds[0])->GetFieldFormat(name);
        stored = format->GetObject("FieldName")->GetProperty("NoWrap").AsString();
    });
    ASSERT_EQ(stored, "") << "the wrapping header keeps no NoWrap";
    const struct {
        std::string view, column, old;
    } cases[] = {{open, Num(name), ""},  {open, Num(number), "1"}, {open, Num(memo), "1"}, {open, "9999", "1"},
                 {"all", Num(name), "1"}, {"", Num(name), "1"},     {"9999", Num(name), "1"}, {open, "CTime", "1"}};
    for (const char* agent : {"Mozilla/4.78 [en] (Windows NT 5.0; U)", "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)",
                              "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36"}) {
        const bool old = std::string(agent).find("Chrome") == std::string::npos;
        for (const auto& c : cases)
            EXPECT_EQ(Get("page=VNoWrap&V=" + c.view + "&C=" + c.column, agent), old ? c.old : "")
                << agent << " " << c.view << " " << c.column;
    }
}

}  // namespace
