// Arbitrary file names and picture addresses through the File and Image viewers, with and without
// the attachment on disk, inline display, the lightbox, another server and thumbnails: nothing
// may fail, the page may hold only the viewers' own tags and attributes as the HTML tokenizer
// reads them, and no address attribute may carry a scheme that links may not use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "fuzz/fuzz_target.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "fuzz/viewer_output.h"
#include "records/value_viewers.h"
#include "script/html_parser.h"
#include "script/script.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/objstore/memory_store.h"
#include "tktools/args.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace fuzz_file_image_viewers {

[[noreturn]] void Fail() { std::abort(); }

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// An attribute value as the browser reads it, for the entities the viewers write.
std::string Decoded(const char* raw) {
    std::string out(raw);
    for (auto [from, to] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                            {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
            out.replace(at, std::strlen(from), to);
    }
    return out;
}

bool Has(const HHashMapStringToString& attributes, const char* key, const char* value) {
    HString found;
    return attributes.Lookup(key, found) && Is(found.GetText(), value);
}

class HTagCheck : public HHtmlParseEventHandler {
public:
    int32_t OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) override {
        const char* tag = name.GetText();
        if (!Is(tag, "a") && !Is(tag, "img") && !Is(tag, "div") && !Is(tag, "u") && !Is(tag, "br") &&
            !Is(tag, "script"))
            Fail();
        // The lightbox's block is the only script, and it always says what it is.
        if (Is(tag, "script") && (attributes.GetCount() != 2 || !Has(attributes, "language", "JavaScript") ||
                                  !Has(attributes, "type", "text/javascript")))
            Fail();
        HString key, value;
        for (auto* node = attributes.GetStartPosition(); node;) {
            attributes.GetNextAssoc(node, key, value);
            const char* k = key.GetText();
            if (Is(k, "href") || Is(k, "src")) {
                if (!IsAllowedUrlScheme(Decoded(value.GetText()).c_str(), false)) Fail();
                continue;
            }
            if (!Is(k, "border") && !Is(k, "width") && !Is(k, "height") && !Is(k, "id") && !Is(k, "language") &&
                !Is(k, "type"))
                Fail();
        }
        return 1;
    }
    int32_t OnCData(HHtmlParser&, const HString&) override { Fail(); }
};

struct World {
    World() {
        system.Attach(server);
        char folder[] = "/tmp/fuzz-file-viewers-XXXXXX";
        if (mkdtemp(folder) == nullptr) Fail();
        // The attachment folder goes when the process ends.
        static std::string made = folder;
        std::atexit([] { std::filesystem::remove_all(made); });
        server.SetProgramDirectory(std::string(folder) + "/");
        server.SetProgramFileName("db");
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        inner = store.CreateObject("Object");
        if (store.SetRootChild("Database", inner) != 1) Fail();
        file = CreateField(inner, FieldType::kFile);
        image = CreateField(inner, FieldType::kImage);
        record = AsRecord(store.CreateObject("Record"));
        if (record == nullptr || store.SetRootChild("Record", record) != 1) Fail();
        // Record 1 has its attachment on disk (a library store of its own is not open: number 0).
        HString path;
        BuildAttachmentPath(path, 0, 1, static_cast<int32_t>(file->GetID()));
        std::string dir = path.GetText();
        dir.resize(dir.rfind('/'));
        if (MakeDirectory(dir.c_str(), 1) != 1) Fail();
        FILE* f = std::fopen(path.GetText(), "wb");
        if (f == nullptr) Fail();
        std::fclose(f);
    }
    HDBModelRegistrars registrars;
    HDBSystem system;
    HDBServer server{system};
    HMemoryStore store;
    HPersist* inner = nullptr;
    HDBField* file = nullptr;
    HDBField* image = nullptr;
    HRecord* record = nullptr;
};

}  // namespace fuzz_file_image_viewers

FUZZ_TARGET(file_image_viewers) {
    using namespace fuzz_file_image_viewers;
    if (size < 2 || size > 4096) return 0;
    static World* world = new World;
    GetScript().m_server = &world->server;
    HResponse& page = world->server.GetRequest().GetResponse();

    // Byte 0: bit 0 inline, bit 1 lightbox, bit 2 record 2 (no attachment), bit 3 another server,
    // bit 4 field thumbnails, bit 5 column thumbnail. The rest: file name, NUL, address.
    const uint8_t flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = rest.find('\0');
    const std::string name = fuzz::WholeCharacters(rest.substr(0, nul));
    const std::string url = nul == std::string::npos ? std::string() : fuzz::WholeCharacters(rest.substr(nul + 1));

    world->file->SetProperty("Inline", static_cast<int32_t>(flags & 1));
    HValue lightbox;
    if (flags & 2) lightbox.SetString("1");
    GetScript().SetTemplateVariable("tva_js_load_Lightbox.js", lightbox);
    world->record->SetProperty("RNumber", (flags & 4) ? 2 : 1);
    for (HDBField* field : {world->file, world->image}) {
        HObject* thumbnail = GetOrCreateChild(field, "Thumbnail", "Object");
        thumbnail->SetProperty("Width", (flags & 16) ? 64 : 0);
        thumbnail->SetProperty("Height", (flags & 16) ? 48 : 0);
    }
    HObject* column = GetOrCreateChild(world->inner, "Column", "Object");
    HObject* columnThumbnail = GetOrCreateChild(column, "Thumbnail", "Object");
    columnThumbnail->SetProperty("Thumbnail", (flags & 32) ? 1 : 0);
    columnThumbnail->SetProperty("Width", 80);
    HValue nameValue, urlValue;
    nameValue.SetString(name.c_str(), static_cast<int32_t>(name.size()));
    urlValue.SetString(url.c_str(), static_cast<int32_t>(url.size()));
    world->record->SetValue(static_cast<int32_t>(world->file->GetID()), nameValue);
    world->record->SetValue(static_cast<int32_t>(world->image->GetID()), urlValue);

    HDBValueGetterFactory getters;
    HDBRecordValueViewerFactory factory(getters);
    auto check = [&](HDBRecordValueViewer* viewer, bool plain) {
        HTagCheck tags;
        fuzz::ParseViewerOutput(page, *viewer, world->record, plain, tags);
    };
    for (HDBField* field : {world->file, world->image}) {
        HDBRecordValueViewer* viewer = factory.CreateViewer(*field, (flags & 32) ? column : nullptr, 0);
        if (flags & 8) {
            HArgs args;
            HValue option, address;
            option.SetString("RServer");
            address.SetString("http://files.example/cgi-bin/db");
            args.Add(option);
            args.Add(address);
            viewer->Configure(args);
        }
        check(viewer, false);
        check(viewer, true);
    }
    GetScript().m_server = nullptr;
    return 0;
}
