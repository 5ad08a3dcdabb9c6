// A list page of 1,000 records x 18 columns (the five record-info columns and thirteen fields of
// the plain types) written through the column viewers as a template calls them: per cell the
// class, the id and the value by template method. Beside it, in the same run, a reference that
// builds the same bytes with std::string appends from the stored values (checked equal before
// timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/request_world.h"
#include "bench/scratch_folder.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/views.h"
#include "query/value_getters.h"
#include "records/list_viewers.h"
#include "script/script.h"
#include "tktools/args.h"
#include "tktools/url_coding.h"

namespace {

constexpr int32_t kRecords = 1000;
using T = FieldType;
// Thirteen field columns: every type whose viewer needs no further setting, String twice.
constexpr T kTypes[] = {T::kString, T::kText, T::kNumber,   T::kURL,      T::kBoolean,   T::kRadio,    T::kSelect,
                        T::kUser,   T::kDate, T::kTime,     T::kDateTime, T::kNumbering, T::kString};
// The order matters: WriteReference picks class names and value formats by position in this array,
// and the view gets its columns in the same order.
constexpr const char* kInfo[] = {"RNumber", "CTime", "Creater", "MTime", "Modifier"};
// The cell of a ticked boolean, compared byte for byte with the viewer's output. The alt text is
// spelled in hex escapes so that it does not depend on the encoding of the source.
const std::string kCheck = "<img src=\"/check20.gif\" alt=\"\x83\x60\x83\x46\x83\x62\x83\x4E\" />";

const std::string& Folder() { return ScratchFolder("list-viewers-bench"); }

// A date and time derived from the number alone, so each run stores the same values. The day stays
// within 1 to 28 and is therefore valid in any month. For 1 the result is 2001/2/2 1:01, for 1000
// it is 2000/5/21 16:40.
HValue Stamp(int32_t i) {
    HValue value;
    value.SetDateTime({{static_cast<int16_t>(2000 + i % 20), static_cast<int8_t>(1 + i % 12), static_cast<int8_t>(1 + i % 28)},
                       {static_cast<int8_t>(i % 24), static_cast<int8_t>(i % 60), 0, 0}});
    return value;
}

// One library "Bench" on its store file with a view of all 18 columns and 1,000 records, as one
// request of a logged-in user sees it.
struct World : HBenchRequestWorld {
    World() : HBenchRequestWorld(Folder()) {
        HDBValueGetterFactory::Slot::Install(&getters);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        library = MakeLibrary("Bench");
        // The request carries the library's number as its DID argument, set here before the view
        // is made and filled.
        server.GetRequest().GetArgs().Add("DID").GetValue() = library;
        HObject* inner = GetDatabaseInner(library, false);
        view = GetViewOrDefault(inner, CreateView(library, "All"));
        // Info columns are added by name, field columns below by numeric field id. The sequence,
        // five info columns and then the fields in kTypes order, is the one WriteReference
        // repeats.
        for (const char* info : kInfo) AddViewColumn(inner, *view, TextValue(info));
        for (T type : kTypes) {
            fids.push_back(static_cast<int32_t>(CreateField(inner, type)->GetID()));
            AddViewColumn(inner, *view, LongValue(fids.back()));
        }
        for (int32_t i = 1; i <= kRecords; ++i) {
            HRecord* r = CreateRecordInDatabase(inner, 0);
            // The angle brackets and quotes make the escaping do real work in each text cell;
            // plain letters would leave that cost out of the measurement.
            const std::string text = "Item " + std::to_string(i) + " <b>\"x\"</b>";
            r->SetProperty("CTime", Stamp(i));
            // Seven steps on from the creation stamp, so the two time columns differ and a mix-up
            // between them would show in the comparison.
            r->SetProperty("MTime", Stamp(i + 7));
            r->SetProperty("Creater", "Sato");
            r->SetProperty("Modifier", "Suzuki <Jr>");
            for (size_t c = 0; c < fids.size(); ++c) {
                HValue value;
                switch (kTypes[c]) {
                    case T::kNumber:
                    case T::kNumbering: value.SetLong(i * 37); break;
                    // The ampersand makes the link target need escaping as well as the link text.
                    case T::kURL: value = TextValue(("http://intra.example/p?a=" + std::to_string(i) + "&b=2").c_str()); break;
                    // Alternates 1 for odd records and 0 for even ones, so both forms of the cell
                    // are written.
                    case T::kBoolean: value.SetLong(i % 2); break;
                    case T::kDate: value.SetDate(Stamp(i).AsDate()); break;
                    case T::kTime: value.SetTime(Stamp(i).AsTime()); break;
                    case T::kDateTime: value = Stamp(i); break;
                    // Taken by the String, Text, Radio, Select and User fields, six of the
                    // thirteen columns since String occurs twice.
                    default: value = TextValue(text.c_str()); break;
                }
                r->SetValue(fids[c], value);
            }
            records.push_back(r);
        }
        // The page is collected in the response, where the benchmark reads it back with
        // GetPageText and empties it with DropPage.
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
    }

    HDBValueGetterFactory getters;
    int32_t library = 0;
    HDBView* view = nullptr;
    // Runs parallel to kTypes: fids[c] is the field made for kTypes[c], and both the filling loop
    // and WriteReference rely on that.
    std::vector<int32_t> fids;
    std::vector<HObject*> records;
};

// Built on first use and shared by both benchmarks, which call this ahead of their timed loops. It
// is never deleted, so the record pointers it holds are not torn down at exit.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

HResponse& Page() { return TheWorld().server.GetRequest().GetResponse(); }

// The page through the column viewers, called by name as the template's statements call them.
void WriteThroughViewers(World& w) {
    // Done anew for each page, so the cost of setting up the viewers is part of the timed work.
    HDBViewRecordViewers& columns = FillRequestViewers(*w.view, true, 0);
    HResponse& page = Page();
    HArgs args;
    HValue row;
    for (HObject* record : w.records) {
        row.SetPointer(record);
        // The argument list is reused from row to row. Without emptying it, the second record
        // would be added behind the first instead of taking its place.
        args.RemoveAll();
        args.Add(row);
        page.PutPageText("<tr>\n");
        for (HIterator* it = columns.GetIterator(); it->HasMore();) {
            HObject* column = it->Next();
            page.PutPageText("<td class=\"");
            // Three calls by name per cell, which makes 54,000 for a page of 1,000 records and 18
            // columns.
            column->Call("ViewCSSClass", args);
            page.PutPageText("\" id=\"");
            column->Call("ViewCSSID", args);
            page.PutPageText("\">");
            column->Call("View", args);
            page.PutPageText("</td>\n");
        }
        page.PutPageText("</tr>\n");
    }
}

// The apostrophe flag is off except for the link text of a URL cell, which passes true.
void Escaped(std::string& out, const char* text, bool apostrophe = false) {
    AppendHtmlEscaped(out, text, false, apostrophe);
}

// Writes the opening tag of a cell. Class record-value-number and record 5 give the id
// record-value-number-5.
void Cell(std::string& out, const std::string& cls, int32_t number) {
    out += "<td class=\"";
    out += cls;
    out += "\" id=\"";
    out += cls;
    out += '-';
    out += std::to_string(number);
    out += "\">";
}

// Month and day are not padded, as in 2001/2/2.
void DateText(std::string& out, const HDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%d", d.year, d.month, d.day);
    out += buf;
}
// The hour is not padded but the minute has two digits, as in 1:01; seconds are left out.
void TimeText(std::string& out, const HTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", t.hour, t.minute);
    out += buf;
}

// The same bytes by hand: the class and id texts, and each value as its viewer writes it.
void WriteReference(World& w, std::string& out) {
    // Parallel to kInfo. In the loop below position 0 is the number, 1 and 3 are times, and 2 and
    // 4 are names that need escaping.
    static const char* const kInfoClass[] = {"record-value-number", "record-value-create-time", "record-value-creator",
                                            "record-value-modify-time", "record-value-modifier"};
    std::vector<std::string> classes;
    // Built once per page and not per cell, so the reference spends little on the class names of
    // the field columns.
    for (int32_t fid : w.fids) classes.push_back("record-value-" + std::to_string(fid));
    for (HObject* object : w.records) {
        HRecord* r = AsRecord(object);
        const int32_t number = r->GetProperty("RNumber").AsInt();
        out += "<tr>\n";
        for (int k = 0; k < 5; ++k) {
            Cell(out, kInfoClass[k], number);
            const HValue& value = r->GetProperty(kInfo[k]);
            if (k == 0) {
                out += std::to_string(number);
            } else if (k == 1 || k == 3) {
                const HDateTime dt = value.AsDateTime();
                DateText(out, dt.date);
                out += ' ';
                TimeText(out, dt.time);
            } else {
                Escaped(out, value.AsString());
            }
            out += "</td>\n";
        }
        for (size_t c = 0; c < w.fids.size(); ++c) {
            Cell(out, classes[c], number);
            const HValue& value = r->GetValue(w.fids[c]);
            switch (kTypes[c]) {
                case T::kNumber:
                case T::kNumbering: out += std::to_string(value.AsInt()); break;
                case T::kURL: {
                    const std::string url = value.AsString();
                    out += "<a href=\"";
                    // In the link target just the ampersand is replaced. The void() gives both
                    // arms of the conditional the same type, since push_back returns nothing.
                    for (char ch : url) ch == '&' ? (out += "&amp;", void()) : out.push_back(ch);
                    out += "\">";
                    Escaped(out, url.c_str(), true);
                    out += "</a>";
                    break;
                }
                case T::kBoolean: out += value.IsEmpty() ? std::string("<br>") : kCheck; break;
                case T::kDate: DateText(out, value.AsDate()); break;
                case T::kTime: TimeText(out, value.AsTime()); break;
                case T::kDateTime:
                    DateText(out, value.AsDateTime().date);
                    out += ' ';
                    TimeText(out, value.AsDateTime().time);
                    break;
                default: Escaped(out, value.AsString()); break;
            }
            out += "</td>\n";
        }
        out += "</tr>\n";
    }
}

void BM_ListThroughColumnViewers(benchmark::State& state) {
    World& w = TheWorld();
    // The page is shared and this function may be entered more than once, so text left from an
    // earlier run has to go before the comparison.
    Page().DropPage();
    WriteThroughViewers(w);
    std::string reference;
    WriteReference(w, reference);
    if (Page().GetPageText() != reference) {
        // On a mismatch both texts go to a file one level above the scratch folder, the viewers'
        // first and the reference after a dashed line, so they can be compared by eye.
        std::FILE* f = std::fopen((Folder() + "../list-viewers-mismatch.txt").c_str(), "wb");
        if (f != nullptr) {
            std::fputs(Page().GetPageText().c_str(), f);
            std::fputs("\n----\n", f);
            std::fputs(reference.c_str(), f);
            std::fclose(f);
        }
        state.SkipWithError("the viewers and the reference wrote different bytes");
        return;
    }
    for (auto _ : state) {
        // Without this each iteration would append another page to the buffer. It counts as timed
        // work.
        Page().DropPage();
        WriteThroughViewers(w);
        benchmark::DoNotOptimize(Page().GetPageText().data());
    }
    // Items are cells: 18 is the five of kInfo plus the thirteen of kTypes and has to change with
    // them.
    state.SetItemsProcessed(state.iterations() * kRecords * 18);
    // The reference's size stands for the page's, which the check above has shown to be equal.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reference.size()));
}
BENCHMARK(BM_ListThroughColumnViewers)->Unit(benchmark::kMillisecond);

void BM_ListByStringAppends(benchmark::State& state) {
    World& w = TheWorld();
    std::string out;
    for (auto _ : state) {
        // The string lives outside the loop and clearing it normally keeps its capacity, so later
        // iterations append without growing it again.
        out.clear();
        WriteReference(w, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 18);
    // After the loop the string still holds the last page, so its size is that of one iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_ListByStringAppends)->Unit(benchmark::kMillisecond);

}  // namespace
