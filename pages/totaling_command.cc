// "Totaling": stored totalings and their runs, as the totaling pages use them.
#include "pages/totaling_command.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/fields.h"
#include "model/library_store.h"
#include "pages/form_readers.h"
#include "records/number_chain.h"
#include "records/value_viewers.h"
#include "query/totaling_run.h"
#include "query/totalings.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

#define TOTALING_METHOD_ROWS(X)               \
    X("Add", AddMethod)                       \
    X("Modify", ModifyMethod)                 \
    X("Copy", CopyMethod)                     \
    X("Delete", DeleteMethod)                 \
    X("CheckField", CheckFieldMethod)         \
    X("TypeName", TypeNameMethod)             \
    X("EnableAccess", EnableAccessMethod)     \
    X("CheckAlive", CheckAliveMethod)         \
    X("IsViewingGraph", IsViewingGraphMethod) \
    X("GraphWidth", GraphWidthMethod)         \
    X("ViewTotal", ViewTotalMethod)           \
    X("Totaling", TotalingMethod)

#define TOTALING_ROW(name, fn) {name, &HDBTotalingCommand::fn},

const HValue& HDBTotalingCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBTotalingCommand> kRows[] = {TOTALING_METHOD_ROWS(TOTALING_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBTotalingCommand::MethodNames() {
    static constexpr const char* kNames[] = {TOTALING_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBTotalingCommand::Library() { return ArgumentValue(Args(), "DID").AsInt(); }

// ---- The stored totalings

const HValue& HDBTotalingCommand::AddMethod(HArgs&) {
    HDBTolvaTotalingCGIParameter form(Args());
    return m_answer(AddTotaling(Library(), form));
}

const HValue& HDBTotalingCommand::ModifyMethod(HArgs&) {
    HDBTolvaTotalingCGIParameter form(Args());
    return m_answer(ModifyTotaling(Library(), ArgumentValue(Args(), "TID").AsInt(), form));
}

const HValue& HDBTotalingCommand::CopyMethod(HArgs&) {
    return m_answer(CopyTotaling(Library(), ArgumentValue(Args(), "TID").AsInt()));
}

const HValue& HDBTotalingCommand::DeleteMethod(HArgs&) {
    DeleteTotaling(Library(), ArgumentValue(Args(), "TID").AsInt());
    return HValue::Empty();
}

// ---- Questions

const HValue& HDBTotalingCommand::CheckFieldMethod(HArgs& args) {
    const std::string type = ValueText(args.GetAt(0));
    CheckTotalingFields(Library(), static_cast<int32_t>(TotalingTypeFromName(type.c_str())));
    return HValue::Empty();
}

// A stored type is read without case, and an unknown one adds up as a total does: the list names
// the kind that runs.
const HValue& HDBTotalingCommand::TypeNameMethod(HArgs& args) {
    const std::string type = ValueText(args.GetAt(0));
    const TotalingType kind = TotalingTypeFromName(type.c_str());
    return m_answer(TotalingTypeName(kind == TotalingType::kNone ? TotalingType::kTotal : kind));
}

const HValue& HDBTotalingCommand::EnableAccessMethod(HArgs& args) {
    return m_answer(CanAccessTotaling(Library(), args.GetAt(0).AsInt()));
}

const HValue& HDBTotalingCommand::CheckAliveMethod(HArgs& args) {
    return m_answer(IsTotalingAlive(Library(), args.GetAt(0).AsInt()));
}

const HValue& HDBTotalingCommand::IsViewingGraphMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(IsTotalingGraphShown(Library(), args.GetAt(0).AsInt(), args.GetAt(1).AsInt()) != 0);
}

const HValue& HDBTotalingCommand::GraphWidthMethod(HArgs& args) {
    const double maximum = args.GetAt(1).AsDouble();
    if (!(maximum > 0)) return HValue::Empty();
    // A huge value or a tiny maximum gives a width no long holds: no bar rather than a wrapped one.
    const double width = std::trunc(args.GetAt(2).AsDouble() * (args.GetAt(0).AsDouble() / maximum));
    if (!std::isfinite(width) || width <= 0 || width > INT32_MAX) return HValue::Empty();
    return m_answer(static_cast<int32_t>(width));
}

// ---- The run

const HValue& HDBTotalingCommand::TotalingMethod(HArgs& args) {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    const std::string draftKey = ValueText(args.GetAt(2));
    const HValue& query = args.GetAt(3);
    const int32_t queryId = query.IsEmpty() || query.GetType() == kValueString ? 0 : query.AsInt();
    const std::string text = ValueText(args.GetAt(4));
    const std::string sort = ValueText(args.GetAt(5));
    // The tree sorts in direction 1 by the default order (keys ascending, totals descending).
    const int32_t direction = args.GetAt(6).AsInt() != 0 ? 0 : 1;
    const int32_t right = args.GetAt(7).AsInt();
    HDBTotalingTree* tree =
        RunTotaling(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), draftKey.empty() ? nullptr : draftKey.c_str(), queryId,
                    text.empty() ? nullptr : text.c_str(), sort.c_str(), direction, right != 0 ? right : 1);
    m_answer.Value().SetPointer(tree);
    return m_answer.Value();
}

const HValue& HDBTotalingCommand::ViewTotalMethod(HArgs& args) {
    auto* tree = dynamic_cast<HDBTotalingTree*>(static_cast<HObject*>(args.GetAt(0).GetPointer()));
    const std::string text = ValueText(args.GetAt(1));
    // A count is a count of records, and an empty result stays empty: neither takes a field's form.
    if (tree == nullptr || text.empty() || tree->GetTotalingType() == TotalingType::kCount) return m_answer(text.c_str());
    HDBField* field = GetFieldById(GetDatabaseInner(Library(), true), tree->GetValueFieldID());
    // A Relation field totals its related field's values, shown in that field's form.
    if (field != nullptr && field->GetType() == FieldType::kRelation) field = field->GetRelatedField();
    if (field == nullptr) return m_answer(text.c_str());
    HDBNumberValueFormat format = RecordNumberFormat(*field);
    // The average keeps the one decimal more that the result was given.
    format.SetDecimals(tree->GetDecimals() + (tree->GetTotalingType() == TotalingType::kAve ? 1 : 0));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return m_answer(text.c_str());
    std::string out;
    HDBNumberValueChain(format).Write(value, out);
    return m_answer(out.c_str());
}
