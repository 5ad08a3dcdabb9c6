// Arbitrary argument sets into every form reader of the pages: split dates and times, spans typed
// as counts, day spans, the default-display, search-condition, condition-format, notification,
// mail-preview, field-layout and totaling readers. The library has one field of each type (a
// Relation field looking up a date, TimeCalc fields of each result kind), so values are typed by
// real fields. Each input line is "name=value" (the value typed as the request types it); in a
// value, "#n" stands for the id of the n-th field of the library (the type positions, then the
// TimeCalc fields). Every failure must be one of the documented codes of the reader that raised it.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/library_world.h"
#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "tktools/collection.h"

namespace fuzz_page_form_readers {

using C = HErrorCode;
using Codes = std::set<int32_t>;

Codes CodesOf(std::initializer_list<C> codes) {
    Codes out;
    for (C code : codes) out.insert(static_cast<int32_t>(code));
    return out;
}

// The typed dates, times and spans every reader reads the same way.
const Codes kTyped = CodesOf({C::kInvalidDate, C::kInvalidTime, C::kInvalidDateTime, C::kTimeSpanPartInvalid,
                              C::kDaySpanCountInvalid, C::kDaySpanOutOfRange});
const Codes kSearch = [] {
    Codes codes = kTyped;
    codes.insert(static_cast<int32_t>(C::kObjectMissing));
    return codes;
}();
const Codes kConditionFormat = [] {
    Codes codes = kTyped;
    for (C code : {C::kNameEmpty, C::kConditionFormatNameTaken, C::kConditionFormatNumberInvalid})
        codes.insert(static_cast<int32_t>(code));
    return codes;
}();
const Codes kNotification = [] {
    Codes codes = kTyped;
    codes.insert(static_cast<int32_t>(C::kNotificationNumberInvalid));
    return codes;
}();

template <class F>
void Checked(const Codes& documented, F&& call) {
    try {
        call();
    } catch (const HServerException& e) {
        if (!documented.contains(e.GetCode())) {
            std::fprintf(stderr, "undocumented error %d\n", e.GetCode());
            fuzz::Fail();
        }
    }
}

void Walk(HVectorIterator* it) {
    while (it != nullptr && it->HasMore()) it->Next();
}

// A guest's request over a library with one field of each type, a related library whose date a
// Relation field looks up, and a condition-format list holding one named condition.
struct World : fuzz::HRequestWorld {
    World() : HRequestWorld("page_form_readers_fuzz", false) {
        library = MakeLibrary();
        HObject* inner = GetDatabaseInner(library, false);
        for (int32_t type = 0; type < kFieldTypeCount; ++type) {
            HDBField* field = CreateField(inner, static_cast<FieldType>(type));
            // Seconds and every span unit shown at odd positions (Time, TimeSpan), none at even ones.
            for (const char* flag : {"Second", "UnitDay", "UnitHour", "UnitMinute", "UnitSecond"})
                field->SetProperty(flag, LongValue(type % 2));
            fields.push_back(static_cast<int32_t>(field->GetID()));
        }
        TimeCalc(inner, "datetime", "datetime", "Minus");
        TimeCalc(inner, "date", "timespan", "Plus");
        TimeCalc(inner, "time", "timespan", "Plus");
        TimeCalc(inner, "datetime", "timespan", "Plus");

        const int32_t related = MakeLibrary();
        HObject* relatedInner = GetDatabaseInner(related, false);
        const int32_t relatedKey = static_cast<int32_t>(CreateField(relatedInner, FieldType::kString)->GetID());
        const int32_t relatedDay = static_cast<int32_t>(CreateField(relatedInner, FieldType::kDate)->GetID());
        const int32_t relation = CreateFieldRelation("R", library, fields[static_cast<int32_t>(FieldType::kString)],
                                                     related, relatedKey, 0, 0, 0);
        HDBField* lookup = GetFieldById(inner, fields[static_cast<int32_t>(FieldType::kRelation)]);
        SetFieldLookupState(*lookup, true, library, relation, relatedDay);

        conditions = GetOrCreateFormatConditions(GetOrCreateChild(inner, "Format", "Object"));
        HDBConditionFormat* taken = conditions->NewConditionFormat();
        taken->SetName("Late");
        takenId = static_cast<int32_t>(taken->GetID());
    }
    static int32_t MakeLibrary() {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }
    void TimeCalc(HObject* inner, const char* first, const char* second, const char* op) {
        HDBField* field = CreateField(inner, FieldType::kTimeCalc);
        fields.push_back(static_cast<int32_t>(field->GetID()));
        HObject* calculator = GetOrCreateChild(field, "TimeCalc", "Object");
        calculator->SetProperty("CalcType", "Operation");
        calculator->SetProperty("Operand1", first);
        calculator->SetProperty("Operand2", second);
        calculator->SetProperty("Operator", op);
    }
    // "#n" in a value: the id of the n-th field made (mod their count): the type positions, then
    // the TimeCalc fields of a span, a date, a time and a date-time.
    std::string WithFieldIds(const std::string& text) const { return fuzz::WithFieldIds(fields, text); }

    int32_t library = 0;
    std::vector<int32_t> fields;
    HDBConditionFormats* conditions = nullptr;
    int32_t takenId = 0;
};

void ReadSearchForm(World& world, HCGIArgs& args) {
    HDBTolvaSearchConditionParameter form;
    form.Attach(&world.system);
    form.GetLevel();
    for (int32_t group = 0; group <= 3; ++group) {
        form.GetOR(group);
        form.GetCC(group);
        for (int32_t i = 0; i < 3; ++i) {
            form.GetFID(group, i);
            form.GetExpr(group, i);
            form.GetLogin(group, i);
            form.GetDaySpanExpr(group, i);
            Checked(kSearch, [&] { form.GetValue(group, i); });
            Checked(kSearch, [&] { form.GetDaySpanValue(group, i); });
        }
    }
    static const char* const kSpan[4] = {"Day0", "Hour0", "Minute0", "Second0"};
    int32_t seconds = 0;
    Checked(kTyped, [&] { ReadTimeSpanParts(args, kSpan, seconds); });
    HDBTolvaDefaultCGIParameter defaults(args);
    defaults.GetSID();
    for (auto number : {&HDBTolvaDefaultCGIParameter::GetRev, &HDBTolvaDefaultCGIParameter::GetVID,
                        &HDBTolvaDefaultCGIParameter::GetFVID, &HDBTolvaDefaultCGIParameter::GetQID})
        (defaults.*number)();
}

void ReadConditionFormat(World& world, HDBConditionFormats* list, int32_t item) {
    HDBTolvaConditionFormatParameter form(world.system);
    form.Bind(list, item);
    Checked(kConditionFormat, [&] { form.GetName(); });
    form.GetFID();
    Checked(kConditionFormat, [&] { form.GetValue(); });
    for (auto number : {&HDBTolvaConditionFormatParameter::GetLogin, &HDBTolvaConditionFormatParameter::GetSize,
                        &HDBTolvaConditionFormatParameter::GetBold, &HDBTolvaConditionFormatParameter::GetItalic,
                        &HDBTolvaConditionFormatParameter::GetUnderline})
        (form.*number)();
    form.GetExpr();
    form.GetBgColor();
    form.GetColor();
    form.GetDaySpanExpr();
    Checked(kConditionFormat, [&] { form.GetDaySpanValue(); });
}

void ReadNotification(HDBTolvaNotificationCGIParameter& form) {
    form.GetName();
    using N = HDBTolvaNotificationCGIParameter;
    for (auto number : {&N::GetType, &N::GetFID, &N::GetCreator, &N::GetEvent, &N::GetURL, &N::GetRecord,
                        &N::GetRecordComment})
        (form.*number)();
    Checked(kNotification, [&] { form.GetValue(); });
    form.GetExpr();
    form.GetSubject();
    form.GetMailFooter();
    form.GetDaySpanExpr();
    Walk(form.GetUIDs());
    Walk(form.GetAddresses());
    Walk(form.GetNFIDs());
    Checked(kNotification, [&] { form.GetDaySpanValue(); });
}

// The field-layout reader raises nothing of its own.
void ReadFieldLayout(HCGIArgs& args) {
    using L = HDBTolvaFieldLayoutFormatParameter;
    L form(args);
    for (auto number : {&L::GetFieldNameNoWrap, &L::GetFieldNameSize, &L::GetNoWrap, &L::GetSize, &L::GetBold,
                        &L::GetItalic, &L::GetUnderline, &L::HasThumbnailSettings, &L::GetThumbnail, &L::GetThumbWidth,
                        &L::GetThumbHeight, &L::HasDateTimeType, &L::GetCommentSize})
        (form.*number)();
    for (auto text : {&L::GetFieldNameAlign, &L::GetFieldNameVAlign, &L::GetFieldNameColor, &L::GetFieldNameBgColor,
                      &L::GetBgColor, &L::GetAlign, &L::GetVAlign, &L::GetColor, &L::GetDateTimeType,
                      &L::GetCommentVAlign, &L::GetCommentColor})
        (form.*text)();
}

// The totaling reader raises nothing of its own either; its levels are tried outside 1-3 too.
void ReadTotaling(HCGIArgs& args) {
    using T = HDBTolvaTotalingCGIParameter;
    T form(args);
    for (auto value : {&T::GetName, &T::GetType, &T::GetValueField, &T::GetSortName}) (form.*value)();
    form.GetSortDirection();
    form.IsCrossTable();
    for (int32_t level = 0; level <= 4; ++level) {
        for (auto value : {&T::GetSubField, &T::GetDateFormat, &T::GetCrossField, &T::GetCrossDateFormat})
            (form.*value)(level);
        form.GetGraph(level);
    }
}

}  // namespace fuzz_page_form_readers

FUZZ_TARGET(page_form_readers) {
    using namespace fuzz_page_form_readers;
    if (size > 8192) return 0;
    static World* world = new World;
    HRequest& request = world->server.GetRequest();
    HCGIArgs& args = request.GetArgs();
    args.RemoveAll();
    // The input's own "DID" comes later and is not the one read.
    args.Add("DID").SetValue(LongValue(world->library));
    fuzz::ForEachInputLine(std::string(reinterpret_cast<const char*>(data), size),
                           [&](const std::string& name, const std::string& text) {
                               if (!name.empty()) fuzz::AddArgument(request, name, world->WithFieldIds(text));
                           });

    ReadSearchForm(*world, args);
    ReadConditionFormat(*world, nullptr, 0);
    ReadConditionFormat(*world, world->conditions, 0);
    ReadConditionFormat(*world, world->conditions, world->takenId);
    for (bool noValue : {false, true}) {
        HDBTolvaNotificationCGIParameter form(world->system, noValue);
        ReadNotification(form);
    }
    static const char* const kListed[] = {"1", "2"};
    HNameList listed(kListed);
    HDBTolvaNotificationMailPreviewParameter preview(world->system, &listed);
    ReadNotification(preview);
    ReadFieldLayout(args);
    ReadTotaling(args);

    // The argument walks are the request's objects: each input is a request of its own.
    request.GetCreatedObjects().Clear();
    return 0;
}
