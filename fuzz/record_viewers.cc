// Arbitrary value bytes and field settings through the viewer of every field type (and the
// record-info and calendar-key viewers): nothing may fail, and the page written may hold only
// the tags and attributes the viewers write themselves, as the HTML tokenizer reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/viewer_output.h"
#include "model/fields.h"
#include "model/records.h"
#include "query/calculators.h"
#include "records/value_viewers.h"
#include "script/html_parser.h"
#include "script/script.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/objstore/memory_store.h"
#include "tktools/exceptions.h"

namespace fuzz_record_viewers {

[[noreturn]] void Fail() { std::abort(); }

// Only the viewers' own markup: links, the check and the pictures, the error span, line breaks,
// and the underlined name of a picture shown by name.
class HTagCheck : public HHtmlParseEventHandler {
public:
    int32_t OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) override {
        const char* tag = name.GetText();
        if (std::strcmp(tag, "a") != 0 && std::strcmp(tag, "img") != 0 && std::strcmp(tag, "span") != 0 &&
            std::strcmp(tag, "br") != 0 && std::strcmp(tag, "div") != 0 && std::strcmp(tag, "u") != 0)
            Fail();
        HString key, value;
        for (auto* node = attributes.GetStartPosition(); node;) {
            attributes.GetNextAssoc(node, key, value);
            const char* k = key.GetText();
            if (std::strcmp(k, "href") != 0 && std::strcmp(k, "target") != 0 && std::strcmp(k, "src") != 0 &&
                std::strcmp(k, "alt") != 0 && std::strcmp(k, "class") != 0 && std::strcmp(k, "/") != 0 &&
                std::strcmp(k, "border") != 0 && std::strcmp(k, "width") != 0 && std::strcmp(k, "height") != 0 &&
                std::strcmp(k, "id") != 0)
                Fail();
        }
        return 1;
    }
    int32_t OnComment(HHtmlParser&, const HString&) override { Fail(); }
    int32_t OnCData(HHtmlParser&, const HString&) override { Fail(); }
};

struct World {
    World() {
        system.Attach(server);
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        inner = store.CreateObject("Object");
        if (store.SetRootChild("Database", inner) != 1) Fail();
        for (int32_t t = 0; t <= static_cast<int32_t>(FieldType::kTimeCalc); ++t)
            fields[t] = CreateField(inner, static_cast<FieldType>(t));
        view = store.CreateObject("Object");
        store.SetRootChild("View", view);
        record = AsRecord(store.CreateObject("Record"));
        if (record == nullptr || store.SetRootChild("Record", record) != 1) Fail();
        server.SetProgramFileName("db");
    }
    HDBFieldRegistrars registrars;
    HDBCalculatorRegistrars calculatorClasses;
    HMemoryStore store;
    HPersist* inner = nullptr;
    HPersist* view = nullptr;
    HRecord* record = nullptr;
    HDBField* fields[17] = {};
    HDBSystem system;
    HDBServer server{system};
};

const char* const kSettings[] = {"Minus", "Unit", "UnitPos", "Decimal", "Comma", "ViewFormat", "Second",
                                 "UnitDay", "UnitHour", "UnitMinute", "UnitSecond", "Alias", "OtherWindow"};

}  // namespace fuzz_record_viewers

FUZZ_TARGET(record_viewers) {
    using namespace fuzz_record_viewers;
    if (size < 4 || size > 4096) return 0;
    static World* world = new World;
    GetScript().m_server = &world->server;
    HResponse& page = world->server.GetRequest().GetResponse();
    page.ResetOutput();
    page.BeginOutputBuffering(true, 0);

    // Byte 0 picks the time-calculation kind and whether the row has a record; the rest is
    // split at NULs into the value, the alias and one text per setting (read as its typed form).
    // The TimeCalc field's definition gives no kind, a date, a time, a date-time or a time span.
    static const char* const kFirstOperands[] = {"date", "date", "time", "datetime", "timespan"};
    HObject* calculator = GetOrCreateTimeCalculator(world->fields[static_cast<int32_t>(FieldType::kTimeCalc)]);
    calculator->SetProperty("CalcType", "Operation");
    calculator->SetProperty("Operand1", kFirstOperands[data[0] % 5]);
    calculator->SetProperty("Operand2", data[0] % 5 == 0 ? "date" : "timespan");
    calculator->SetProperty("Operator", "plus");
    HObject* row = (data[0] & 8) != 0 ? nullptr : world->record;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto next = [&rest]() {
        size_t nul = rest.find('\0');
        std::string piece = rest.substr(0, nul);
        rest = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
        return piece;
    };
    std::string text = fuzz::WholeCharacters(next());
    HValue value;
    value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
    std::string aliasText = fuzz::WholeCharacters(next());
    HValue alias;
    alias.SetString(aliasText.c_str(), static_cast<int32_t>(aliasText.size()));
    for (HDBField* field : world->fields) {
        const int32_t id = static_cast<int32_t>(field->GetID());
        world->record->SetValue(id, value);
        SetHiddenValue(world->record, id, alias);
    }
    for (const char* info : {"RNumber", "CTime", "Creater", "MTime", "Modifier"}) world->record->SetProperty(info, value);
    for (HDBField* field : world->fields) {
        for (const char* name : kSettings) field->RemoveProperty(name);
    }
    for (const char* name : kSettings) {
        if (rest.empty()) break;
        std::string text = next();
        HValue setting;
        setting.Parse(text.c_str(), static_cast<int32_t>(text.size()));
        // Decimals past a few dozen only make long digit runs.
        if (std::strcmp(name, "Decimal") == 0 && setting.AsInt() > 40) setting.SetLong(40);
        for (HDBField* field : world->fields) field->SetProperty(name, setting);
    }

    // Each viewer's output is read on its own.
    auto check = [&page, row](HDBRecordValueViewer* viewer, bool plain) {
        HTagCheck tags;
        fuzz::ParseViewerOutput(page, *viewer, row, plain, tags);
    };
    HDBValueGetterFactory getters;
    HDBRecordValueViewerFactory factory(getters);
    for (HDBField* field : world->fields) {
        HDBRecordValueViewer* viewer = factory.CreateViewer(*field, nullptr, 0);
        check(viewer, false);
        check(viewer, true);
    }
    for (int32_t k = 1; k <= 5; ++k) check(factory.CreateRecordInfoViewer(static_cast<RecordInfoKind>(k), nullptr), false);
    world->view->SetProperty("DateFID", value);
    check(factory.CreateCalendarKeyViewer(world->view, world->inner), false);
    GetScript().m_server = nullptr;
    return 0;
}
