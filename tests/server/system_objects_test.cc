// The system object's template names, its calendar objects and the content-type object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/content_types.h"
#include "server/server.h"
#include "server/system.h"
#include "server/template_engine.h"
#include "tests/server/test_env.h"
#include "tests/support/raised_code.h"
#include "tktools/args.h"

namespace {

HValue Text(const char* s) {
    HValue v;
    v.SetString(s);
    return v;
}

HValue Long(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

// The parts are narrowed to 16 and 8 bits to fit HDate, so the arguments must be real calendar
// numbers.
HValue DateValue(int y, int m, int d) {
    HValue v;
    v.SetDate(HDate{static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)});
    return v;
}

// Pads with zeros to a fixed width, so that dates compare as plain text in the expectations below.
std::string DateText(const HDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Every date the object yields, iterated as templates do.
std::vector<std::string> Walk(HObject& object) {
    std::vector<std::string> out;
    HVector* vector = AsVector(&object);
    HVectorIterator* it = vector->GetIterator();
    // The counter ends the loop after 1000 dates, so an iterator that does not come to an end
    // fails a comparison instead of hanging the test.
    for (int guard = 0; it->HasMore() && guard < 1000; ++guard) out.push_back(DateText(it->Next().AsDate()));
    return out;
}

// The argument list is static and so outlives the call, but each call empties and refills it. As
// the result is a reference too, read or copy it before calling again.
const HValue& CallOn(HObject& object, const char* name, std::initializer_list<HValue> args) {
    static HArgs list;
    list.RemoveAll();
    for (const HValue& v : args) list.Add(v);
    return object.Call(name, list);
}

// Works on the general HSystem, without stores or an application. The server is declared first and
// so destroyed last, which keeps it alive as long as the system attached to it.
class SystemObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Output is buffered so that a test can read back what a method wrote to the page, as
        // FileLink does.
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
        // 2024-05-15 12:00 in the test's time zone.
        HDateTime noon{};
        // A fixed request time makes the calendar results the same on any day the test runs.
        noon.Set(2024, 5, 15, 12, 0, 0, 0);
        system.SetRequestTime(noon.ToTime());
        system.Attach(server);
    }
    HServer server;
    HSystem system;
};

// Every name of the system object's tables, in any letter case; the settable properties take
// their text as a number.
TEST_F(SystemObjectTest, PropertiesAndChildren) {
    // "Server" answers with this name, as the first row below expects.
    server.SetProgramFileName("db");
    struct Case {
        const char* name;
        const char* text;  // as text; null for the empty value
    } cases[] = {
        {"Server", "db"},   {"IsPost", "0"},   {"Error", "0"},   {"ErrorLine", "-1"}, {"version", "8.1"},
        {"BUILD", "2"},     {"Release", "1"},  {"Other", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const HValue& value = system.GetProperty(c.name);
        if (c.text == nullptr) {
            EXPECT_TRUE(value.IsEmpty()) << c.name;
        }
        else EXPECT_STREQ(value.AsString(), c.text) << c.name;
    }
    // Built from the system's own request time, so the comparison does not depend on the time
    // zone.
    HValue stamp;
    stamp.SetTimeStamp(system.GetRequestTime());
    EXPECT_TRUE(system.GetProperty("TimeStamp") == stamp);
    // Noon was set as local time and is read back as local time, so the hour is 12 in any zone.
    EXPECT_EQ(system.GetProperty("DateTime").AsDateTime().time.hour, 12);

    // Given as text and read back as a number further down.
    system.SetProperty("error", "123");
    system.SetProperty("Holiday", Long(0));
    system.SetProperty("CSV", "1");
    // Setting an unknown name is ignored and raises nothing.
    system.SetProperty("Unknown", "7");
    EXPECT_EQ(system.GetProperty("Error").AsInt(), 123);
    EXPECT_EQ(system.GetHoliday(), 0);
    // The flag is read through a free function and not through the system object, so it is set
    // back to 0 right after; otherwise later tests could still find it on.
    EXPECT_TRUE(IsCsvOutput());
    system.SetProperty("csv", "0");
    EXPECT_FALSE(IsCsvOutput());

    for (const char* name : {"Cookie", "ENV", "Week", "month", "Year", "Perf"})
        EXPECT_NE(system.GetObject(name), nullptr) << name;
    EXPECT_EQ(system.GetObject("Session"), nullptr) << "no session at this level";
    EXPECT_EQ(system.GetObject("Command"), nullptr) << "named objects come from the wiring";
    // A null name is answered with null, like an unknown one.
    EXPECT_EQ(system.GetObject(nullptr), nullptr);
}

// The week runs for seven days from the given date, whatever weekday that is; here it starts on a
// Wednesday.
TEST_F(SystemObjectTest, WeekAndMonthRows) {
    HObject& week = *system.GetObject("Week");
    EXPECT_EQ(Walk(week), (std::vector<std::string>{"2024-05-15", "2024-05-16", "2024-05-17", "2024-05-18",
                                                    "2024-05-19", "2024-05-20", "2024-05-21"}));
    // GetAt does not give the dates that the iterator walks. It gives the weekday names in
    // Shift_JIS, from Sunday at 0 to Saturday at 6, and an empty value beyond that.
    EXPECT_STREQ(AsVector(&week)->GetAt(0).AsString(), "\x93\xFA");  // 日
    EXPECT_STREQ(AsVector(&week)->GetAt(6).AsString(), "\x93\x79");  // 土
    EXPECT_TRUE(AsVector(&week)->GetAt(7).IsEmpty());

    // The request argument "Date" comes before the request date once "Date" is unset.
    server.GetRequest().GetArgs().Add("Date").GetValue().Parse("da.2024.12.30", 13);
    // This system gets no request time of its own, so the date can only come from the request
    // argument.
    HSystem other;
    other.Attach(server);
    EXPECT_EQ(Walk(*other.GetObject("Week")).front(), "2024-12-30");
    // Asking for the iterator again starts the walk from the beginning. Six days after December
    // 30th the week has crossed into the next year.
    EXPECT_EQ(Walk(*other.GetObject("Week")).back(), "2025-01-05");

    // The walk gives one date for each week row, its first day, which may lie in the month before.
    // weekStart counts from Sunday as 0. January 2022 begins on a Saturday: with weeks from
    // Sunday, 6 leading days + 31 = 37 days need 6 rows, starting 2021-12-26; with weeks from
    // Saturday nothing leads and 31 days fit into 5.
    struct Case {
        int y, m, weekStart;
        size_t rows;
        const char* first;
    } months[] = {
        {2015, 2, 0, 4, "2015-02-01"},  // 28 days from a Sunday
        {2022, 1, 0, 6, "2021-12-26"},  // 31 days from a Saturday
        {2022, 1, 6, 5, "2022-01-01"},  // the same month with weeks from Saturday
        {2024, 5, 1, 5, "2024-04-29"},  // weeks from Monday; May 1st is a Wednesday
        // Outside 1970-2037 as inside (python3's calendar).
        {1969, 12, 0, 5, "1969-11-30"},
        {1969, 6, 6, 5, "1969-05-31"},
        {2100, 2, 1, 4, "2100-02-01"},
        {2100, 8, 0, 5, "2100-08-01"},
    };
    for (const Case& c : months) {
        // Not attached to a server: the date is set explicitly, so no request is needed to find
        // one.
        HSystem s;
        HObject& month = *s.GetObject("Month");
        // The day is 20 in each case and has no influence; only the month of the date counts.
        month.SetProperty("Date", DateValue(c.y, c.m, 20));
        month.SetProperty("Day", Long(c.weekStart));
        auto rows = Walk(month);
        EXPECT_EQ(rows.size(), c.rows) << c.y << "-" << c.m;
        EXPECT_EQ(rows.front(), c.first) << c.y << "-" << c.m;
    }
}

// Without settings the object yields the first day of twelve months, beginning with the month of
// the request date, May 2024 here.
TEST_F(SystemObjectTest, YearSteps) {
    HObject& year = *system.GetObject("Year");
    auto months = Walk(year);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), "2024-05-01");
    EXPECT_EQ(months.back(), "2025-04-01");

    HSystem a;
    a.Attach(server);
    a.SetRequestTime(system.GetRequestTime());
    HObject& top = *a.GetObject("Year");
    // "Top" moves the start back to January of the year.
    top.SetProperty("Top", Long(1));
    top.SetProperty("Months", Long(500));
    // 500 months are asked for, but the count is capped at 100.
    EXPECT_EQ(AsVector(&top)->GetCount(), 100);
    EXPECT_EQ(Walk(top).front(), "2024-01-01");

    HSystem b;
    HObject& days = *b.GetObject("Year");
    days.SetProperty("Date", DateValue(2024, 2, 15));
    // In steps of a day, one month covers the whole month of the date: the 15th goes back to the
    // 1st, and the leap year gives 29 dates.
    days.SetProperty("Step", Text("day"));
    days.SetProperty("Months", Long(1));
    auto all = Walk(days);
    EXPECT_EQ(all.size(), 29u);
    EXPECT_EQ(all.front(), "2024-02-01");
    EXPECT_EQ(all.back(), "2024-02-29");

    HSystem c;
    HObject& until = *c.GetObject("Year");
    until.SetProperty("Date", DateValue(2024, 3, 10));
    // With an end date the walk begins on the date itself instead of the first of its month, then
    // goes on with the first of each month. The end date is included.
    until.SetProperty("EndDate", DateValue(2024, 6, 1));
    EXPECT_EQ(Walk(until), (std::vector<std::string>{"2024-03-10", "2024-04-01", "2024-05-01", "2024-06-01"}));
    // An end before the start gives no dates at all, not even the start.
    until.SetProperty("EndDate", DateValue(2024, 3, 1));
    EXPECT_TRUE(Walk(until).empty());
}

TEST_F(SystemObjectTest, Methods) {
    // Hours on both sides of each change: the colour switches at 6, 12 and 18, and the hours from
    // 18 on share the colour of the early morning.
    struct Case {
        int32_t hour;
        const char* colour;
    } colours[] = {{5, "#ccccff"}, {6, "#ffffcc"}, {11, "#ffffcc"}, {12, "#ffcc99"}, {17, "#ffcc99"}, {18, "#ccccff"}};
    for (const Case& c : colours) EXPECT_STREQ(CallOn(system, "TimeColor", {Long(c.hour)}).AsString(), c.colour);
    // Zero, a negative number and a missing argument all give 2.
    struct Span {
        int32_t minutes, result;
    } spans[] = {{0, 2}, {-5, 2}, {7, 8}, {61, 0}};
    for (const Span& s : spans) EXPECT_EQ(CallOn(system, "TimeSpan", {Long(s.minutes)}).AsInt(), s.result);
    EXPECT_EQ(CallOn(system, "TimeSpan", {}).AsInt(), 2);

    // Without arguments the method gives back the request time unchanged.
    HDateTime adjusted = CallOn(system, "DateTimeAdjust", {}).AsDateTime();
    EXPECT_EQ(adjusted.date.day, 15);
    EXPECT_EQ(adjusted.time.hour, 12);

    CallOn(system, "Redirect", {Text("https://x.example/")});
    // The call only notes the target at the server, where the test can read it.
    EXPECT_EQ(server.GetRedirectTarget(), "https://x.example/");
    // At this level there are no stores to search or create in, so both methods answer with the
    // empty value, just like an unknown method name.
    EXPECT_TRUE(CallOn(system, "GetObject", {Long(1)}).IsEmpty());
    EXPECT_TRUE(CallOn(system, "CreateObject", {Text("Object"), Text("DB")}).IsEmpty());
    EXPECT_TRUE(CallOn(system, "NoSuchMethod", {}).IsEmpty());
    // Template variables live in the interpreter: without one installed the call is a wiring
    // fault, not an empty answer.
    ASSERT_EQ(GetTemplateEngine(), nullptr);
    // With no engine installed these two calls must raise, unlike the unknown method above, which
    // is quietly empty.
    EXPECT_EQ(RaisedCode([&] { CallOn(system, "GetParameter", {Text("a")}); }), ToInt(HErrorCode::kNotWired));
    EXPECT_EQ(RaisedCode([&] { CallOn(system, "SetParameter", {Text("a"), Long(1)}); }), ToInt(HErrorCode::kNotWired));
}

// A file object as records hold them.
class FileObject : public HObject {
public:
    // Holds its values as members because GetProperty returns references to them; the object must
    // therefore outlive any value read from it.
    FileObject(const char* name, const char* type, const char* subType) {
        m_name.SetString(name);
        m_type.SetString(type);
        m_subType.SetString(subType);
    }
    // A fixed id, which appears as "id=42" in the links expected below.
    uint32_t GetID() override { return 42; }
    const HValue& GetProperty(const char* name) override {
        std::string n = name;
        return n == "FileName" ? m_name : n == "Type" ? m_type : n == "SubType" ? m_subType : HValue::Empty();
    }
    HValue m_name, m_type, m_subType;
};

TEST_F(SystemObjectTest, FileLink) {
    // The program's file name begins each link the method writes.
    server.SetProgramFileName("db");
    // image asks for the picture itself instead of a link, and of the rows that ask, the gif gets
    // it while the png still becomes a link. noType drops the type in brackets after the link.
    // page is what is written to the output, result what the call returns. An empty type, or
    // application/octet-stream, is replaced by the one that belongs to the file name's extension:
    // "r.PDF" becomes application/pdf.
    struct Case {
        const char* name;
        const char* type;
        const char* subType;
        int32_t image, noType;
        const char* page;
        const char* result;
    } cases[] = {
        {"a.gif", "image", "gif", 1, 0, "<img src=\"db?page=DBDownload&type=image&subtype=gif&id=42&aid=K&ct=1\">", ""},
        {"a.png", "image", "png", 1, 0,
         "<a href=\"db/a.png?page=DBDownload&type=image&subtype=png&id=42&aid=K&ct=1&filename=a.png\" "
         "target=\"_top\">a.png</a> (image/png)",
         "image/png"},
        {"a.png", "image", "png", 1, 1,
         "<a href=\"db/a.png?page=DBDownload&type=image&subtype=png&id=42&aid=K&ct=1&filename=a.png\" "
         "target=\"_top\">a.png</a>",
         "image/png"},
        {"r.PDF", "", "", 0, 0,
         "<a href=\"db/r.PDF?page=DBDownload&type=application&subtype=pdf&id=42&aid=K&ct=1&filename=r.PDF\" "
         "target=\"_top\">r.PDF</a> (application/pdf)",
         "application/pdf"},
        // Names and types come from the uploading browser: nothing of them may end the
        // attribute or the URL part, and a double-byte character stays whole.
        {"a\"><b>&x=1#\x95\\.txt", "text", "x\" onclick=\"y", 0, 0,
         "<a href=\"db/a%22%3E%3Cb%3E%26x%3D1%23\x95\\.txt?page=DBDownload&type=text&subtype=x%22%20onclick%3D%22y&id=42"
         "&aid=K&ct=1&filename=a%22%3E%3Cb%3E%26x%3D1%23\x95\\.txt\" target=\"_top\">a&quot;&gt;&lt;b&gt;&amp;x=1#\x95\\.txt</a>"
         " (text/x&quot; onclick=&quot;y)",
         "text/x\" onclick=\"y"},
        {"n.txt", "application", "octet-stream", 0, 0,
         "<a href=\"db/n.txt?page=DBDownload&type=text&subtype=plain&id=42&aid=K&ct=1&filename=n.txt\" "
         "target=\"_top\">n.txt</a> (text/plain)",
         "text/plain"},
    };
    HResponse& out = server.GetRequest().GetResponse();
    for (const Case& c : cases) {
        // Clears what the row before has written, since the page text is compared as a whole.
        out.ResetOutput();
        FileObject file(c.name, c.type, c.subType);
        HValue pointer;
        pointer.SetPointer(&file);
        const HValue& result = CallOn(system, "FileLink", {pointer, Text("DB"), Long(c.image), Long(c.noType), Text("K")});
        // The returned type is the plain text, without the escaping that the page needs; the row
        // with the quotes shows both forms.
        EXPECT_STREQ(result.AsString(), c.result) << c.name;
        EXPECT_EQ(out.GetPageText(), c.page) << c.name;
    }
    // A first argument that is no object gives the empty value.
    EXPECT_TRUE(CallOn(system, "FileLink", {Text("x")}).IsEmpty());
}

TEST_F(SystemObjectTest, EnvAndPerf) {
    // Markup characters in the environment come out escaped, but the ampersand between the query's
    // parts stays as it is.
    ScopedCgiEnv env({{"QUERY_STRING", "a=<b>&c=\"d\""}, {"HTTP_REFERER", "x>y"}});
    HObject& e = *system.GetObject("Env");
    EXPECT_STREQ(e.GetProperty("QUERY_STRING").AsString(), "a=&lt;b&gt;&c=&quot;d&quot;");
    EXPECT_STREQ(e.GetProperty("HTTP_REFERER").AsString(), "x&gt;y");
    // A variable that is not set reads as an empty text.
    EXPECT_STREQ(e.GetProperty("NO_SUCH_VARIABLE_SET").AsString(), "");
    EXPECT_TRUE(e.GetProperty("IsMSIE").IsEmpty());  // never false, only empty
    server.SetProgramDirectory("/prog/");
    EXPECT_STREQ(e.GetProperty("dir").AsString(), "/prog/");
    EXPECT_STREQ(e.GetProperty("AppDataDir").AsString(), "/prog/tva/");
    {
        // Set only after the "Env" object was fetched, so the object has to read the environment
        // at the time it is asked. The inner scope ends the variable again.
        ScopedCgiEnv msie({{"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"}});
        EXPECT_EQ(e.GetProperty("ismsie").AsInt(), 1);
        EXPECT_EQ(e.GetProperty("IsMSIE6").AsInt(), 1);
        // The version names are exclusive: MSIE 6.0 sets "IsMSIE6" and leaves "IsMSIE7" empty
        // rather than 0.
        EXPECT_TRUE(e.GetProperty("IsMSIE7").IsEmpty());
        EXPECT_STREQ(e.GetProperty("HTTP_USER_AGENT").AsString(), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    }

    HObject& perf = *system.GetObject("Perf");
    CallOn(perf, "Start", {});
    // An exact 0.0 right after "Start": "Elapse" gives the time measured so far and does not read
    // the clock itself. "Update" takes the measurement, which is why the last comparison can also
    // ask for exact equality.
    EXPECT_EQ(CallOn(perf, "Elapse", {}).AsDouble(), 0.0);
    double step = CallOn(perf, "Update", {}).AsDouble();
    EXPECT_EQ(CallOn(perf, "Elapse", {}).AsDouble(), step);
}

// The part after the last dot decides: "archive.tar.gz" counts as "gz". The lookup ignores letter
// case, but "Ext" keeps the name's own spelling. Similar extensions can have different types:
// "mpeg" is audio and "mpg" is video. A name without an extension, or with an unknown one, gets
// application/octet-stream.
TEST(ContentTypeTest, FileNames) {
    struct Case {
        const char* name;
        const char* type;
        const char* ext;
    } cases[] = {
        {"report.PDF", "application/pdf", "PDF"},
        {"song.mpeg", "audio/mpeg", "mpeg"},
        {"clip.mpg", "video/mpeg", "mpg"},
        {"archive.tar.gz", "application/x-gzip", "gz"},
        {"noext", "application/octet-stream", ""},
        {"dot.", "application/octet-stream", ""},
        {"data.xyz", "application/octet-stream", ""},
        {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"w.vrml", "model/vrml", "vrml"},
    };
    for (const Case& c : cases) {
        HMIMEFile mime;
        // Setting the file name is all it takes; type and extension are derived from it.
        mime.SetProperty("FileName", Text(c.name));
        EXPECT_STREQ(mime.GetProperty("Type").AsString(), c.type) << c.name;
        EXPECT_STREQ(mime.GetProperty("Ext").AsString(), c.ext) << c.name;
    }
    HMIMEFile gif;
    gif.SetProperty("filename", "a.GIF");  // the text overload, names in any case
    EXPECT_STREQ(gif.GetProperty("maintype").AsString(), "image");
    // The subtype comes from the type table, so it is in lower case although the name ends in
    // "GIF".
    EXPECT_STREQ(gif.GetProperty("SUBTYPE").AsString(), "gif");
    EXPECT_TRUE(gif.GetProperty("Other").IsEmpty());
    HMIMEFile fresh;
    EXPECT_TRUE(fresh.GetProperty("Type").IsEmpty());
    // An empty file name counts as no name: the type stays empty and does not become
    // application/octet-stream as it does for "noext".
    fresh.SetProperty("FileName", Text(""));
    EXPECT_TRUE(fresh.GetProperty("MainType").IsEmpty());
}

}  // namespace
