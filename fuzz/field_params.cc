// Feeds arbitrary argument sets of the field form to the field settings of every type: only the
// documented refusals may come out, never a crash or another error, and a refused set stores
// nothing. Without a "DB" root every relation or lookup argument set is refused as missing.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "model/field_params.h"
#include "model/fields.h"
#include "model/model_classes.h"
#include "pages/field_form.h"
#include "query/calculators.h"
#include "tests/objstore/memory_store.h"
#include "server/cgi_args.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tktools/exceptions.h"

namespace fuzz_field_params {

// Aborts instead of throwing, so a broken rule ends the process and cannot be caught by the
// target's own handler for HServerException.
[[noreturn]] void Fail() { std::abort(); }

using C = HErrorCode;
// The refusal codes that count as correct behaviour. A new refusal in the field settings has to be
// added here, or the first input that reaches it aborts the run.
const std::set<int32_t> kListed = {
    static_cast<int32_t>(C::kFieldTypeUnknown),     static_cast<int32_t>(C::kFieldSizeInvalid),
    static_cast<int32_t>(C::kFieldMaxLengthInvalid), static_cast<int32_t>(C::kChoiceDefaultNotOption),
    static_cast<int32_t>(C::kUrlDefaultNotAllowed), static_cast<int32_t>(C::kNumberMaxInvalid),
    static_cast<int32_t>(C::kNumberMinInvalid),     static_cast<int32_t>(C::kNumberMinAboveMax),
    static_cast<int32_t>(C::kNumberDefaultInvalid), static_cast<int32_t>(C::kDecimalOutOfRange),
    static_cast<int32_t>(C::kFieldNameTaken),       static_cast<int32_t>(C::kThumbnailSizeInvalid),
    static_cast<int32_t>(C::kLookupSourceType),     static_cast<int32_t>(C::kLookupSourceMissing),
    static_cast<int32_t>(C::kRelationFieldSourceMissing), static_cast<int32_t>(C::kRelationFieldSourceType),
    static_cast<int32_t>(C::kCalcConstantMissing), static_cast<int32_t>(C::kCalcDivisionByZero),
    static_cast<int32_t>(C::kCalcSumFieldsNone),    static_cast<int32_t>(C::kCalcConstantInvalid),
    static_cast<int32_t>(C::kNumberingStartInvalid), static_cast<int32_t>(C::kNumberingNextInvalid),
    static_cast<int32_t>(C::kTimeSpanNoUnit),       static_cast<int32_t>(C::kTimeSpanPartInvalid),
    static_cast<int32_t>(C::kInvalidArgument),      static_cast<int32_t>(C::kObjectMissing),
    static_cast<int32_t>(C::kNameEmpty),
    static_cast<int32_t>(C::kTimeCalcOperandsNoKind), static_cast<int32_t>(C::kTimeCalcConstantInvalid),
    static_cast<int32_t>(C::kTimeCalcSpanConstantInvalid), static_cast<int32_t>(C::kTimeCalcSumFieldNotSpan),
    static_cast<int32_t>(C::kTimeCalcDateSpanInvalid),
};

// The surroundings shared by all runs: a memory store with the library object under "Database" and
// one named field. Members are constructed in declaration order before the constructor body runs,
// so the store and server are ready when the body uses them.
struct World {
    World() {
        system.Attach(server);
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) Fail();
        inner = store.CreateObject("Object");
        if (store.SetRootChild("Database", inner) != 1) Fail();
        // A second field that already holds a name, so an input naming its field "Taken" can meet
        // the name collision.
        other = CreateField(inner, FieldType::kString);
        other->SetProperty("Name", "Taken");
    }
    HDBModelRegistrars registrars;
    HDBCalculatorRegistrars calculatorRegistrars;
    HDBSystem system;
    // Takes the system by reference, so the system must stay declared above it.
    HDBServer server{system};
    HMemoryStore store;
    HPersist* inner = nullptr;
    HDBField* other = nullptr;
};

}  // namespace fuzz_field_params

FUZZ_TARGET(field_params) {
    using namespace fuzz_field_params;
    if (size < 2 || size > 4096) return 0;
    // Built at the first input of acceptable size and kept for the life of the process, so
    // whatever a run leaves behind is seen by the next one.
    static World* world = new World;
    // Byte 0: the type position (18 is out of range); then lines "name=value".
    const int32_t type = data[0] % 19;
    HCGIArgs args;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        const std::string line = rest.substr(start, end - start);
        const size_t eq = line.find('=');
        HValue value;
        // Only the first '=' separates: "a=b=c" gives the name "a" and the text "b=c". A line
        // without '=' becomes a name with an empty text, and an empty line adds an argument with
        // an empty name.
        const std::string text = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        value.Parse(text.c_str(), static_cast<int32_t>(text.size()));
        args.Add(line.substr(0, eq)).SetValue(value);
        start = end + 1;
    }
    // Position 18 has no type to create, so a string field stands in, while the settings call
    // below still receives 18 and has to deal with the unknown type itself.
    HDBField* field = CreateField(world->inner, type < 18 ? static_cast<FieldType>(type) : FieldType::kString);
    HObject* fields = world->inner->GetObject("Fields");
    try {
        SetFieldFromParams(0, fields, *field, type, ReadFieldSettings(args));
    } catch (const HServerException& e) {
        if (!kListed.contains(e.GetCode())) Fail();
        // A refused set stores nothing: the field still has no name.
        if (!field->GetProperty("Name").IsEmpty()) Fail();
    }
    // Runs after success and refusal alike. A field left behind would keep its accepted name in
    // the shared library, and the same input could then be refused on its next run.
    AsCollection(fields)->RemoveByID(static_cast<int32_t>(field->GetID()));
    return 0;
}
