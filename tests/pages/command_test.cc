// "Command" as templates reach it: its children and methods by name in the system's order, and
// the value, date and text methods, with python3 as the oracle for arithmetic and calendars.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "server/drafts.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"

namespace {

using pagetest::PageTest;

// Rows keep their table order, so callers can compare names and order in one step. The flags
// narrow by the row's built state: both false lists the whole table, emptyOnly alone lists the
// rows still unfilled, and both true can match nothing.
std::vector<std::string> Names(std::span<const HDBCommand::HRowInfo> rows, bool builtOnly, bool emptyOnly) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        if ((!builtOnly || row.built) && (!emptyOnly || !row.built)) out.push_back(row.name);
    return out;
}

TEST(CommandRows, ChildrenAndMethodsInTheSystemsOrder) {
    // The comparison is of the full ordered list, so adding, renaming or moving a row in the table
    // means editing this list in the same place.
    EXPECT_EQ(Names(HDBCommand::ObjectRows(), false, false),
              (std::vector<std::string>{"CSVFile", "LibraryLog", "Folder", "Database", "Field", "Query", "View",
                                        "Record", "Relation", "Totaling", "Customize", "Mail", "MyLink", "FormView",
                                        "Template", "MailRecord", "RecordCopy", "Feed", "AppLink", "RecordComment",
                                        "RichText", "TKApi", "Common", "String", "Personal", "PellamUserSync",
                                        "PlmPortlet", "FieldFormat"}));
    EXPECT_EQ(Names(HDBCommand::MethodRows(), false, false),
              (std::vector<std::string>{
                  "HideCopyright", "CreateSession", "GetSearchDraft", "SetSearchDraft", "GetLibrarySearchDraft",
                  "Download", "Export", "ConnectOmbrel", "ReConnectOmbrel", "ConnectOmbrelImport", "SetAdministrator",
                  "SetCreater", "LoginMethod", "DenyAnonymous", "DeleteLog", "SetMaintenanceTime",
                  "InitMaintenanceTime", "IsMaintenanceSettingUser", "IsMaintaining", "SetMaintenanceMinute",
                  "CheckLastMaintenanceTime", "SetLibrarySearch", "SetPasswordLimit", "DeleteLibraryLog",
                  "CheckDeleteLibraryLog", "WhiteListAdd", "WhiteListModify", "WhiteListDelete",
                  "ChangeAdminPasswordLimit", "PersonalAdmin", "ChangePassword", "ChangePasswordLimit", "SupportUser",
                  "SupportInfo", "UpdateAccessLevel", "AddCreateAccess", "SetCreateAccess", "DeleteCreateAccess",
                  "GetExportField", "SetExportField", "UpdateExportField", "ExportFieldCount", "GetDraft",
                  "ClearDraft", "AndLogic", "OrLogic", "CalcMulti", "CalcDiv", "CalcMod", "CalcPercent", "IsZero",
                  "GetDate", "GetTime", "GetDateTime", "RegulateDate", "RegulateTime", "GetTermYear", "StrMid",
                  "StrCompare", "Convert", "ValueType", "RestoreDatabase", "FileExist"}));
    // The rows whose page objects the process wiring installs; kNotWired while empty.
    EXPECT_EQ(Names(HDBCommand::ObjectRows(), false, true),
              (std::vector<std::string>{"LibraryLog",
                                        "Mail",
                                        "MailRecord",
                                        "PellamUserSync", "PlmPortlet"}));
    // The method table has no unfilled rows, so a method row added without its implementation
    // fails here.
    EXPECT_EQ(Names(HDBCommand::MethodRows(), false, true), (std::vector<std::string>{}));
}

// The children whose page objects live above this layer are filled by name and emptied again;
// no other row can be replaced that way.
TEST(CommandRows, ChildrenFromAboveAreInstalledByName) {
    // A command object local to the test keeps the installed child, which lives on this stack
    // frame, out of the command the page tests share.
    HDBCommand command;
    HObject child;
    const int32_t notWired = ToInt(HErrorCode::kNotWired);
    EXPECT_EQ(RaisedCode([&] { command.GetObject("Mail"); }), notWired);
    // Installing as "mail" and reading as "MAIL" shows that both the install and the lookup ignore
    // letter case.
    command.InstallChild("mail", &child);
    EXPECT_EQ(command.GetObject("MAIL"), &child);
    // Filling "Mail" must not fill "MailRecord": the name has to match whole, not as a prefix.
    EXPECT_EQ(RaisedCode([&] { command.GetObject("MailRecord"); }), notWired);
    // A null pointer is the way to empty a row: the next lookup raises kNotWired again, just as
    // before the first install.
    command.InstallChild("Mail", nullptr);
    EXPECT_EQ(RaisedCode([&] { command.GetObject("Mail"); }), notWired);
    // "Folder" and "String" are rows that are already built, while the other two names match no
    // row. Both kinds are refused with the same code.
    for (const char* name : {"Folder", "String", "NoSuchChild", ""})
        EXPECT_EQ(RaisedCode([&] { command.InstallChild(name, &child); }), ToInt(HErrorCode::kInvalidArgument)) << name;
    // The refusal has to come before any change to the row, so the built "Folder" must still be in
    // place after the error.
    EXPECT_NE(command.GetObject("Folder"), &child);
}

TEST_F(PageTest, NamesInAnyCaseUnknownNamesAndMissingArguments) {
    // 7 / -2 must give -3, truncated toward zero; a flooring division would give -4. The three
    // spellings of the names must also reach the same children and methods.
    auto r = Run("'$a = $command.calcdiv 7 -2\n"
                 "'$b = $COMMAND.CALCDIV 7 -2\n"
                 "'$c = $Command.NoSuchMethod 1\n"
                 "'$d = $Command.CalcMulti 6\n"
                 "'$e = $Command.StrCompare\n"
                 "'$f = $Command.StrMid $Command.Foo 0\n"
                 "'$g = $Command.ValueType $Command.applink\n"
                 "$a|$b|$c|$d|$e|$f|$g|$Command.Unknown.Name|\n");
    EXPECT_EQ(r.error, 0);
    // A missing argument reads as empty (0); a property of "Command" is the empty value; an
    // unknown child is a missing object.
    EXPECT_EQ(r.page, "-3|-3||0|0||pointer||\n");
}

// Every pair of the interesting longs through the four arithmetic methods, against python3's
// exact integers: a result that a long cannot hold is empty, never a trap or a wrapped number.
TEST_F(PageTest, ArithmeticAgainstPython) {
    // The values sit at the edges of 32 bits. 46341 * 46341 is 2147488281, just above INT_MAX;
    // 65536 * 65536 would wrap to 0; INT_MIN / -1 is 2147483648, which does not fit, though its
    // remainder is 0. Zero as the second value covers division by zero.
    const std::vector<int64_t> values = {0, 1, -1, 2, -2, 3, 7, -7, 100, 65536, -65536, 46341, INT_MAX, INT_MIN};
    std::string text, list;
    for (int64_t a : values)
        for (int64_t b : values) {
            text += "'$r = $Command.CalcMulti " + std::to_string(a) + " " + std::to_string(b) + "\n$r|\n";
            text += "'$r = $Command.CalcDiv " + std::to_string(a) + " " + std::to_string(b) + "\n$r|\n";
            text += "'$r = $Command.CalcMod " + std::to_string(a) + " " + std::to_string(b) + "\n$r|\n";
            text += "'$r = $Command.CalcPercent " + std::to_string(a) + " " + std::to_string(b) + "\n$r|\n";
            text += "'$r = $Command.AndLogic " + std::to_string(a) + " " + std::to_string(b) + "\n$r|\n";
            // This sixth line leaves out the closing bar on purpose: the regrouping below takes a
            // line without one as the end of a pair. A method added to the loop has to go before
            // it, with its bar.
            text += "'$r = $Command.OrLogic " + std::to_string(a) + " " + std::to_string(b) + "\n$r\n";
            // The comma left after the last tuple is legal inside a Python list, so it needs no
            // trimming.
            list += "(" + std::to_string(a) + "," + std::to_string(b) + "),";
        }
    auto r = Run(text);
    ASSERT_EQ(r.error, 0);
    // Python's // floors, so div works on absolute values and puts the sign back: for -7 and 2 it
    // gives -3, not -4, and the remainder is then -7 - 2 * -3 = -1. The percentage goes through a
    // float and is truncated, so 1 and 3 give 33.
    std::string script =
        "import math\n"
        "def fit(v): return str(v) if -2**31 <= v < 2**31 else ''\n"
        "def div(a, b):\n"
        "    q = abs(a) // abs(b)\n"
        "    return q if (a < 0) == (b < 0) else -q\n"
        "for a, b in [" + list + "]:\n"
        "    m = fit(a * b)\n"
        "    d = '' if b == 0 else fit(div(a, b))\n"
        "    r = '' if b == 0 else fit(a - b * div(a, b))\n"
        "    p = '' if b == 0 else fit(math.trunc(a / float(b) * 100))\n"
        "    print(m, d, r, p, fit(a & b), fit(a | b), sep='|')\n";
    // With "-" as its argument python3 reads the program from standard input. The script separates
    // its values with bars, so a whole line arrives as one cell, rows[i][0].
    auto rows = oracle::Rows("-", script);
    std::vector<std::string> got;
    std::string line;
    // Only text closed by a newline becomes a line; this loses nothing because the last template
    // line ends with one.
    for (char c : r.page) {
        if (c == '\n') {
            got.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Each pair wrote six lines ("value\t" lines and a last "value"): regroup them.
    std::vector<std::string> pairs;
    std::string joined;
    for (const std::string& l : got) {
        joined += l;
        // For 7 and -2 the lines "-14|", "-3|", "1|", "-350|", "6|" and "-1" join to
        // "-14|-3|1|-350|6|-1", the same form the script prints.
        if (l.empty() || l.back() != '|') {
            pairs.push_back(joined);
            joined.clear();
        }
    }
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(pairs.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string expected;
        expected = rows[i][0];
        EXPECT_EQ(pairs[i], expected) << "pair " << i;
    }
}

// Several parts would look valid if they were narrowed before the range check: 280, 257 and 287
// cut to a byte become 24, 1 and 31. The methods must therefore judge the full long. 24:00:00
// counts as a time, but 24:00:01 does not.
TEST_F(PageTest, DatesAndTimesAgainstPython) {
    // Each line: year month day hour minute second; python3 tells which parts make a valid date
    // (years 1-9999 by its calendar; our range is wider, so the cases stay inside it) and time.
    const std::vector<std::vector<int64_t>> cases = {
        {2024, 2, 29, 24, 0, 0}, {2023, 2, 29, 24, 0, 1}, {2000, 2, 29, 23, 59, 59}, {1900, 2, 29, 0, 0, 0},
        {2023, 12, 31, 280, 0, 0}, {2023, 257, 1, 25, 0, 0}, {2023, 0, 1, -1, 0, 0}, {2023, 4, 31, 12, 60, 0},
        {70000, 1, 1, 12, 0, 60}, {1, 1, 1, 0, 0, 0}, {9999, 12, 31, 23, 59, 59}, {2023, 1, 287, 7, 300, 7}};
    std::string got, list;
    // Calls the method directly, without a template, and reports only the type name of the result.
    // An invalid combination must come back as "undef" rather than as a date or time with odd
    // parts.
    auto typeOf = [&](const char* method, std::vector<int64_t> parts) {
        HArgs args;
        for (int64_t p : parts) args.Add(LongValue(static_cast<int32_t>(p)));
        return std::string(ValueTypeName(process.command.Call(method, args).GetType()));
    };
    for (const auto& c : cases) {
        got += typeOf("GetDate", {c[0], c[1], c[2]}) + " " + typeOf("GetTime", {c[3], c[4], c[5]}) + " " +
               typeOf("GetDateTime", c) + "\n";
        for (int64_t v : c) list += std::to_string(v) + ",";
        list += "),(";
    }
    // Each case was added as its numbers followed by "),(", so the text lacks its first bracket
    // and has two characters too many at the end. Two cases end up as
    // "(2024,...,0,),(2023,...,1,)", where the inner trailing commas are legal in Python tuples.
    list = "(" + list.substr(0, list.size() - 2);
    std::string script =
        "import datetime\n"
        "def date_ok(y, m, d):\n"
        "    try: datetime.date(y, m, d); return True\n"
        "    except ValueError: return y > 9999 and False\n"
        "def time_ok(h, mi, s): return (0 <= h <= 23 and 0 <= mi <= 59 and 0 <= s <= 59) or (h, mi, s) == (24, 0, 0)\n"
        "for y, m, d, h, mi, s in [" + list + "]:\n"
        "    a, b = date_ok(y, m, d), time_ok(h, mi, s)\n"
        "    print('date' if a else 'undef', 'time' if b else 'undef', 'datetime' if a and b else 'undef')\n";
    auto rows = oracle::Rows("-", script);
    std::string expected;
    for (const auto& row : rows) expected += row[0] + "\n";
    EXPECT_EQ(got, expected);
}

TEST_F(PageTest, ValueHelpers) {
    // The start of "StrMid" counts from 0. A negative start reads as the beginning, so -3 with
    // length 1 gives "a"; a length past the end is cut, so 4 with 99 gives "ef"; a start at the
    // end, or none at all, gives the empty value. "IsZero" takes "0.0" as zero but not the empty
    // text.
    auto r = Run("'$z1 = $Command.IsZero \"\"\n'$z2 = $Command.IsZero \"0.0\"\n'$z3 = $Command.IsZero 1\n"
                 "'$m1 = $Command.StrMid \"abcdef\" 2\n'$m2 = $Command.StrMid \"abcdef\" 2 2\n"
                 "'$m3 = $Command.StrMid \"abcdef\" 6\n'$m4 = $Command.StrMid \"abcdef\" -3 1\n"
                 "'$m5 = $Command.StrMid \"abcdef\"\n'$m6 = $Command.StrMid \"abcdef\" 4 99\n"
                 "'$c1 = $Command.StrCompare \"abc\" \"abd\"\n'$c2 = $Command.StrCompare \"b\" \"b\"\n"
                 "'$p = $Command.CalcPercent 1 3\n"
                 "'$v1 = $Command.ValueType \"x\"\n'$v2 = $Command.ValueType 12\n'$v3 = $Command.ValueType \"1.5\"\n"
                 "'$f1 = $Command.FileExist \"tva\"\n'$f2 = $Command.FileExist \"page.html\"\n"
                 "'$f3 = $Command.FileExist \"nothing\"\n"
                 "$z1|$z2|$z3|$m1|$m2|$m3|$m4|$m5|$m6|$c2|$p|$v1|$v2|$v3|$f1|$f2|$f3|$c1\n");
    EXPECT_EQ(r.error, 0);
    // $c1 is printed last because only its sign is checked: "abc" sorts before "abd", so the value
    // has to begin with a minus, whatever its size.
    const std::string fixed = "|1||cdef|cd||a||ef|0|33|string|long|string||1||-";
    EXPECT_EQ(r.page.substr(0, fixed.size()), fixed) << r.page;
}

TEST_F(PageTest, CreateSessionHandsOutANewKeyEachTime) {
    auto r = Run("'$a = $Command.CreateSession\n'$b = $Command.CreateSession\n$a\n$b\n");
    ASSERT_EQ(r.error, 0);
    auto lf = r.page.find('\n');
    // The page is both keys, each followed by a newline. The length drops the first key, its
    // newline and the final newline: for "AB\nCD\n", lf is 2 and the size 6, which leaves 2
    // characters from position 3.
    std::string a = r.page.substr(0, lf), b = r.page.substr(lf + 1, r.page.size() - lf - 2);
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

// A conversion needs a session of its own: without one it starts nothing and shows the busy page.
TEST_F(PageTest, ConvertWithoutASessionStartsNothing) {
    ::unsetenv("HTTP_COOKIE");
    EXPECT_EQ(Run("'$r = $Command.Convert 0\n").pageName, "DBConvertBusy");
    EXPECT_FALSE(std::filesystem::exists(program + "Convert"));
}

// "RegulateDate" after a split date input, step by step: the date the argument reader composed
// ("d") is kept, emptied or replaced by the request date.
TEST_F(PageTest, RegulateDateStepByStep) {
    // The request time is set before todayText is derived from it, so the expected text and the
    // method work from the same day.
    process.system.SetRequestTime(1700000000);  // 2023-11-14 local
    HValue date, badDate, text = TextValue("x");
    date.SetDate(HDate{2024, 2, 29});
    // The value holds 29 February of a year without one, so that the test can tell a value of date
    // type from a valid date.
    badDate.SetDate(HDate{2023, 2, 29});
    HValue today;
    today.SetDate(process.system.GetRequestDateTime().date);
    std::string todayText = today.AsString();
    struct Case {
        const char* why;
        HValue year, month, day, value;
        std::string after;
    };
    // The order of the checks shows in the last rows: a text with parts in range is emptied, yet
    // the same text with year 10001 becomes today, so the range of the year is judged before the
    // type of the value. A partly filled date is emptied even when "d" holds a valid one.
    const std::vector<Case> cases = {
        {"all parts empty, no value", HValue(), HValue(), HValue(), HValue(), "<none>"},
        {"all parts empty, a date stays", HValue(), HValue(), HValue(), date, date.AsString()},
        {"all parts empty, a text is emptied", HValue(), HValue(), HValue(), text, ""},
        {"year empty, month given", HValue(), LongValue(2), HValue(), date, ""},
        {"day missing", LongValue(2024), LongValue(2), HValue(), date, ""},
        {"all given, a valid date stays", LongValue(2024), LongValue(2), LongValue(29), date, date.AsString()},
        {"all given, an invalid date becomes today", LongValue(2023), LongValue(2), LongValue(29), badDate, todayText},
        {"all given, not a date", LongValue(2023), LongValue(2), LongValue(28), text, ""},
        {"year out of range", LongValue(10001), LongValue(2), LongValue(28), text, todayText},
    };
    for (const Case& c : cases) {
        pagetest::Arguments args;
        if (!c.year.IsEmpty()) args.emplace_back("d.Year", c.year);
        if (!c.month.IsEmpty()) args.emplace_back("d.Month", c.month);
        if (!c.day.IsEmpty()) args.emplace_back("d.Day", c.day);
        if (!c.value.IsEmpty()) args.emplace_back("d", c.value);
        // The method receives the name "d", not its value, and changes the request's argument in
        // place. That is why the result is read back through Arg.
        auto r = Run("'$r = $Command.RegulateDate \"d\"\n", args);
        EXPECT_EQ(r.error, 0) << c.why;
        EXPECT_EQ(Arg("d"), c.after) << c.why;
    }
}

TEST_F(PageTest, RegulateTimeStepByStep) {
    HValue time, badTime, text = TextValue("x");
    time.SetTime(HTime{9, 5, 0, 0});
    badTime.SetTime(HTime{9, 75, 0, 0});
    // Midnight is formatted by the same AsString as the method's result, so the expectation does
    // not depend on the text form of a time.
    const std::string midnight = [] {
        HValue v;
        v.SetTime(HTime{0, 0, 0, 0});
        return std::string(v.AsString());
    }();
    struct Case {
        const char* why;
        HValue hour, minute, second, value;
        const char* flag;
        std::string after;
    };
    // An empty second matters only when the flag asks for it. Hour 25 gives midnight although the
    // value itself is a valid time, so the parts are checked too; a value that is no time is
    // emptied instead.
    const std::vector<Case> cases = {
        {"minute empty", LongValue(9), HValue(), HValue(), time, "", ""},
        {"second asked for and empty", LongValue(9), LongValue(5), HValue(), time, "1", ""},
        {"second not asked for", LongValue(9), LongValue(5), HValue(), time, "", time.AsString()},
        {"hour 25", LongValue(25), LongValue(10), HValue(), time, "", midnight},
        {"invalid time", LongValue(9), LongValue(5), HValue(), badTime, "", midnight},
        {"not a time", LongValue(9), LongValue(5), HValue(), text, "", ""},
    };
    for (const Case& c : cases) {
        pagetest::Arguments args;
        if (!c.hour.IsEmpty()) args.emplace_back("t.Hour", c.hour);
        if (!c.minute.IsEmpty()) args.emplace_back("t.Minute", c.minute);
        if (!c.second.IsEmpty()) args.emplace_back("t.Second", c.second);
        args.emplace_back("t", c.value);
        // The quotes around the flag keep it an argument even when it is empty: the line then ends
        // in "t" "".
        auto r = Run(std::string("'$r = $Command.RegulateTime \"t\" \"") + c.flag + "\"\n", args);
        EXPECT_EQ(r.error, 0) << c.why;
        EXPECT_EQ(Arg("t"), c.after) << c.why;
    }
}

TEST_F(PageTest, TermYearAndFooter) {
    // A fixed request time in 2023 lets the year be compared with a literal, here seven years
    // later.
    process.system.SetRequestTime(1700000000);
    auto r = Run("'$y = $Command.GetTermYear\n$y\n'$h = $Command.HideCopyright\n");
    EXPECT_EQ(r.page, "2030\n");
    // "HideCopyright" writes nothing to the page; its effect shows only in this mark on the
    // script.
    EXPECT_EQ(GetScript().m_footerDone, 1);
}

// "GetLibrarySearchDraft" hands the template the request's draft of a key: its counts and
// found libraries from the draft file; the method's name in any letter case.
TEST_F(PageTest, LibrarySearchDraftOfAKey) {
    MakeMainRoot();
    const std::string key =
        OwnDraftKey(std::to_string(process.system.GetDrafts().GetDraftContext().GetCurrentSlot()) + "-libsearch");
    DraftKey draftKey(process.system.GetDrafts().GetDraftContext(), key.c_str());
    std::string path;
    ASSERT_TRUE(draftKey.GetFilePath(path));
    // The folders have to exist before the draft file can be created in them.
    ASSERT_TRUE(draftKey.EnsureFolders());
    {
        // The inner block ends the file object's life before the template runs, so the draft is
        // not read while its writer is still open.
        HStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), OpenWrite | OpenCreate, nullptr));
        // One number to a line: LibCount 9, Count 4, then the library ids 12 and 7. The ids are
        // listed as they stand, and their number need not agree with either count.
        const std::string bytes = "9\n4\n12\n7\n";
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The doubled backslash that ends the loop's line in the template suppresses its newline, so
    // the ids and the line after the loop share one line: "[12][7]|9|". An unknown property such
    // as Other reads as empty.
    auto r = Run("'set $d = $Command.GetLibrarySearchDraft $k\n"
                 "|$d.LibCount|$d.Count|$d.Other|\n"
                 "'for each $n in $d.dids\n"
                 "[$n]\\\\\n"
                 "'next\n"
                 "'set $e = $Command.getlibrarysearchdraft $k\n"
                 "|$e.LibCount|\n",
                 {{"k", TextValue(key.c_str())}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "|9|4||\n[12][7]|9|\n");
}

}  // namespace
