// "Field": the draft of a field form, field definitions, input widgets, lookups and the field
// pages' questions.
#include "pages/field_command.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "model/calculators.h"
#include "model/field_changes.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/time_kinds.h"
#include "model/type_change.h"
#include "model/views.h"
#include "objstore/target.h"
#include "pages/access_settings.h"
#include "pages/field_form.h"
#include "pages/field_inputs.h"
#include "pages/form_readers.h"
#include "pages/lookup_buttons.h"
#include "query/date_calc.h"
#include "records/field_duplicate.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// The cast checks nothing at run time, so the argument must hold an HObject pointer. It can come
// back null: callers that look into the object test it first, with dynamic_cast, QueryKind or a
// plain null check, and the others pass it on to the writers.
HObject* ObjectArgument(HArgs& args, int32_t index) {
    return static_cast<HObject*>(args.GetAt(index).GetPointer());
}

// A field id that came as text (a request argument) counts as the id, not as a kind name.
HValue Operand(const HValue& value) { return IsDigitString(value) ? LongValue(value.AsInt()) : value; }

// ---- The field draft ----

void CopySettings(HObject* target, HCGIArgs& args, std::initializer_list<const char*> names) {
    // Every listed name is written, sent or not. An unticked check box is not sent by the browser,
    // so its empty value clears the setting the draft had before. For the same reason a name
    // listed here without a control on the form loses its value at each post.
    for (const char* name : names) target->SetProperty(name, ArgumentValue(args, name));
}

// The result is never null: if the child under that name is not a list, the exception leaves
// before a caller dereferences it.
HVector* ChildList(HObject* owner, const char* name) {
    HVector* list = AsVector(GetOrCreateChild(owner, name, "Items"));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return list;
}

void AddUnlessPresent(HVector& list, const HValue& id) {
    // An id already in the list keeps its place. The forms post the current list back along with
    // the additions, so the same id regularly arrives twice.
    if (!list.Contains(id)) list.Add(id);
}

// Every argument of the name, as ids.
template <class Fn>
void ForEachIdArgument(HCGIArgs& args, const char* name, Fn fn) {
    // The values are collected before fn sees any of them. The walk keeps its name filter and
    // position inside args, so a callback that read args midway could upset it.
    std::vector<HValue> values;
    args.SetNameFilter(name);
    while (args.HasNextNamed()) values.push_back(args.NextNamed().GetValue());
    // Empty values are skipped, as they name no id. The rest become numbers, so a posted "12" is
    // the same kind of value as the entry 12 that Contains and Remove look for.
    for (const HValue& value : values)
        if (!value.IsEmpty()) fn(LongValue(value.AsInt()));
}

// Asks whether the argument came at all, not whether it has a value; a button sent with an empty
// text still counts.
bool IsSent(HCGIArgs& args, const char* name) { return args.FindValue(name) != nullptr; }

void UpdateUnitFlags(HObject* draft, HCGIArgs& args) {
    // The unit text is a set of letters: "dhm" sets UnitDay, UnitHour and UnitMinute to 1 and
    // removes UnitSecond. Without a "Unit" argument the text is empty and all four flags go.
    const std::string unit = ValueText(ArgumentValue(args, "Unit"));
    static constexpr std::pair<char, const char*> kFlags[] = {
        {'d', "UnitDay"}, {'h', "UnitHour"}, {'m', "UnitMinute"}, {'s', "UnitSecond"}};
    for (const auto& [letter, name] : kFlags) {
        if (unit.find(letter) != std::string::npos) draft->SetProperty(name, LongValue(1));
        else draft->RemoveProperty(name);
    }
}

// Brings the draft's user list up to date in a fixed order: fill a list the form did not have yet,
// merge the ids the form shows, then carry out at most one button. The button comes last so that
// it works on the merged list.
void UpdateUserList(HObject* draft, HCGIArgs& args) {
    HVector& list = *ChildList(draft, "Items");
    // A new field turned into a User field on this post: its list was not on the form yet.
    if (!IsSent(args, "UserList") && ArgumentValue(args, "FID").IsEmpty()) AddEveryUserId(list);
    // This only adds. A user in the draft but missing from the posted ids stays; the remove button
    // below is the one way out of the list.
    ForEachIdArgument(args, "UID", [&](const HValue& id) { AddUnlessPresent(list, id); });
    // One action per post: adding goes before removing, and the moves are looked at when neither
    // button was sent.
    if (IsSent(args, "UserAdd")) {
        ForEachIdArgument(args, "AID", [&](const HValue& id) { AddUnlessPresent(list, id); });
    } else if (IsSent(args, "UserRemove")) {
        ForEachIdArgument(args, "RID", [&](const HValue& id) { list.Remove(id); });
    } else {
        using Move = void (*)(HVector&, const HValue&);
        // The first of these names with a value wins and the break skips the rest, so a post moves
        // the user once.
        static constexpr std::pair<const char*, Move> kMoves[] = {
            {"Up", MoveItemUp}, {"Down", MoveItemDown}, {"Top", MoveItemToTop}, {"Bottom", MoveItemToBottom}};
        for (const auto& [name, move] : kMoves) {
            if (ArgumentValue(args, name).IsEmpty()) continue;
            // "RID" is the marked entry of the list. Removing takes each value sent, but a move
            // takes a single one. It is made a number here because the list holds numbers.
            move(list, LongValue(ArgumentValue(args, "RID").AsInt()));
            break;
        }
    }
}

// Works like the user list, without the moves: "OFID" holds the fields shown, "AFID" those to add,
// "RFID" those to remove. "RFID" is a lookup setting elsewhere, but neither of the two calculated
// types that call this also copies a lookup, so the meanings do not meet.
void UpdateSumList(HObject* calculator, HCGIArgs& args) {
    HVector& list = *ChildList(calculator, "SumFields");
    ForEachIdArgument(args, "OFID", [&](const HValue& id) { AddUnlessPresent(list, id); });
    if (IsSent(args, "FieldAdd"))
        ForEachIdArgument(args, "AFID", [&](const HValue& id) { AddUnlessPresent(list, id); });
    else if (IsSent(args, "FieldRemove"))
        ForEachIdArgument(args, "RFID", [&](const HValue& id) { list.Remove(id); });
}

void CopyLookup(HObject* draft, HCGIArgs& args) { CopySettings(draft, args, {"LU", "RLID", "RFID"}); }

// Shared by the text, URL and image types. The lookup settings are included, so these types need
// no CopyLookup of their own.
void CopyStringSettings(HObject* draft, HCGIArgs& args) {
    CopySettings(draft, args, {"Sort", "Necessary", "Default", "NotReuse", "Size", "MaxLength"});
    CopyLookup(draft, args);
}

}  // namespace

// Copies the posted form into the draft, taking only the settings that belong to the type. What an
// earlier type left in the draft is not cleared: going from a number to a text field leaves
// "Decimal" and "Comma" where they were. Code that reads the draft has to go by the type.
void UpdateFieldDraft(HObject* draft, int32_t type, HCGIArgs& args) {
    CopySettings(draft, args, {"Name", "Comment"});
    // A number that is none of the listed types matches no case, and the draft then gets just the
    // name and comment.
    switch (static_cast<FieldType>(type)) {
        case FieldType::kString: CopyStringSettings(draft, args); break;
        case FieldType::kText:
            CopySettings(draft, args, {"Necessary", "Default", "NotReuse", "Cols", "Rows"});
            CopyLookup(draft, args);
            break;
        case FieldType::kNumber:
            CopySettings(draft, args, {"Sort", "Necessary", "Default", "NotReuse", "Decimal", "Min", "Max", "Unit",
                                       "UnitText", "UnitPos", "Comma", "Minus"});
            CopyLookup(draft, args);
            break;
        case FieldType::kURL:
            CopyStringSettings(draft, args);
            CopySettings(draft, args, {"Alias", "DefaultAlias", "OtherWindow"});
            break;
        case FieldType::kBoolean:
            CopySettings(draft, args, {"Default", "NotReuse"});
            CopyLookup(draft, args);
            break;
        case FieldType::kRadio:
        case FieldType::kSelect: {
            CopySettings(draft, args, {"Sort", "Necessary", "Default", "NotReuse"});
            const std::string lines = ValueText(ArgumentValue(args, "Options"));
            // The form sends the choices as one text with a choice on each line; the draft keeps
            // them as a list.
            FillVectorFromLines(*ChildList(draft, "Options"), lines.c_str());
            break;
        }
        case FieldType::kUser:
            CopySettings(draft, args, {"Sort", "Necessary", "Default", "NotReuse"});
            UpdateUserList(draft, args);
            break;
        case FieldType::kDate:
            CopySettings(draft, args, {"Sort", "Necessary", "NotReuse", "Current", "ViewFormat", "Text"});
            CopyLookup(draft, args);
            break;
        case FieldType::kTime:
            CopySettings(draft, args, {"Sort", "Necessary", "NotReuse", "ViewFormat", "Second", "Current", "Text"});
            CopyLookup(draft, args);
            break;
        case FieldType::kDateTime:
            CopySettings(draft, args, {"Sort", "Necessary", "NotReuse", "ViewFormat", "Second", "Current", "Text"});
            CopyLookup(draft, args);
            break;
        case FieldType::kImage:
            CopyStringSettings(draft, args);
            CopySettings(draft, args, {"Ext"});
            // The child object is itself the switch: its presence means a thumbnail is wanted.
            // Emptying "Thumbnail" removes it together with its width and height, and choosing it
            // again starts with a new child.
            if (ArgumentValue(args, "Thumbnail").IsEmpty())
                draft->RemoveObject("Thumbnail");
            else
                CopySettings(GetOrCreateChild(draft, "Thumbnail", "Object"), args, {"Width", "Height"});
            break;
        case FieldType::kCalc: {
            CopySettings(draft, args, {"Sort", "Necessary", "Decimal", "Unit", "UnitText", "UnitPos", "Comma", "Minus"});
            // How the result is shown stays on the draft, while the formula and its list of summed
            // fields go into the child "Calc".
            HObject* calc = GetOrCreateChild(draft, "Calc", "Object");
            CopySettings(calc, args, {"CalcType", "Operand1", "Operand2", "Operator", "Number1", "Number2", "RoundDown"});
            UpdateSumList(calc, args);
            break;
        }
        case FieldType::kTimeSpan:
            CopySettings(draft, args, {"Sort", "Necessary", "NotReuse"});
            // Number and calculated fields store "Unit" as it was sent. Here its letters become
            // the four flags, and the text itself is not kept.
            UpdateUnitFlags(draft, args);
            CopySettings(draft, args, {"ViewFormat", "DefaultDay", "DefaultHour", "DefaultMinute", "DefaultSecond"});
            CopyLookup(draft, args);
            break;
        case FieldType::kTimeCalc: {
            CopySettings(draft, args, {"ViewFormat", "Second", "Sort"});
            UpdateUnitFlags(draft, args);
            // Same split as for "Calc", under another child name, so a draft that was switched
            // between the two calculated types can hold both formulas side by side.
            HObject* calc = GetOrCreateChild(draft, "TimeCalc", "Object");
            CopySettings(calc, args, {"CalcType", "Operand1", "Operand2", "Operator"});
            // As template variables, so that a date or time keeps its type.
            for (const char* name : {"Const1", "Const2"}) calc->SetProperty(name, GetScript().GetValue(name));
            CopySettings(calc, args, {"ConstDay1", "ConstHour1", "ConstMinute1", "ConstSecond1", "ConstDay2",
                                      "ConstHour2", "ConstMinute2", "ConstSecond2", "ConstYear2", "ConstMonth2"});
            UpdateSumList(calc, args);
            break;
        }
        // The target library and field use the same names as a lookup, but there is no "LU"
        // setting to copy.
        case FieldType::kRelation: CopySettings(draft, args, {"RLID", "RFID"}); break;
        case FieldType::kFile:
        case FieldType::kNumbering:
        case FieldType::kNone: break;  // File, Numbering and unknown names keep only the name and comment
    }
}

// The single list of names and members, expanded once into the table Call searches and once into
// the names MethodNames reports. Add a method here and both follow.
#define FIELD_METHOD_ROWS(X)                                    \
    X("UpdateDraft", UpdateDraftMethod)                         \
    X("Add", AddMethod)                                         \
    X("Modify", ModifyMethod)                                   \
    X("Delete", DeleteMethod)                                   \
    X("AddFromRelationWizard", AddFromRelationWizardMethod)     \
    X("ViewNumber", ViewNumberMethod)                           \
    X("ViewInputField", ViewInputFieldMethod)                   \
    X("ViewLookupButton", ViewLookupButtonMethod)               \
    X("ViewLookupLink", ViewLookupLinkMethod)                   \
    X("SetAccess", SetAccessMethod)                             \
    X("AddAccess", AddAccessMethod)                             \
    X("DeleteAccess", DeleteAccessMethod)                       \
    X("ViewFieldIterator", ViewFieldIteratorMethod)             \
    X("EnableTimeCalcOperation", EnableTimeCalcOperationMethod) \
    X("TimeCalcResultType", TimeCalcResultTypeMethod)           \
    X("ContainsMenu", ContainsMenuMethod)                       \
    X("ContainsUserMenu", ContainsUserMenuMethod)               \
    X("Copy", CopyMethod)                                       \
    X("GetDateSpanYear", GetDateSpanYearMethod)                 \
    X("GetDateSpanMonth", GetDateSpanMonthMethod)               \
    X("GetDateSpanDay", GetDateSpanDayMethod)                   \
    X("IsUserValid", IsUserValidMethod)                         \
    X("TypeChangeLosses", TypeChangeLossesMethod)

#define FIELD_ROW(name, fn) {name, &HDBFieldCommand::fn},

// A name without a row is left to HObject::Call.
const HValue& HDBFieldCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBFieldCommand> kRows[] = {FIELD_METHOD_ROWS(FIELD_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBFieldCommand::MethodNames() {
    static constexpr const char* kNames[] = {FIELD_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// Reads the request's library number each time it is called; nothing is stored in the object.
int32_t HDBFieldCommand::Library() { return ArgumentValue(Args(), "DID").AsInt(); }

// The type decides which settings are copied, so it is settled first. A posted "Type" wins, which
// lets the form switch type before anything is saved; without one, the type of the stored field
// "FID" is used. With neither, the draft stays as it was.
const HValue& HDBFieldCommand::UpdateDraftMethod(HArgs&) {
    HCGIArgs& args = Args();
    const std::string typeName = ValueText(ArgumentValue(args, "Type"));
    FieldType type = FieldType::kNone;
    if (!typeName.empty()) {
        type = FieldTypeFromName(typeName.c_str());
    } else {
        // True opens the library for reading only, which is enough to look up the type.
        HDBField* field = GetFieldById(GetDatabaseInner(Library(), true), ArgumentValue(args, "FID").AsInt());
        if (field == nullptr) return HValue::Empty();
        type = FieldTypeFromName(field->GetProperty("Type").AsString());
    }
    // The draft must exist already. A missing one is an error and is not created here, because the
    // settings would land in a draft no form belongs to.
    HObject* draft = System().GetDrafts().GetRequestDraft();
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    UpdateFieldDraft(draft, static_cast<int32_t>(type), args);
    return HValue::Empty();
}

// The settings are read from the request, not from the draft, so the saving form has to send all
// of them itself.
const HValue& HDBFieldCommand::AddMethod(HArgs&) {
    return m_answer(AddFieldFromParams(Library(), ReadFieldSettings(Args())));
}

const HValue& HDBFieldCommand::ModifyMethod(HArgs&) {
    HCGIArgs& args = Args();
    UpdateFieldFromParams(Library(), ArgumentValue(args, "FID").AsInt(), ReadFieldSettings(args));
    return HValue::Empty();
}

const HValue& HDBFieldCommand::DeleteMethod(HArgs&) {
    HCGIArgs& args = Args();
    DeleteField(Library(), ArgumentValue(args, "FID").AsInt());
    return HValue::Empty();
}

const HValue& HDBFieldCommand::AddFromRelationWizardMethod(HArgs& args) {
    HCGIArgs& request = Args();
    // Any type but a relation takes the ordinary way through AddMethod.
    if (FieldTypeFromName(ValueText(ArgumentValue(request, "Type")).c_str()) != FieldType::kRelation)
        return AddMethod(args);
    // False opens the library for writing, since a field is about to be created in it.
    HObject* inner = GetDatabaseInner(Library(), false);
    HObject* fields = GetOrCreateChild(inner, "Fields", "DBFields");
    // The field is created bare and then given its name and comment. "RLID" and "RFID" are not
    // read on this path, unlike in the draft of a relation.
    HDBField* field = CreateField(inner, FieldType::kRelation);
    SetFieldName(fields, *field, ValueText(ArgumentValue(request, "Name")).c_str());
    SetFieldComment(*field, ValueText(ArgumentValue(request, "Comment")).c_str());
    return m_answer(static_cast<int32_t>(field->GetID()));
}

// Turns a number into display text. The third argument, if not empty, asks for thousands
// separators, and the fourth names a style for negative numbers. More than four arguments answer
// empty.
const HValue& HDBFieldCommand::ViewNumberMethod(HArgs& args) {
    if (args.GetCount() > 4) return HValue::Empty();
    HString text;
    ValueToText(args.GetAt(0), args.GetAt(1).AsInt(), text);
    if (text.GetLength() > 0 && !args.GetAt(2).IsEmpty()) InsertThousandsSeparators(text);
    std::string out = text.GetText();
    const std::string style = ValueText(args.GetAt(3));
    // The style replaces the minus sign, after the separators are in: "-1,234" becomes "(1,234)"
    // with Parentheses and "△1,234" with Triangle1. Numbers without a minus are left alone, and an
    // unknown style keeps the minus.
    if (!out.empty() && out[0] == '-' && !style.empty()) {
        const std::string rest = out.substr(1);
        if (IsName(style.c_str(), "Parentheses")) out = "(" + rest + ")";
        else if (IsName(style.c_str(), "Triangle1")) out = "\x81\xA2" + rest;  // △
        else if (IsName(style.c_str(), "Triangle2")) out = "\x81\xA3" + rest;  // ▲
    }
    return m_answer(out.c_str());
}

// The widget goes straight into the page, so the answer is empty and adds nothing where the call
// stands. The lookup button and link methods do the same.
const HValue& HDBFieldCommand::ViewInputFieldMethod(HArgs& args) {
    WriteFieldInput(System(), ObjectArgument(args, 0), ObjectArgument(args, 1), FieldInputModeFromValue(args.GetAt(2)),
                    args.GetAt(3));
    return HValue::Empty();
}

const HValue& HDBFieldCommand::ViewLookupButtonMethod(HArgs& args) {
    HDBSystem& system = System();
    const HValue& view = args.GetAt(1);
    // No value means every view, which is what an empty argument or "all" asks for. A plain number
    // could not express that without taking one view number away.
    std::optional<int32_t> formView;
    if (!view.IsEmpty() && !IsName(ValueText(view).c_str(), "all")) formView = view.AsInt();
    WriteLookupButtons(system, ObjectArgument(args, 0), formView, !args.GetAt(2).IsEmpty());
    return HValue::Empty();
}

const HValue& HDBFieldCommand::ViewLookupLinkMethod(HArgs& args) {
    HDBSystem& system = System();
    // A fourth argument that is not empty suppresses the links.
    if (!args.GetAt(3).IsEmpty()) return HValue::Empty();
    WriteLookupLinks(system, ObjectArgument(args, 0), args.GetAt(1).AsInt(), args.GetAt(2).AsInt() != 0);
    return HValue::Empty();
}

const HValue& HDBFieldCommand::SetAccessMethod(HArgs& args) {
    SetFieldAccess(Args(), args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2));
    return HValue::Empty();
}

const HValue& HDBFieldCommand::AddAccessMethod(HArgs& args) {
    AddFieldAccess(Args(), args.GetAt(0).AsInt(), args.GetAt(1).AsInt());
    return HValue::Empty();
}

const HValue& HDBFieldCommand::DeleteAccessMethod(HArgs& args) {
    // Only the call itself is wanted, as the ids are call arguments. If it throws, no right is
    // deleted.
    Args();
    DeleteFieldAccess(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2));
    return HValue::Empty();
}

const HValue& HDBFieldCommand::ViewFieldIteratorMethod(HArgs& args) {
    HObject* inner = GetDatabaseInner(Library(), true);
    const bool unreadable = args.GetAt(1).AsInt() != 0;
    // "All" is tested as text before the argument is read as a view number.
    HDBViewFieldIterator* iterator = IsName(ValueText(args.GetAt(0)).c_str(), "All")
                                         ? NewAllFieldsIterator(inner, unreadable)
                                         : NewViewFieldIterator(inner, args.GetAt(0).AsInt(), unreadable);
    // Stored as an HObject pointer because ObjectArgument reads it back as one; a pointer of the
    // derived class could be a different address.
    m_answer.Value().SetPointer(static_cast<HObject*>(iterator));
    return m_answer.Value();
}

const HValue& HDBFieldCommand::EnableTimeCalcOperationMethod(HArgs& args) {
    const int32_t library = Library();
    const auto op = static_cast<int32_t>(CalcOperatorFromName(ValueText(args.GetAt(2)).c_str()));
    // Operand turns "12" from a request into field id 12, while a kind name stays text. Without it
    // an id sent by the form would be taken for a kind.
    return m_answer.TrueOrEmpty(
        CheckTimeCalcOperands(library, Operand(args.GetAt(0)), Operand(args.GetAt(1)), op) != 0);
}

// The number of arguments picks the question: one is a field object, two are a library and a field
// id, and more are a library, two operands and an operator. Without arguments the answer is the
// empty text.
const HValue& HDBFieldCommand::TimeCalcResultTypeMethod(HArgs& args) {
    System();
    TimeKind kind = TimeKind::kNone;
    const int32_t count = args.GetCount();
    if (count == 1) {
        if (auto* field = dynamic_cast<HDBField*>(ObjectArgument(args, 0))) kind = GetFieldTimeCalcKind(*field);
    } else if (count == 2) {
        kind = GetTimeCalcKindById(GetDatabaseInner(args.GetAt(0).AsInt(), true), args.GetAt(1).AsInt());
    } else if (count > 2) {
        const auto op = static_cast<int32_t>(CalcOperatorFromName(ValueText(args.GetAt(3)).c_str()));
        kind = GetTimeCalcResultKind(GetDatabaseInner(args.GetAt(0).AsInt(), true), Operand(args.GetAt(1)),
                                     Operand(args.GetAt(2)), op);
    }
    // The cast below needs these four kinds to have the same numbers in TimeKind and FieldType.
    // The others must not reach it, so they answer the empty text.
    const bool named = kind == TimeKind::kDate || kind == TimeKind::kTime || kind == TimeKind::kDateTime ||
                       kind == TimeKind::kTimeSpan;
    return m_answer(named ? FieldTypeName(static_cast<FieldType>(kind)) : "");
}

const HValue& HDBFieldCommand::ContainsMenuMethod(HArgs& args) {
    HObject* object = ObjectArgument(args, 0);
    // The list is asked for through QueryKind, so an object that is not a list answers empty
    // instead of being cast blindly.
    HVector* items = object != nullptr ? static_cast<HVector*>(object->QueryKind(kKindVector)) : nullptr;
    if (items == nullptr) return HValue::Empty();
    const std::string text = ValueText(args.GetAt(1));
    // Both sides are compared as text, so a stored number 5 matches "5".
    for (int32_t i = 0; i < items->GetCount(); ++i)
        if (ValueText(items->GetAt(i)) == text) return m_answer.TrueOrEmpty(true);
    return HValue::Empty();
}

const HValue& HDBFieldCommand::ContainsUserMenuMethod(HArgs& args) {
    auto* field = dynamic_cast<HDBField*>(ObjectArgument(args, 0));
    // An argument that is not a field, or an empty name, answers empty before the user list is
    // searched.
    if (field == nullptr || args.GetAt(1).IsEmpty()) return HValue::Empty();
    return m_answer.TrueOrEmpty(FieldUIDsContainUserName(*field, ValueText(args.GetAt(1)).c_str()) != 0);
}

const HValue& HDBFieldCommand::CopyMethod(HArgs& args) {
    const int32_t library = Library();
    // Without an argument, 0 is passed as the field id.
    return m_answer(DuplicateField(library, args.GetCount() > 0 ? args.GetAt(0).AsInt() : 0));
}

// Common body for the year, month and day of a date span; part is the index into the three numbers
// and must be 0, 1 or 2. A text that cannot be parsed answers empty, which differs from a part
// that is 0.
const HValue& HDBFieldCommand::DateSpanPart(HArgs& args, int32_t part) {
    if (args.GetCount() < 1) return HValue::Empty();
    int32_t parts[3] = {0, 0, 0};
    const std::string text = ValueText(args.GetAt(0));
    if (ParseDateSpan(text.c_str(), parts[0], parts[1], parts[2]) == 0) return HValue::Empty();
    return m_answer(parts[part]);
}

const HValue& HDBFieldCommand::IsUserValidMethod(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    HObject* field = ObjectArgument(args, 0);
    // A null field answers the number 0, while a call without arguments answers empty.
    return m_answer(field != nullptr ? IsCurrentSinceConnect(field) : 0);
}

// ---- What a type change would lose

const HValue& HDBFieldCommand::TypeChangeLossesMethod(HArgs& args) {
    const FieldType type = FieldTypeFromName(ValueText(args.GetAt(1)).c_str());
    // An unknown type name answers 0 before the library is opened.
    if (type == FieldType::kNone) return m_answer(0);
    // A POST goes on to change the field: its store is opened for writing from the first.
    HObject* inner = GetDatabaseInner(Library(), System().GetProperty("IsPostNoCSRF").AsInt() == 0);
    // Limits how many losses are collected as examples for the page. The answer is count, which is
    // kept apart from that list.
    constexpr int32_t kShown = 5;
    std::vector<HDBTypeChangeLoss> first;
    const int32_t count = FindTypeChangeLosses(inner, args.GetAt(0).AsInt(), type, kShown, &first);
    // The third argument asks for the examples as table rows. Only the rows are written, so the
    // page has to supply the table around them.
    if (!args.GetAt(2).IsEmpty()) {
        HResponse& out = System().GetRequest().GetResponse();
        for (const HDBTypeChangeLoss& loss : first) {
            out.PutPageText("<tr><td class=\"tv-lossrecord\">");
            out.PutPageInt(loss.record);
            out.PutPageText("</td><td class=\"tv-lossvalue\">");
            // The value is what a user stored in a record, so it is escaped; the record number
            // above is written as an integer and needs no escaping.
            out.PrintEscaped(std::string_view(loss.value.GetText(), loss.value.GetLength()), true, true);
            out.PutPageText("</td></tr>\n");
        }
    }
    return m_answer(count);
}
