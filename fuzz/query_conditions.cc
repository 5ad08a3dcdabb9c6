// Arbitrary stored condition texts into the query page's split of a condition ("Query"
// "ParseCondition") on a field of every type and on the record-info columns: byte 0 picks the
// condition index and the group, bytes 1 and 2 the span units, the rest is the text. The split
// never raises, and what it writes is a date, a time or a count of the units shown.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "model/fields.h"
#include "pages/form_readers.h"
#include "pages/query_command.h"
#include "query/calculators.h"
#include "server/cgi_args.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/objstore/memory_store.h"

namespace fuzz_query_conditions {

[[noreturn]] void Fail() { std::abort(); }

struct World {
    World() {
        system.Attach(server);
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        HPersist* inner = store.CreateObject("Object");
        if (store.SetRootChild("Database", inner) != 1) Fail();
        for (int32_t t = 0; t <= static_cast<int32_t>(FieldType::kTimeCalc); ++t)
            fields[t] = CreateField(inner, static_cast<FieldType>(t));
    }
    HDBFieldRegistrars registrars;
    HDBCalculatorRegistrars calculatorClasses;
    HMemoryStore store;
    HDBField* fields[17] = {};
    HDBSystem system;
    HDBServer server{system};
};

// Every argument written is one of the split names and holds a value of its kind.
void CheckWritten(HCGIArgs& args) {
    for (size_t i = 0; i < args.GetCount(); ++i) {
        const std::string name = args.GetAt(i).GetName().GetText();
        const HValue& value = args.GetAt(i).GetValue();
        const int32_t type = value.GetType();
        if (name.rfind("Date", 0) == 0) {
            if (type != kValueDate || !value.AsDate().IsValidDate()) Fail();
        } else if (name.rfind("Time", 0) == 0) {
            if (type != kValueTime || !value.AsTime().IsValid()) Fail();
        } else if (name.rfind("Text", 0) == 0) {
            if (ValueText(value) != "Day") Fail();
        } else if (name.rfind("Day", 0) == 0 || name.rfind("Hour", 0) == 0 || name.rfind("Minute", 0) == 0 ||
                   name.rfind("Second", 0) == 0) {
            if (type != kValueLong || value.AsInt() < 0) Fail();
        } else {
            Fail();
        }
    }
}

}  // namespace fuzz_query_conditions

FUZZ_TARGET(query_conditions) {
    using namespace fuzz_query_conditions;
    if (size < 3 || size > 4096) return 0;
    static World* world = new World;
    HCGIArgs& args = world->system.GetRequest().GetArgs();
    const int32_t index = data[0] & 0x7F;
    const int32_t group = data[0] & 0x80 ? 2 : 1;
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    static constexpr const char* kUnits[4] = {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"};
    for (HDBField* field : world->fields) {
        if (field == nullptr) continue;
        for (int k = 0; k < 4; ++k) field->SetProperty(kUnits[k], (data[1] >> k) & 1);
        field->SetProperty("Second", data[2] & 1);
        args.RemoveAll();
        try {
            WriteConditionFormValues(args, *field, text.c_str(), index, group);
        } catch (...) {
            Fail();
        }
        CheckWritten(args);
    }
    for (const char* name : {"CTime", "MTime", "LRCTime", "RNumber", "Creater", ""}) {
        args.RemoveAll();
        try {
            WriteRecordInfoFormValues(args, name, text.c_str(), index, group);
        } catch (...) {
            Fail();
        }
        CheckWritten(args);
    }
    return 0;
}
