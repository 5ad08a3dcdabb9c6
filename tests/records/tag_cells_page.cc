// Writes a page of tag-viewer cells over records with hostile file names and picture addresses,
// once without and once with the lightbox, and beside it the links and pictures a browser must
// find in it, worked out here from the inputs alone.
//
//     tag_cells_page PAGE.html EXPECTED.txt
//
// EXPECTED holds one line per link ("A <href>") and picture ("IMG <src>") in document order, in
// Shift_JIS like the page. Any script the hostile texts could start sets window.__pwned.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/tag_viewers.h"
#include "tests/records/library_world.h"

namespace {

// Creates a library in a temporary folder, stores the texts below in its records, and has the tag
// viewers write a table row for each record into a buffered page. The loop that writes a row also
// appends the links and pictures expected from it, derived from the entry's texts by the helpers
// here and not by the viewers' code, so page and expectations keep one order. Both files are
// written only after the last row.
struct Entry {
    std::string name;  // the File value
    std::string url;   // the Image value
    // Whether a file is attached under both file fields; without one, only the address can add
    // expected lines.
    bool attached;
};

// The texts are raw bytes in the page's charset. The second byte of the character 0x95 0x5C is
// that of an ASCII backslash, so escaping that ignores two-byte characters would break it apart.
const std::vector<Entry> kEntries = {
    {"report.pdf", "http://img.example/a.png?w=1&h=2", true},
    {"a\"b'c.pdf", "javascript:window.__pwned=1", true},
    {"</script><script>window.__pwned=1</script>.jpg", " JaVaScRiPt:window.__pwned=1", true},
    {"\"><img src=x onerror=\"window.__pwned=1\">.png", "pics/\"><script>window.__pwned=1</script>.png", true},
    {"R&D&copy;.gif", "http://img.example/it's.png", true},
    {"\x95\x5c\x8e\xa6 \x82\xa0.jpeg", "data:text/html,<script>window.__pwned=1</script>", true},  // 表示 あ
    {"javascript:window.__pwned=1.pdf", "http://img.example/\x95\x5c.png?q=&amp;", true},
    {"noext", "/rel/&lt;x&gt;.gif", false},
    {"50%#top?.txt", "vbscript:msgbox(1)", true},
    {"x.p f", "mailto:a@example.com", true},
};

// Tests equality with one of the words, not a suffix: the caller passes an extension already cut
// off. The words must be lower case, since only ext is lowered.
bool EndsWithNoCase(const std::string& ext, std::initializer_list<const char*> words) {
    std::string lower;
    for (char c : ext) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* w : words)
        if (lower == w) return true;
    return false;
}

// The text after the last dot; empty when there is no dot or nothing follows it. "x.p f" gives "p
// f" and "50%#top?.txt" gives "txt".
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot + 1 == name.size() ? std::string() : name.substr(dot + 1);
}

// The address as it reads once the page's character references are resolved, so its ampersands are
// bare. The name in the path and the extension in the query are encoded by different rules.
std::string Download(const std::string& name, int32_t library, int32_t rid, int32_t fid) {
    std::string path;
    for (char c : name) {
        // A bare # would cut off the rest of the address as a fragment, and a bare ? would start
        // the query too early. "50%#top?.txt" becomes "50%25%23top_.txt".
        switch (c) {
            case '%': path += "%25"; break;
            case '#': path += "%23"; break;
            case '?':
            case '"': path += '_'; break;
            default: path += c;
        }
    }
    std::string url = "db/" + path + "?page=DBDownload&did=" + std::to_string(library) + "&rid=" +
                      std::to_string(rid) + "&fid=" + std::to_string(fid) + "&ct=1";
    const std::string ext = Extension(name);
    if (!ext.empty()) {
        url += "&fileext=.";
        // Unsigned, so that a byte such as 0x95 prints as two digits; a negative char would widen
        // to eight and be cut short in the buffer. "p f" becomes "p+f".
        for (unsigned char c : ext) {
            char hex[4];
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) url += static_cast<char>(c);
            else if (c == ' ') url += '+';
            else {
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                url += hex;
            }
        }
    }
    return url;
}

// Leading white space is skipped and letter case ignored, so " JaVaScRiPt:" is refused like its
// plain spelling. An address without a colon, the empty one included, counts as relative and
// passes.
bool AllowedScheme(const std::string& url) {
    size_t start = url.find_first_not_of(" \t\r\n\v\f");
    const std::string text = start == std::string::npos ? std::string() : url.substr(start);
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return true;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) scheme += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
    for (const char* known : {"file", "ftp", "http", "https", "mailto"})
        if (scheme == known) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tag_cells_page PAGE.html EXPECTED.txt\n");
        return 2;
    }
    // mkdtemp writes the final name over the X letters, so this must be a writable array.
    char pattern[] = "/tmp/tag-cells-XXXXXX";
    const std::string folder = std::string(mkdtemp(pattern)) + "/";
    int status = 0;
    {
        // The enclosing block destroys the world before the folder it was given is removed.
        HLibraryWorld world(folder);
        HObject* inner = world.Inner();
        // The order in which the fields are created is the column order of "all"; the expected
        // lines below are appended in that same order.
        const int32_t file = static_cast<int32_t>(CreateField(inner, FieldType::kFile)->GetID());
        HDBField* inlineField = CreateField(inner, FieldType::kFile);
        inlineField->SetProperty("Inline", 1);
        const int32_t inlined = static_cast<int32_t>(inlineField->GetID());
        const int32_t image = static_cast<int32_t>(CreateField(inner, FieldType::kImage)->GetID());
        const int32_t count = static_cast<int32_t>(kEntries.size());
        std::vector<HObject*> records;
        // Two full passes, so records[i] and records[i + count] hold the same entry: with ten
        // entries, 0 to 9 form the plain section and 10 to 19 the lightbox section.
        for (int32_t section = 0; section < 2; ++section) {
            for (const Entry& e : kEntries) {
                HRecord* r = CreateRecordInDatabase(world.Inner(), 0);
                HValue name, url;
                name.SetString(e.name.c_str(), static_cast<int32_t>(e.name.size()));
                url.SetString(e.url.c_str(), static_cast<int32_t>(e.url.size()));
                r->SetValue(file, name);
                r->SetValue(inlined, name);
                r->SetValue(image, url);
                const int32_t rid = r->GetProperty("RNumber").AsInt();
                if (e.attached) {
                    world.Attach(rid, file);
                    world.Attach(rid, inlined);
                }
                records.push_back(r);
            }
        }

        HResponse& page = world.Page();
        page.BeginOutputBuffering(true, 0);
        // The script stubs let the lightbox code run without its library: each handler registered
        // is counted in window.__lightboxes and called at once.
        page.PutPageText("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>"
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                         "<title>cells</title>\n<script type=\"text/javascript\">\n"
                         "var YAHOO = {util: {Event: {on: function (w, e, f) { window.__lightboxes = (window.__lightboxes || 0) + 1; f(); }}}};\n"
                         "function tv_Lightbox(options) {}\n</script></head>\n<body><table>\n");
        HValue all;
        all.SetString("all");
        // The cast relies on "all" filling the plain collection, not the calendar one.
        auto* viewers = static_cast<HDBRecordTagViewers*>(FillRequestTagViewers(world.Inner(), all, 0, 1));
        std::string expected;
        for (int32_t i = 0; i < 2 * count; ++i) {
            const bool lightbox = i >= count;
            HValue on;
            // An empty value switches the lightbox off. The variable is set for each row before
            // its cells are written, as both sections go through the same viewers.
            if (lightbox) on.SetString("1");
            GetScript().SetTemplateVariable("tva_js_load_Lightbox.js", on);
            page.PutPageText("<tr>");
            for (int32_t c = 0; c < viewers->GetCount(); ++c) viewers->GetAt(static_cast<size_t>(c))->WriteCell(records[i]);
            page.PutPageText("</tr>\n");

            const Entry& e = kEntries[static_cast<size_t>(i % count)];
            const int32_t rid = records[i]->GetProperty("RNumber").AsInt();
            const bool picture = EndsWithNoCase(Extension(e.name), {"gif", "jpeg", "jpg", "jpe", "png"});
            if (e.attached) {
                const std::string plainUrl = Download(e.name, world.library, rid, file);
                // A picture has no link expected in the lightbox section. The two file columns of
                // "R&D&copy;.gif" give two links and one picture in the first section, and the
                // picture alone in the second.
                if (!(picture && lightbox)) expected += "A " + plainUrl + "\n";
                const std::string inlineUrl = Download(e.name, world.library, rid, inlined);
                if (!(picture && lightbox)) expected += "A " + inlineUrl + "\n";
                if (picture) expected += "IMG " + inlineUrl + "\n";
            }
            // A refused address must leave neither link nor picture: "vbscript:" adds no line,
            // while "mailto:" adds a link and a picture.
            if (AllowedScheme(e.url)) {
                if (!lightbox) expected += "A " + e.url + "\n";
                expected += "IMG " + e.url + "\n";
            }
        }
        page.PutPageText("</table></body></html>\n");
        std::ofstream(argv[1], std::ios::binary) << page.GetPageText();
        std::ofstream(argv[2], std::ios::binary) << expected;
        // Opening for appending keeps the contents just written; if either file cannot be opened,
        // the exit status is 1.
        if (!std::ofstream(argv[1], std::ios::app) || !std::ofstream(argv[2], std::ios::app)) status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
