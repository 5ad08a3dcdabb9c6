// 1,000 records of a library on its store file through the tag viewers of all its columns (a
// String, a Number, a Date, a URL, a File and an Image field), every cell written whole; beside
// it a reference that reads the same values from the same records and builds the same bytes with
// std::string, the attachment test a stat of the same path. The two outputs are compared once
// before timing.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "records/tag_viewers.h"
#include "tests/records/library_world.h"

namespace {

// Renders a library's records as table cells in two ways, through the tag viewers and by direct
// string building, and times both. World creates the fields, records and attachments once, and
// TheWorld shares them between the benchmarks. TagViewerPage and ReferencePage walk the records
// and columns in the same order, so their texts can be compared byte for byte. A change to the
// fields or their values in World has to be followed in ReferencePage, or BM_TagViewers stops with
// an error.
constexpr int32_t kRecords = 1000;

const std::string& Folder() { return ScratchFolder("tag-viewers-bench"); }

HValue Number(double d) {
    HValue v;
    v.SetDouble(d);
    return v;
}
HValue Day(int32_t i) {
    HDate date{};
    // Days stay within 1 to 28, so the date exists in any month. Record 30 gets month 7 and day 3,
    // 2009/7/3.
    date.Set(2009, 1 + i % 12, 1 + i % 28);
    HValue v;
    v.SetDate(date);
    return v;
}

struct World : HLibraryWorld {
    World() : HLibraryWorld(Folder()) {
        HObject* inner = Inner();
        // The order here fixes the meaning of fids: index 4 is the File field and 5 the Image
        // field, and the switch in ReferencePage counts on it.
        for (FieldType type : {FieldType::kString, FieldType::kNumber, FieldType::kDate, FieldType::kURL,
                               FieldType::kFile, FieldType::kImage})
            fids.push_back(static_cast<int32_t>(CreateField(inner, type)->GetID()));
        for (int32_t i = 1; i <= kRecords; ++i) {
            HRecord* r = CreateRecordInDatabase(Inner(), 0);
            const std::string n = std::to_string(i);
            r->SetValue(fids[0], TextValue(("name-" + n).c_str()));
            r->SetValue(fids[1], Number(i * 7));
            r->SetValue(fids[2], Day(i));
            // The & in the address makes the escaping of the URL column do some work in both
            // outputs.
            r->SetValue(fids[3], TextValue(("http://example.com/p?id=" + n + "&x=1").c_str()));
            r->SetValue(fids[4], TextValue(("doc-" + n + ".pdf").c_str()));
            r->SetValue(fids[5], TextValue(("http://img.example/" + n + ".png").c_str()));
            // Every other record has its attachment on disk.
            if (i % 2 == 0) Attach(i, fids[4]);
        }
        FlushDatabase(library);
        // Records are looked up by the numbers 1 to 1,000, which relies on the new library
        // numbering them from 1 in the order they were created.
        for (int32_t i = 1; i <= kRecords; ++i) records.push_back(GetRecord(Inner(), i));
    }

    std::vector<int32_t> fids;
    std::vector<HObject*> records;
};

// Built on the first call, so a run that filters these benchmarks out doesn't pay for it. The
// pointer is never deleted, so the world lasts until the process ends.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

// The page of every record through the tag viewers of "all".
std::string TagViewerPage(World& world) {
    HResponse& page = world.Page();
    // The response is shared by all iterations; without the reset a page would follow the text of
    // the one before.
    page.ResetOutput();
    page.BeginOutputBuffering(true, 0);
    HValue all;
    all.SetString("all");
    auto* viewers = static_cast<HDBRecordTagViewers*>(FillRequestTagViewers(world.Inner(), all, 0, 1));
    const int32_t columns = viewers->GetCount();
    for (HObject* record : world.records)
        for (int32_t c = 0; c < columns; ++c) viewers->GetAt(static_cast<size_t>(c))->WriteCell(record);
    return page.GetPageText();
}

// Appends text to out with four characters replaced by their entities; the rest, apostrophes
// included, passes unchanged. It stops at the terminating zero, and an empty text adds nothing.
void Escape(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            default: out += *p;
        }
    }
}

// The same bytes built directly.
std::string ReferencePage(World& world) {
    std::string out;
    const std::string did = std::to_string(world.library);
    const std::string fileFid = std::to_string(world.fids[4]);
    const std::string imageFid = std::to_string(world.fids[5]);
    for (HObject* object : world.records) {
        HRecord* record = AsRecord(object);
        // Cell ids and attachment paths use the record's number, not its object id.
        const std::string rid = std::to_string(object->GetProperty("RNumber").AsInt());
        for (size_t c = 0; c < world.fids.size(); ++c) {
            const std::string fid = std::to_string(world.fids[c]);
            out += "<td class=\"record-value-" + fid + "\" id=\"record-value-" + fid + "-" + rid + "\">";
            const HValue& value = record->GetValue(world.fids[c]);
            switch (c) {
                case 0: Escape(out, value.AsString()); break;
                // The values are whole, 7 to 7,000, so cutting to an integer loses nothing and no
                // decimal point has to be matched.
                case 1: out += std::to_string(static_cast<int64_t>(value.AsDouble())); break;
                case 2: {
                    const HDate date = value.AsDate();
                    // Month and day are written without leading zeros.
                    out += std::to_string(date.year) + "/" + std::to_string(date.month) + "/" + std::to_string(date.day);
                    break;
                }
                case 3:
                    out += "<a href=\"";
                    Escape(out, value.AsString());
                    out += "\">";
                    // The link's text is escaped as its address is.
                    Escape(out, value.AsString());
                    out += "</a>";
                    break;
                case 4: {
                    const std::string name = value.AsString();
                    // The attachment lies under the library's id, the field's id and the record's
                    // number, the last being the file name itself.
                    const std::string path = Folder() + "tva/file/DB/" + did + "/" + fileFid + "/" + rid;
                    struct stat st {};
                    // A missing attachment leaves the bare name. The break leaves the switch and
                    // not the column loop, so the closing tag is still added.
                    if (::stat(path.c_str(), &st) != 0) {
                        out += name;
                        break;
                    }
                    // The name goes in unescaped, which fits names such as doc-2.pdf that hold no
                    // special character. The extension is what follows the last dot, here pdf.
                    out += "<a href=\"db/" + name + "?page=DBDownload&amp;did=" + did + "&amp;rid=" + rid +
                           "&amp;fid=" + fileFid + "&amp;ct=1&amp;fileext=." + name.substr(name.rfind('.') + 1) +
                           "\">" + name + "</a>";
                    break;
                }
                case 5: {
                    std::string url;
                    // Escaped once and used twice, as the link's target and the image's source.
                    Escape(url, value.AsString());
                    out += "<a href=\"" + url + "\"><img src=\"" + url + "\" border=\"0\" id=\"tv_img" + imageFid + "_" +
                           rid + "\"></a>";
                    break;
                }
            }
            out += "</td>\n";
        }
    }
    return out;
}

void BM_TagViewers(benchmark::State& state) {
    World& world = TheWorld();
    // This first page serves the comparison and gives the byte count per iteration; it is built
    // before the clock starts.
    const std::string page = TagViewerPage(world);
    if (page != ReferencePage(world)) {
        state.SkipWithError("the tag viewers and the reference wrote different bytes");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(TagViewerPage(world).size());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_TagViewers)->Unit(benchmark::kMillisecond);

void BM_StdStringReference(benchmark::State& state) {
    World& world = TheWorld();
    const std::string page = ReferencePage(world);
    // The stat for each File cell is repeated in every iteration, so the reference pays for the
    // attachment test too.
    for (auto _ : state) benchmark::DoNotOptimize(ReferencePage(world).size());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_StdStringReference)->Unit(benchmark::kMillisecond);

}  // namespace
