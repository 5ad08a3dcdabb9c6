// Arbitrary argument sets into the view settings a manager's forms post: "View"."Modify",
// "SetFormats" and "SetCalendarView" over a library with one field of each type and a fresh view
// per input. Each input line is "name=value" (the value typed as the request types it); in a
// value, "#n" stands for the id of the n-th field of the library. Every refusal must be one of the
// method's documented codes, and what is stored afterwards must hold: each column format keeps
// only the settings the format checker allows its column, no format hangs under a name that is
// no record-info column, and a stored calendar length is one the list calendar can show.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/calendar_arrays.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/views.h"
#include "pages/view_command.h"
#include "server/cgi_args.h"
#include "tktools/args.h"

namespace fuzz_view_settings {

using C = HErrorCode;

struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("view_settings_fuzz", false) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        CreateDatabaseInner(entry);
        library = static_cast<int32_t>(entry->GetID());
        HObject* inner = GetDatabaseInner(library, false);
        for (int32_t type = 0; type < kFieldTypeCount; ++type)
            fields.push_back(static_cast<int32_t>(CreateField(inner, static_cast<FieldType>(type))->GetID()));
        command.Attach(&system);
    }
    std::string WithFieldIds(const std::string& text) const { return fuzz::WithFieldIds(fields, text); }

    int32_t library = 0;
    std::vector<int32_t> fields;
    HDBViewCommand command;
};

void Call(World& world, const char* method, std::initializer_list<C> documented) {
    HArgs none;
    try {
        world.command.Call(method, none);
    } catch (const HServerException& e) {
        for (C code : documented)
            if (e.GetCode() == static_cast<int32_t>(code)) return;
        std::fprintf(stderr, "%s: undocumented error %d\n", method, e.GetCode());
        fuzz::Fail();
    }
}

bool StoredSetting(HObject* format, const char* child, const char* key) {
    HObject* part = format->GetObject(child);
    if (part == nullptr) return false;
    const HValue& value = part->GetProperty(key);
    return !value.IsEmpty() && !(value.GetType() == kValueLong && value.AsInt() == 0) &&
           !(value.GetType() == kValueString && *value.GetString() == '\0');
}

// The format of a column holds nothing its column does not take.
void CheckFormat(World& world, HObject* format, const HValue& column) {
    if (format == nullptr) return;
    HDBViewFormatFieldChecker takes;
    takes.Check(world.library, column);
    const struct {
        int32_t allowed;
        bool stored;
    } settings[] = {{takes.m_chop, StoredSetting(format, "Cell", "Chop")},
                    {takes.m_wrap, StoredSetting(format, "Cell", "NoWrap")},
                    {takes.m_fontSize, StoredSetting(format, "Font", "Size")},
                    {takes.m_fontColor, StoredSetting(format, "Font", "Color")},
                    {takes.m_bold, StoredSetting(format, "Style", "Bold")},
                    {takes.m_italic, StoredSetting(format, "Style", "Italic")},
                    {takes.m_underline, StoredSetting(format, "Style", "Underline")},
                    {takes.m_dateTimeFormat, !format->GetProperty("Type").IsEmpty()},
                    {takes.m_thumbnail, format->GetObject("Thumbnail") != nullptr}};
    for (const auto& setting : settings)
        if (setting.stored && setting.allowed == 0) {
            std::fprintf(stderr, "a setting stored for a column that does not take it\n");
            fuzz::Fail();
        }
}

}  // namespace fuzz_view_settings

FUZZ_TARGET(view_settings) {
    using namespace fuzz_view_settings;
    if (size > 4096) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    HCGIArgs& args = request.GetArgs();
    args.RemoveAll();
    const int32_t view = CreateView(world->library, "Fuzzed");
    // The input's own "DID" and "VID" come later and are not the ones read.
    args.Add("DID").SetValue(LongValue(world->library));
    args.Add("VID").SetValue(LongValue(view));
    std::vector<std::string> texts;
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data), size),
                           [&](const std::string& name, const std::string& text) {
                               if (name.empty()) return;
                               texts.push_back(text);
                               fuzz::AddArgument(request, name, world->WithFieldIds(text));
                           });

    Call(*world, "Modify", {C::kObjectMissing});
    Call(*world, "SetFormats", {C::kObjectMissing, C::kFieldTypeUnknown});
    Call(*world, "SetCalendarView", {C::kObjectMissing, C::kInvalidArgument, C::kInvalidDate});

    HObject* inner = GetDatabaseInner(world->library, false);
    HDBView* stored = GetViews(inner)->GetView(view);
    if (stored == nullptr) fuzz::Fail();
    for (int32_t fid : world->fields) CheckFormat(*world, stored->GetFieldFormat(fid), LongValue(fid));
    for (int32_t kind = 1; kind <= 5; ++kind)
        CheckFormat(*world, stored->GetRecordInfoFormat(kind), TextValue(ViewRecordInfoName(kind)));
    for (const std::string& text : texts) {
        if (ViewRecordInfoName(static_cast<int32_t>(GetRecordInfo().Lookup(text.c_str()))) != nullptr) continue;
        if (stored->HTarget::GetObject(("Format" + text).c_str()) != nullptr && text != "s") {
            std::fprintf(stderr, "a format under a name that is no column\n");
            fuzz::Fail();
        }
    }
    if (!stored->HTarget::GetProperty("DateUnit").IsEmpty() && stored->GetDateUnit() < 1) {
        std::fprintf(stderr, "a calendar length below one month stored\n");
        fuzz::Fail();
    }
    DeleteView(world->library, view);
    request.GetCreatedObjects().Clear();
    return 0;
}
