// Calendar arrays filled from a library through the value getters: every day of a month in its
// cell by a timestamp key and by a date field, with and without daylight saving; list calendars
// across a year end and of a view's default length; the keys that leave an array empty; the
// query and the missing objects; month counts out of range; and a month of 2500 records read
// without the records around it and without keeping them in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/calendar_arrays.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/views.h"
#include "objstore/database.h"
#include "query/calendar_getters.h"
#include "query/search_conditions.h"
#include "query/value_getters.h"
#include "tests/model/indexed_library.h"
#include "tests/support/days_and_zones.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"
#include "tktools/date_time.h"

namespace {

time_t LocalTime(const HDate& date, int32_t h, int32_t mi, int32_t s) {
    time_t t = 0;
    EXPECT_TRUE(SetTimeStamp(t, date.year, date.month, date.day, h, mi, s));
    return t;
}

}  // namespace

class CalendarFillTest : public IndexedLibraryTest {
protected:
    void SetUp() override {
        IndexedLibraryTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBCalendarDateGetters::Install(&dates);
        HDBConditionFactory::Install(&conditions);
        day = AddField(FieldType::kDate, true);
        other = AddField(FieldType::kString, true);
    }
    void TearDown() override {
        HDBConditionFactory::Install(nullptr);
        HDBCalendarDateGetters::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
        IndexedLibraryTest::TearDown();
    }
    // A calendar view on the key: a field id (long) or a record-info name (text); empty: none.
    int32_t View(const HValue& key, int32_t dateUnit = 0) {
        const int32_t id = CreateView(library, ("calendar " + std::to_string(++views)).c_str());
        HDBView* view = GetViews(Inner())->GetView(id);
        view->SetProperty("Type", Long(2));
        if (key.GetType() == kValueString)
            view->SetDateFIDName(key.AsString());
        else if (!key.IsEmpty())
            view->SetDateFID(key.AsInt());
        if (dateUnit != 0) view->SetDateUnit(dateUnit);
        return id;
    }
    // A record dated on the day, last changed at the local time stamp.
    int32_t Add(const HDate& date, time_t changed, const char* text = "x") {
        SetRequestTime(changed);
        return AddRecord(10, {{day, DateValue(date)}, {other, Text(text)}})->GetProperty("RNumber").AsInt();
    }
    static std::vector<int32_t> Cell(HDBCalendarRecordIDArray& grid, const HDate& date) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < grid.GetRecordCount(date); ++i) ids.push_back(grid.GetRecordID(date, i));
        return ids;
    }
    static std::vector<int32_t> Slot(HDBCalendarListRecordIDArray& list, int32_t month) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < list.GetRecordCount(month); ++i) ids.push_back(list.GetRecordID(month, i));
        return ids;
    }

    HDBValueGetterFactory getters;
    HDBCalendarValueGetters dates;
    HDBSearchConditionFactory conditions;
    int32_t day = 0;
    int32_t other = 0;
    int32_t views = 0;
};

// Each day of the grid gets a record changed at its first and at its last second, and one
// dated on it; the day before the grid and the day after it get one each, which no cell shows.
class CalendarFillZoneTest : public CalendarFillTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CalendarFillZoneTest, RecordsOfEveryDayLandInTheirCell) {
    ScopedZone zone(GetParam());
    // The spring and autumn changes of the zones, and a month without one.
    for (int32_t month : {3, 10, 11, 6}) {
        SCOPED_TRACE(month);
        library = Number(MakeLibrary(("m" + std::to_string(month)).c_str()));
        GetOrCreateAccess(Inner())->SetProperty("All", Long(15));
        day = AddField(FieldType::kDate, true);
        other = AddField(FieldType::kString, true);
        HDBCalendarRecordIDArray shape(OnDay(2026, month, 1));
        HDate before = shape.GetStartDate();
        before.SubtractDay();
        Add(before, LocalTime(before, 23, 59, 59));
        std::vector<std::vector<int32_t>> expected;
        HDate d = shape.GetStartDate();
        for (int32_t n = 0; n < shape.GetCellCount(); ++n, d.AddDay()) {
            const int32_t first = Add(d, LocalTime(d, 0, 0, 0));
            const int32_t last = Add(d, LocalTime(d, 23, 59, 59));
            expected.push_back({first, last});
        }
        Add(d, LocalTime(d, 0, 0, 0));  // the Sunday after the grid
        const int32_t byChange = View(Text("MTime"));
        const int32_t byDate = View(Long(day));
        HDBCalendarRecordIDArray* changed = HDBCalendarRecordIDArrayFactory::Create(library, 0, byChange, OnDay(2026, month, 20));
        HDBCalendarRecordIDArray* dated = HDBCalendarRecordIDArrayFactory::Create(library, 0, byDate, OnDay(2026, month, 20));
        d = shape.GetStartDate();
        for (int32_t n = 0; n < shape.GetCellCount(); ++n, d.AddDay()) {
            EXPECT_EQ(Cell(*changed, d), expected[static_cast<size_t>(n)]) << Iso(d);
            EXPECT_EQ(Cell(*dated, d), expected[static_cast<size_t>(n)]) << Iso(d);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, CalendarFillZoneTest,
                         ::testing::Values("UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"));

TEST_F(CalendarFillTest, ListCalendarsAcrossAYearEndAndOfTheViewsLength) {
    const int32_t nov = Add(OnDay(2025, 11, 30), kModelNow);
    const int32_t jan = Add(OnDay(2026, 1, 2), kModelNow);
    const int32_t feb = Add(OnDay(2026, 2, 1), kModelNow);
    const int32_t nextNov = Add(OnDay(2026, 11, 1), kModelNow);
    const int32_t view = View(Long(day), 14);

    HDBCalendarListRecordIDArray* three = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2025, 11, 5), 3);
    EXPECT_EQ(three->GetMonthCount(), 3);
    EXPECT_EQ(Slot(*three, 0), std::vector<int32_t>{nov});
    EXPECT_EQ(Slot(*three, 1), std::vector<int32_t>{});
    EXPECT_EQ(Slot(*three, 2), std::vector<int32_t>{jan});

    // 0 months: the view's "DateUnit" (14), so next November has a slot of its own.
    HDBCalendarListRecordIDArray* year = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2025, 11, 5), 0);
    EXPECT_EQ(year->GetMonthCount(), 14);
    EXPECT_EQ(Slot(*year, 0), std::vector<int32_t>{nov});
    EXPECT_EQ(Slot(*year, 3), std::vector<int32_t>{feb});
    EXPECT_EQ(Slot(*year, 12), std::vector<int32_t>{nextNov});

    // The template methods: the list refuses a position outside its month (101), the grid answers 0.
    HArgs args;
    args.Add(LongValue(0));
    args.Add(LongValue(1));
    EXPECT_THROW(year->Call("GetRecordID", args), HInvalidArgumentException);
    HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, view, OnDay(2025, 11, 5));
    HArgs cell;
    cell.Add(DateValue(OnDay(2025, 11, 30)));
    cell.Add(LongValue(1));
    EXPECT_EQ(grid->Call("GetRecordID", cell).AsInt(), 0);
    HArgs first;
    first.Add(DateValue(OnDay(2025, 11, 30)));
    first.Add(LongValue(0));
    EXPECT_EQ(grid->Call("GetRecordID", first).AsInt(), nov);

    // The arrays belong to the request.
    EXPECT_TRUE(RemoveCreatedObject(grid));
    EXPECT_TRUE(RemoveCreatedObject(year));
}

TEST_F(CalendarFillTest, AListWithoutDateFieldReadsTheCreationTime) {
    HObject* inner = Inner();
    GetOrCreateChild(inner, "CreateTimeIndex", HDBIndexMap::kClassTag);
    std::vector<int32_t> ids;
    for (int32_t d : {3, 17}) {
        HRecord* record = AddRecord(10, {});
        HValue ctime;
        ctime.SetTimeStamp(LocalTime(OnDay(2026, 4, d), 12, 0, 0));
        record->SetProperty("CTime", ctime);
        UpdateCreateTimeIndex(inner, record, HValue(), true);
        ids.push_back(record->GetProperty("RNumber").AsInt());
    }
    const int32_t view = View(HValue());
    HDBCalendarListRecordIDArray* list = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 4, 1), 1);
    EXPECT_EQ(Slot(*list, 0), ids);
    // The month grid has no such default: it stays empty.
    HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 4, 1));
    EXPECT_EQ(grid->GetRecordCount(OnDay(2026, 4, 3)), 0);
}

TEST_F(CalendarFillTest, KeysThatLeaveTheArrayEmpty) {
    const HDate date = OnDay(2026, 5, 6);
    Add(date, kModelNow);
    const int32_t unreadable = AddField(FieldType::kDate, true);
    AddRecord(10, {{unreadable, DateValue(date)}});
    SetObjectAccessEntry(Field(unreadable), Inner(), Text("All"), false, false);
    const struct {
        const char* name;
        HValue key;
    } cases[] = {
        {"a field the user may not read", Long(unreadable)},
        {"a text field", Long(other)},
        {"no such field", Long(9999)},
        {"another record-info name", Text("Creater")},
    };
    for (const auto& c : cases) {
        const int32_t view = View(c.key);
        HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, view, date);
        EXPECT_EQ(grid->GetRecordCount(date), 0) << c.name;
        HDBCalendarListRecordIDArray* list = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, date, 1);
        EXPECT_EQ(list->GetRecordCount(0), 0) << c.name;
    }
    // The control: the readable date field shows the record.
    EXPECT_EQ(HDBCalendarRecordIDArrayFactory::Create(library, 0, View(Long(day)), date)->GetRecordCount(date), 1);
}

TEST_F(CalendarFillTest, AQueryPicksTheRecordsAndMissingObjectsAreRefused) {
    const HDate date = OnDay(2026, 7, 8);
    const int32_t first = Add(date, kModelNow, "keep");
    Add(date, kModelNow, "drop");
    const int32_t next = Add(OnDay(2026, 7, 9), kModelNow, "keep");
    const int32_t last = Add(date, kModelNow, "keep");
    const int32_t view = View(Long(day));
    // "EQ" is answered from the text field's index, "CO" by matching record by record.
    for (const char* expr : {"EQ", "CO"}) {
        const int32_t query = Number(Query(other, "keep", expr));
        HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, query, view, date);
        EXPECT_EQ(Cell(*grid, date), (std::vector<int32_t>{first, last})) << expr;
        EXPECT_EQ(Cell(*grid, OnDay(2026, 7, 9)), std::vector<int32_t>{next}) << expr;
    }

    const int32_t missing = ToInt(HErrorCode::kObjectMissing);
    EXPECT_EQ(RaisedCode([&] { HDBCalendarRecordIDArrayFactory::Create(library, 0, 9999, date); }), missing);
    EXPECT_EQ(RaisedCode([&] { HDBCalendarListRecordIDArrayFactory::Create(library, 0, 9999, date, 0); }), missing);
    EXPECT_EQ(RaisedCode([&] { HDBCalendarRecordIDArrayFactory::Create(library, 9999, view, date); }), missing);
    // Without the getters installed, a calendar is refused rather than shown empty.
    HDBCalendarDateGetters::Install(nullptr);
    EXPECT_EQ(RaisedCode([&] { HDBCalendarRecordIDArrayFactory::Create(library, 0, view, date); }),
              ToInt(HErrorCode::kNotWired));
}

// Counts the readers opened and the records read, and checks, as each reader after the first
// begins, that the records read before have left memory.
class PageCountingDates : public HDBCalendarDateGetters {
public:
    PageCountingDates(HDBCalendarDateGetters& real, int32_t library) : m_real(real), m_library(library) {}
    std::unique_ptr<Reader> OpenReader(const char* key, HDBField* field) override {
        ++pages;
        stillLoaded += LoadedOf(m_seen);
        return std::make_unique<Counting>(*this, m_real.OpenReader(key, field));
    }
    // How many of the objects are in memory now.
    int32_t LoadedOf(const std::vector<uint32_t>& ids) const {
        HDatabase* store = AsPersist(GetDatabaseInner(m_library, true))->GetDatabase();
        int32_t count = 0;
        for (uint32_t id : ids)
            if (store->FindLoaded(id) != nullptr) ++count;
        return count;
    }
    const std::vector<uint32_t>& Seen() const { return m_seen; }
    int32_t pages = 0;
    int32_t stillLoaded = 0;

private:
    class Counting : public Reader {
    public:
        Counting(PageCountingDates& owner, std::unique_ptr<Reader> real) : m_owner(owner), m_real(std::move(real)) {}
        HValue GetValue(HObject* record) override {
            m_owner.m_seen.push_back(AsPersist(record)->GetID());
            return m_real->GetValue(record);
        }

    private:
        PageCountingDates& m_owner;
        std::unique_ptr<Reader> m_real;
    };
    HDBCalendarDateGetters& m_real;
    int32_t m_library;
    std::vector<uint32_t> m_seen;
};

// A month of 2500 records between a few hundred of the days before and after: the fill reads
// the records from the first day of the month up to the first one after it, and none of the
// days before; no record it read stays in memory, so a large month costs no more memory than a
// small one.
TEST_F(CalendarFillTest, AMonthReadsItsOwnRecordsOnlyAndKeepsNoneInMemory) {
    // Seven days of the month, so that the walk passes long runs of equal dates.
    std::vector<std::vector<int32_t>> expected(7);
    std::vector<int32_t> around;
    for (int32_t i = 0; i < 300; ++i) around.push_back(Add(OnDay(2026, 8, 1 + i % 31), kModelNow));
    for (int32_t i = 0; i < 2500; ++i) {
        const int32_t d = 1 + (i * 7919) % 7;  // days out of order, so that the index sorts them
        expected[static_cast<size_t>(d - 1)].push_back(Add(OnDay(2026, 9, d * 4), kModelNow));
    }
    for (int32_t i = 0; i < 300; ++i) around.push_back(Add(OnDay(2026, 10, 1 + i % 31), kModelNow));
    ASSERT_EQ(FlushDatabase(library), 1);
    const int32_t view = View(Long(day));
    ReleaseDatabase(library);
    PageCountingDates counting(dates, library);
    HDBCalendarDateGetters::Install(&counting);
    HDBCalendarListRecordIDArray* list = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 9, 1), 1);
    std::vector<int32_t> all;
    for (const auto& ids : expected) all.insert(all.end(), ids.begin(), ids.end());
    EXPECT_EQ(Slot(*list, 0), all);
    EXPECT_EQ(counting.stillLoaded, 0);
    // The month's records and the first record of October that ends the walk.
    EXPECT_EQ(counting.Seen().size(), all.size() + 1);
    EXPECT_EQ(counting.LoadedOf(counting.Seen()), 0) << "records read by the fill stayed in memory";
    std::vector<uint32_t> aroundIds;
    for (int32_t number : around) aroundIds.push_back(AsPersist(GetRecord(Inner(), number))->GetID());
    ReleaseDatabase(library);
    HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 9, 1));
    // The grid of September starts on Sunday August 30th and ends on Saturday October 3rd.
    EXPECT_EQ(grid->GetRecordCount(OnDay(2026, 9, 4)), static_cast<int32_t>(expected[0].size()));
    EXPECT_EQ(counting.LoadedOf(aroundIds), 0) << "records of the days around the month stayed in memory";
    EXPECT_EQ(getters.GetCount(), 0u) << "every reader's getter was handed back";
}

// The real readers with their values hidden as index keys: the fill then reads every record.
class RecordReadingDates : public HDBCalendarDateGetters {
public:
    explicit RecordReadingDates(HDBCalendarDateGetters& real) : m_real(real) {}
    std::unique_ptr<Reader> OpenReader(const char* key, HDBField* field) override {
        return std::make_unique<Plain>(m_real.OpenReader(key, field));
    }

private:
    class Plain : public Reader {
    public:
        explicit Plain(std::unique_ptr<Reader> real) : m_real(std::move(real)) {}
        HValue GetValue(HObject* record) override { return m_real->GetValue(record); }

    private:
        std::unique_ptr<Reader> m_real;
    };
    HDBCalendarDateGetters& m_real;
};

// Filled from the index keys, both calendars file what the walk that reads every record files,
// in the same order: by a date field and by the creation time, with runs of records on one day,
// the days around the month, more records than the fill reads at once, records changed in
// memory since the last commit (their new day and number), and records gone from the store
// whose index entries are left (one of them the first after the grid). None of the month's other
// records is left in memory.
TEST_F(CalendarFillTest, IndexKeysFileWhatTheRecordsHold) {
    HObject* inner = Inner();
    GetOrCreateChild(inner, "CreateTimeIndex", HDBIndexMap::kClassTag);
    std::vector<int32_t> numbers;
    std::vector<HDate> days;
    for (int32_t i = 0; i < 4200; ++i) {
        // From the last days of February into April, most of them on a few days.
        const HDate date = i % 3 == 0 ? OnDay(2026, 3, 1 + i % 5) : OnDay(2026, 2 + (i * 7) % 3, 1 + (i * 13) % 28);
        HRecord* record = AddRecord(10, {{day, DateValue(date)}});
        HValue ctime;
        ctime.SetTimeStamp(LocalTime(date, (i * 5) % 24, 0, 0));
        record->SetProperty("CTime", ctime);
        UpdateCreateTimeIndex(Inner(), record, HValue(), true);
        numbers.push_back(record->GetProperty("RNumber").AsInt());
        days.push_back(date);
    }
    const int32_t byDate = View(Long(day)), byCreation = View(Text("CTime"));
    ASSERT_EQ(FlushDatabase(library), 1);
    std::vector<uint32_t> ids;
    for (int32_t number : numbers) ids.push_back(AsPersist(GetRecord(Inner(), number))->GetID());
    ReleaseDatabase(library);
    // Two records move to other days of March in memory, one of them renumbered too.
    const std::vector<size_t> moved = {3, 10};
    for (size_t at : moved) {
        HRecord* record = AsRecord(GetRecord(Inner(), numbers[at]));
        const HValue former = record->GetValue(day);
        record->SetValue(day, DateValue(OnDay(2026, 3, 30)));
        UpdateFieldIndex(Inner(), Field(day), record, former, false);
    }
    AsRecord(GetRecord(Inner(), numbers[moved[1]]))->SetProperty("RNumber", Long(99999));
    // The first record after the grid by date (of equal days the first made), and one inside it.
    const HDate gridEnd = HDBCalendarRecordIDArray(OnDay(2026, 3, 1)).GetEndDate();
    size_t firstAfter = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        const bool after = days[i].Compare(gridEnd) > 0;
        if (after && (days[firstAfter].Compare(gridEnd) <= 0 || days[i].Compare(days[firstAfter]) < 0)) firstAfter = i;
    }
    for (size_t gone : {firstAfter, size_t{6}}) ASSERT_EQ(AsPersist(GetRecord(Inner(), numbers[gone]))->Delete(), 1);
    RecordReadingDates reading(dates);
    for (const int32_t view : {byDate, byCreation}) {
        SCOPED_TRACE(view);
        HDBCalendarDateGetters::Install(&dates);
        HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 3, 1));
        HDBCalendarListRecordIDArray* list =
            HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 2, 1), 3);
        HDatabase* store = AsPersist(GetDatabaseInner(library, true))->GetDatabase();
        for (size_t i = 0; i < ids.size(); ++i)
            if (i != moved[0] && i != moved[1]) {
                EXPECT_EQ(store->FindLoaded(ids[i]), nullptr) << "record " << numbers[i];
            }
        HDBCalendarDateGetters::Install(&reading);
        HDBCalendarRecordIDArray* readGrid =
            HDBCalendarRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 3, 1));
        HDBCalendarListRecordIDArray* readList =
            HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, OnDay(2026, 2, 1), 3);
        int32_t filed = 0;
        HDate d = grid->GetStartDate();
        for (int32_t n = 0; n < grid->GetCellCount(); ++n, d.AddDay()) {
            EXPECT_EQ(Cell(*grid, d), Cell(*readGrid, d)) << Iso(d);
            filed += grid->GetRecordCount(d);
        }
        EXPECT_GT(filed, 400);
        int32_t listed = 0;
        for (int32_t month = 0; month < 3; ++month) {
            EXPECT_EQ(Slot(*list, month), Slot(*readList, month)) << month;
            listed += list->GetRecordCount(month);
        }
        EXPECT_EQ(listed, 4200 - 2);
    }
    // The date field's grid shows the moved records on their new day, the renumbered one by its
    // new number.
    HDBCalendarDateGetters::Install(&dates);
    HDBCalendarRecordIDArray* grid = HDBCalendarRecordIDArrayFactory::Create(library, 0, byDate, OnDay(2026, 3, 1));
    const std::vector<int32_t> onThirtieth = Cell(*grid, OnDay(2026, 3, 30));
    EXPECT_NE(std::find(onThirtieth.begin(), onThirtieth.end(), numbers[moved[0]]), onThirtieth.end());
    EXPECT_NE(std::find(onThirtieth.begin(), onThirtieth.end(), 99999), onThirtieth.end());
}

// The month count comes from the call or, for 0, from the view's "DateUnit" as stored: a count
// below 1 or past December 32767 is refused (101) before a record is read or a slot is made, so a
// stored "DateUnit" of 2000000000 costs nothing.
TEST_F(CalendarFillTest, AListCountOutOfRangeIsRefusedBeforeAnythingIsRead) {
    const HDate date = OnDay(2026, 7, 8);
    const int32_t record = Add(date, kModelNow);
    PageCountingDates counting(dates, library);
    HDBCalendarDateGetters::Install(&counting);
    const int32_t refused = ToInt(HErrorCode::kInvalidArgument);
    const struct {
        int32_t dateUnit;  // 0: none stored
        int32_t months;
        int32_t code;
    } cases[] = {{2000000000, 0, refused}, {-3, 0, refused}, {0, 0, refused},       {12, -1, refused},
                 {12, INT32_MIN, refused}, {12, 2000000000, refused}, {12, 0, 0}, {0, 2, 0}};
    for (const auto& c : cases) {
        const int32_t view = View(Long(day), c.dateUnit);
        const int32_t pagesBefore = counting.pages;
        HDBCalendarListRecordIDArray* list = nullptr;
        EXPECT_EQ(RaisedCode([&] { list = HDBCalendarListRecordIDArrayFactory::Create(library, 0, view, date, c.months); }),
                  c.code)
            << c.dateUnit << " " << c.months;
        if (c.code != 0) {
            EXPECT_EQ(counting.pages, pagesBefore) << "read before the count was checked";
            continue;
        }
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetMonthCount(), c.months != 0 ? c.months : c.dateUnit);
        EXPECT_EQ(Slot(*list, 0), std::vector<int32_t>{record});
    }
}
