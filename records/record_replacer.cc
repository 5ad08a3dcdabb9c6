// The bulk replacement walk and its request arguments.
#include "records/record_replacer.h"

#include <string>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/record_lock.h"
#include "model/record_selection.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/user_directory.h"
#include "objstore/object.h"
#include "objstore/record.h"
#include "server/request.h"
#include "tktools/cfxcoll.h"
#include "tktools/exceptions.h"

namespace {

// A stored query of the library; a missing list or id picks nothing, never every record.
bool HasQuery(HObject* inner, int32_t queryId) {
    HCollection* queries = AsCollection(inner->GetObject("Queries"));
    return queryId != 0 && queries != nullptr && queries->GetByID(queryId) != nullptr;
}

}  // namespace

int32_t HDBRecordReplacer::Run() {
    // Asked first: a missing service must stop the request before any page is committed.
    HDBNotifier::Require();
    HDBOperationLog::Require();
    const int32_t user = HDBUserDirectory::Require().GetCurrentUserId();
    HObject* inner = GetDatabaseInner(m_library, false);
    const int32_t scope = RecordRightScope(inner, m_library, kRightWrite);
    // A guest owns no records, not the ones that nobody owns.
    if (scope < 0 || (scope == 0 && user == 0)) return 0;

    const char* text = HasSearchText() ? GetSearchText() : nullptr;
    const char* draft = !IsGiven(text) && HasDraftKey() ? GetDraftKey() : nullptr;
    int32_t queryId = 0;
    if (!IsGiven(text) && !IsGiven(draft) && HasQueryID()) {
        queryId = GetQueryID();
        if (!HasQuery(inner, queryId)) return 0;
    }
    HRecordSelection selection(m_library, text, draft, queryId);
    if (!selection.Prepare()) return 0;
    m_locked.clear();

    // The confirming form posted again once its run ended: nothing more is changed.
    const std::string formKey = GetRunKey();
    int32_t answered = 0;
    if (FindEndedWalkKey(inner, kReplaceRun, formKey, answered)) return answered;

    const int32_t replaceType = GetReplaceType();
    HDBValueReplacerList replacers;
    HObject* pageInner = nullptr;
    int32_t count = 0;
    int32_t committed = 0;
    int32_t heldBatches = 0;
    // The run's mark, written with each batch: a replacement stopped part way says so, and the
    // same replacement sent again goes on after the last record it had reached instead of
    // replacing in those records a second time. A stopped run of the same replacement over
    // another reach (another user's own records, or every record) keeps its mark apart; the
    // records it changed are passed over here.
    HDBWalkRun run;
    run.kind = kReplaceRun;
    run.fid = GetFieldID();
    run.selection = RunSelection(selection.Identity());
    run.key = formKey;
    run.own = scope == 0 ? user : 0;
    run.holder = WalkHolderToken();
    run.args = GetFormArgs();
    ContinueWalkRun(inner, run);
    const std::vector<HDBWalkRun> others = OtherWalkRuns(inner, run);
    const int32_t before = run.count;
    int32_t last = run.last;
    bool logged = false;
    // Thrown at a page's end when another post of the same form took the run up meanwhile.
    struct TakenUp {};
    HDBLibraryAccess access;
    access.fetchInner = [this] { return GetDatabaseInner(m_library, false); };
    access.flush = [&] {
        // The replacers and the condition hold objects of the store that the flush drops.
        replacers.clear();
        selection.Release();
        pageInner = nullptr;
        run.last = last;
        run.count = before + count;
        MarkWalkRun(GetDatabaseInner(m_library, false), run);
        // The log has its line before the first changed records may go to the file, not only
        // when the walk ends: a replacement stopped at any point after that commit leaves its line.
        if (!logged && count > 0) {
            logged = true;
            WriteLogLine(-1);
        }
        if (!FlushDatabaseLettingOthersIn(m_library, heldBatches)) return;
        committed = count;
        // The requests let in may have taken the run up (the same form posted again): the one
        // that holds it goes on, this one stops with what it committed.
        if (!HoldsWalkRun(GetDatabaseInner(m_library, false), run)) throw TakenUp();
    };
    try {
        selection.Walk(access, [&](HObject* at, HObject* object) {
            const int32_t number = object->GetProperty("RNumber").AsInt();
            if (number <= run.last) return;
            last = number;
            if (pageInner != at) {
                replacers.clear();
                CreateValueReplacers(replacers);
                pageInner = at;
            }
            if (replacers.empty()) return;
            const int32_t creator = object->GetProperty("UID").AsInt();
            if (scope == 0 && creator != user) return;
            // Changed already by a narrower run of the same replacement, or by a stopped one of
            // another reach.
            if (run.Did(number, creator)) return;
            for (const HDBWalkRun& other : others)
                if (other.Did(number, creator)) return;
            if (!selection.Picks(at, object)) return;
            // An open edit form (the user's own in another window too) would save its values
            // back over the replacement, unseen.
            auto* lockable = dynamic_cast<HDBLockableRecord*>(object);
            if (lockable != nullptr && lockable->IsLocked()) {
                m_locked.push_back(object->GetProperty("RNumber").AsInt());
                return;
            }
            HRecord* record = AsRecord(object);
            int32_t changed = 0;
            // Every replacer runs, also after one has changed the record.
            for (auto& replacer : replacers) changed |= replacer->ReplaceIn(record, replaceType);
            if (changed == 0) return;
            TouchRecord(at, object, false);
            ++count;
        });
    } catch (const TakenUp&) {
        replacers.clear();
        selection.Release();
        // What this request committed is its own; the line of the end comes from the request
        // that finishes the run.
        if (committed > 0) Announce(committed);
        return committed;
    } catch (...) {
        replacers.clear();
        selection.Release();
        if (committed > 0) {
            // The failing page must not reach the file with the announcement's commit: only what
            // was committed is announced.
            // Stopped: its line went before its first commit; the end's line with the count
            // comes from the run that finishes it.
            HDBLibraryServices::Require().CloseLibraryStore(m_library);
            Announce(committed);
        }
        throw;
    }
    replacers.clear();
    HObject* at = GetDatabaseInner(m_library, false);
    std::vector<std::string> endedKeys;
    const int32_t settled = SettleOtherWalkRuns(at, run, others, &endedKeys);
    EndWalkRun(at, run);
    const int32_t total = before + count + settled;
    // Every form that started a part of what ended here answers as done when posted again.
    NoteEndedWalkKey(at, kReplaceRun, formKey, count);
    endedKeys.push_back(run.key);
    for (const std::string& key : endedKeys) NoteEndedWalkKey(at, kReplaceRun, key, total);
    if (count > 0) Announce(count);
    // A run that finishes a stopped one logs the end also when nothing was left to change.
    if (total > 0) WriteLogLine(total);
    return count;
}

std::string HDBRecordReplacer::RunSelection(const std::string& picked) {
    // Fields apart by a character no typed text holds.
    const char kApart = '\x1f';
    return std::to_string(GetReplaceType()) + kApart + GetOldText().GetText() + kApart + GetNewText().GetText() +
           kApart + picked;
}

void HDBRecordReplacer::WriteLogLine(int32_t count) {
    const int32_t replaceType = GetReplaceType();
    HDBReplaceLogDetails details;
    details.oldText = GetOldText().GetText();
    details.newText = GetNewText().GetText();
    details.overwrite = replaceType != 0;
    // A draft selection is not logged.
    if (HasQueryID())
        details.queryId = GetQueryID();
    else if (HasSearchText())
        details.searchText = GetSearchText();
    details.count = count;
    HDBOperationLog::Require().WriteReplace(m_library, GetFieldID(), details);
}

void HDBRecordReplacer::Announce(int32_t count) {
    StampMTime(GetDatabaseInner(m_library, false));
    const int32_t replaceType = GetReplaceType();
    HDBNotifier::Require().SendReplaceNotification(m_library, GetFieldID(), GetOldText().GetText(),
                                                   GetNewText().GetText(), count, replaceType);
}

// ---- From the request

HDBTolvaRecordReplacer::HDBTolvaRecordReplacer(HRequest& request, int32_t library)
    : HDBRecordReplacer(library), m_request(request) {
    const HValue* type = request.GetArgs().FindValue("ReplaceType");
    m_replaceType = type == nullptr || type->IsEmpty() ? 0 : type->AsInt();
}

const char* HDBTolvaRecordReplacer::ArgText(const char* name) {
    const HValue* value = m_request.GetArgs().FindValue(name);
    if (value == nullptr || value->IsEmpty()) return nullptr;
    const char* text = value->AsString();
    return *text != '\0' ? text : nullptr;
}

int32_t HDBTolvaRecordReplacer::GetFieldID() {
    const HValue* fid = m_request.GetArgs().FindValue("FID");
    return fid == nullptr || fid->IsEmpty() ? 0 : fid->AsInt();
}

int32_t HDBTolvaRecordReplacer::HasSearchText() { return ArgText("Text") != nullptr ? 1 : 0; }

int32_t HDBTolvaRecordReplacer::HasDraftKey() { return ArgText("SSID") != nullptr ? 1 : 0; }

int32_t HDBTolvaRecordReplacer::HasQueryID() {
    const HValue* qid = m_request.GetArgs().FindValue("QID");
    return qid != nullptr && !qid->IsEmpty() && qid->GetType() != kValueString ? 1 : 0;
}

const char* HDBTolvaRecordReplacer::GetSearchText() { return ArgText("Text"); }

const char* HDBTolvaRecordReplacer::GetDraftKey() { return ArgText("SSID"); }

std::string HDBTolvaRecordReplacer::GetRunKey() { return WalkKeyText(ArgText("RunKey")); }

std::string HDBTolvaRecordReplacer::GetFormArgs() {
    static constexpr const char* kCarried[] = {
        "FID",          "ReplaceType",    "OldStr",         "NewStr",       "DateOldStr",    "DateNewStr",
        "TimeOldStr",   "TimeNewStr",     "DateTimeOldStr", "DateTimeNewStr", "DayOldStr",   "HourOldStr",
        "MinuteOldStr", "SecondOldStr",   "DayNewStr",      "HourNewStr",   "MinuteNewStr",  "SecondNewStr"};
    std::string args;
    for (const char* name : kCarried) {
        const HValue* value = m_request.GetArgs().FindValue(name);
        if (value == nullptr || value->IsEmpty()) continue;
        args += std::string(name) + '\x1f' + value->AsString() + '\x1e';
    }
    return args;
}

int32_t HDBTolvaRecordReplacer::GetQueryID() { return HasQueryID() ? m_request.GetArgs().FindValue("QID")->AsInt() : 0; }

namespace {

using Replacer = std::unique_ptr<HDBRecordValueReplacer>;

// What a value replacer's maker reads: typed is the typed mode of one field, as against the text
// mode of a replacement over every field.
struct ReplacerContext {
    HDBField* field;
    HRequest& request;
    bool typed;
    int32_t replaceType;
};
using ReplacerMaker = Replacer (*)(const ReplacerContext&);

template <class R>
Replacer Plain(const ReplacerContext& c) {
    return std::make_unique<R>(c.field, c.request);
}

Replacer NumberReplacer(const ReplacerContext& c) {
    HRequest& r = c.request;
    if (c.replaceType == 0) {
        if (!IsReplaceNumber(r, "OldStr") || !IsReplaceNumber(r, "NewStr")) return nullptr;
    } else if (!ReplaceArgText(r, "NewStr").IsEmpty() && !IsReplaceNumber(r, "NewStr")) {
        // Overwriting with a typo would clear the field in every record.
        throw HServerException(HErrorCode::kReplaceNumberInvalid);
    }
    return std::make_unique<HDBTolvaNumberValueReplacer>(c.field, r);
}

// A date or a time: in text mode only when "OldStr" is a value of the kind.
template <class Typed, class Text, TimeKind kind>
Replacer MomentReplacer(const ReplacerContext& c) {
    if (c.typed) return std::make_unique<Typed>(c.field, c.request);
    HValue parsed;
    const HString old = ReplaceArgText(c.request, "OldStr");
    if (old.IsEmpty() || ParseValueOfKind(old.GetText(), static_cast<int32_t>(kind), parsed, false) == 0)
        return nullptr;
    return std::make_unique<Text>(c.field, c.request);
}

Replacer DateTimeReplacer(const ReplacerContext& c) {
    if (c.typed) return std::make_unique<HDBTolvaDateTimeValueReplacer>(c.field, c.request);
    HDateTime moment = kEmptyDateTime;
    const HString old = ReplaceArgText(c.request, "OldStr");
    if (old.IsEmpty() || !ParseDateTime(old.GetText(), moment, false) || !moment.date.IsValidDate()) return nullptr;
    return std::make_unique<HDBTolvaDateTimeStringValueReplacer>(c.field, c.request);
}

Replacer TimeSpanReplacer(const ReplacerContext& c) {
    if (c.typed) return std::make_unique<HDBTolvaTimeSpanValueReplacer>(c.field, c.request);
    int32_t seconds = 0;
    const HString old = ReplaceArgText(c.request, "OldStr");
    if (old.IsEmpty() || !ParseTimeSpan(old.GetText(), seconds)) return nullptr;
    return std::make_unique<HDBTolvaTimeSpanStringValueReplacer>(c.field, c.request);
}

// By position; null for a type whose values are not replaced.
constexpr ReplacerMaker kReplacerMakers[] = {
    /* String    */ Plain<HDBTolvaStringValueReplacer>,
    /* Text      */ Plain<HDBTolvaStringValueReplacer>,
    /* Number    */ NumberReplacer,
    /* URL       */ Plain<HDBTolvaURLValueReplacer>,
    /* Boolean   */ Plain<HDBTolvaBooleanValueReplacer>,
    /* Radio     */ Plain<HDBTolvaSelectValueReplacer>,
    /* Select    */ Plain<HDBTolvaSelectValueReplacer>,
    /* User      */ Plain<HDBTolvaUserValueReplacer>,
    /* Date      */ MomentReplacer<HDBTolvaDateValueReplacer, HDBTolvaDateStringValueReplacer, TimeKind::kDate>,
    /* Time      */ MomentReplacer<HDBTolvaTimeValueReplacer, HDBTolvaTimeStringValueReplacer, TimeKind::kTime>,
    /* DateTime  */ DateTimeReplacer,
    /* File      */ nullptr,
    /* Image     */ Plain<HDBTolvaImageValueReplacer>,
    /* Calc      */ nullptr,
    /* Numbering */ nullptr,
    /* TimeSpan  */ TimeSpanReplacer,
    /* TimeCalc  */ nullptr,
    /* Relation  */ nullptr,
};
static_assert(sizeof kReplacerMakers / sizeof kReplacerMakers[0] == kFieldTypeCount);

}  // namespace

std::unique_ptr<HDBRecordValueReplacer> HDBTolvaRecordReplacer::CreateValueReplacer(HDBField* field, int32_t textMode) {
    if (!field->IsWritable()) return nullptr;
    const auto position = static_cast<int32_t>(field->GetType());
    if (position < 0 || position >= kFieldTypeCount || kReplacerMakers[position] == nullptr) return nullptr;
    return kReplacerMakers[position]({field, m_request, textMode == 0, m_replaceType});
}

void HDBTolvaRecordReplacer::CreateValueReplacers(HDBValueReplacerList& list) {
    HObject* inner = GetDatabaseInner(m_library, false);
    const int32_t fid = GetFieldID();
    if (fid != 0) {
        if (HDBField* field = GetFieldById(inner, fid))
            if (auto replacer = CreateValueReplacer(field, 0)) list.push_back(std::move(replacer));
        return;
    }
    GetOrCreateChild(inner, "Fields", "DBFields");
    for (HDBField* field : ListFields(inner))
        if (auto replacer = CreateValueReplacer(field, 1)) list.push_back(std::move(replacer));
}

namespace {

int32_t ArgInt(HRequest& request, const std::string& name) {
    const HValue* value = request.GetArgs().FindValue(name);
    return value == nullptr || value->IsEmpty() ? 0 : value->AsInt();
}

// A typed moment of the field's kind in the field's text form; empty when there is none.
void MomentText(HRequest& request, HDBField& field, const char* which, HString& out) {
    out = "";
    switch (field.GetType()) {
        case FieldType::kDate: {
            const HValue value = ReplaceTypedMoment(request, std::string("Date") + which, static_cast<int32_t>(TimeKind::kDate));
            if (value.GetType() == kValueDate) FormatDate(value.AsDate(), out);
            break;
        }
        case FieldType::kTime: {
            const HValue value = ReplaceTypedMoment(request, std::string("Time") + which, static_cast<int32_t>(TimeKind::kTime));
            if (value.GetType() == kValueTime) FormatTimeOfField(value.AsTime(), out, field);
            break;
        }
        case FieldType::kDateTime: {
            const HValue value =
                ReplaceTypedMoment(request, std::string("DateTime") + which, static_cast<int32_t>(TimeKind::kDateTime));
            if (value.GetType() == kValueDateTime) FormatDateTimeOfField(value.AsDateTime(), out, field);
            break;
        }
        case FieldType::kTimeSpan: {
            const int64_t seconds = int64_t{ArgInt(request, std::string("Day") + which)} * 86400 +
                                    int64_t{ArgInt(request, std::string("Hour") + which)} * 3600 +
                                    int64_t{ArgInt(request, std::string("Minute") + which)} * 60 +
                                    ArgInt(request, std::string("Second") + which);
            FormatTimeSpanOfField(static_cast<int32_t>(seconds), out, field);
            break;
        }
        default: break;
    }
}

}  // namespace

void HDBTolvaRecordReplacer::MakeTexts() {
    if (m_textsMade) return;
    const int32_t fid = GetFieldID();
    if (fid == 0) {
        m_oldText = ReplaceArgText(m_request, "OldStr");
        m_newText = ReplaceArgText(m_request, "NewStr");
        m_textsMade = 1;
        return;
    }
    m_oldText = "";
    m_newText = "";
    HDBField* field = GetFieldById(GetDatabaseInner(m_library, false), fid);
    if (field == nullptr) return;
    switch (field->GetType()) {
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kNumber:
        case FieldType::kURL:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kImage:
            m_oldText = ReplaceArgText(m_request, "OldStr");
            m_newText = ReplaceArgText(m_request, "NewStr");
            break;
        case FieldType::kBoolean:
            m_oldText = ArgInt(m_request, "OldStr") != 0 ? "1" : "0";
            m_newText = ArgInt(m_request, "NewStr") != 0 ? "1" : "0";
            break;
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kTimeSpan:
            MomentText(m_request, *field, "OldStr", m_oldText);
            MomentText(m_request, *field, "NewStr", m_newText);
            break;
        // Not replaced: the texts stay empty.
        case FieldType::kFile:
        case FieldType::kCalc:
        case FieldType::kNumbering:
        case FieldType::kTimeCalc:
        case FieldType::kRelation:
        case FieldType::kNone: break;
    }
    m_textsMade = 1;
}

const HString& HDBTolvaRecordReplacer::GetOldText() {
    MakeTexts();
    return m_oldText;
}

const HString& HDBTolvaRecordReplacer::GetNewText() {
    MakeTexts();
    return m_newText;
}

// ---- Entry points of the page object

int32_t ReplaceRecords(HRequest& request, int32_t library, std::vector<int32_t>* locked) {
    HDBTolvaRecordReplacer replacer(request, library);
    const int32_t count = replacer.Run();
    if (locked != nullptr) *locked = replacer.GetLockedRecords();
    return count;
}

void MakeReplaceStrings(HRequest& request, int32_t library) {
    HDBTolvaRecordReplacer replacer(request, library);
    HCGIArgs& args = request.GetArgs();
    auto put = [&](const char* name, const HString& text) {
        HProperty* entry = args.FindByName(name);
        if (entry == nullptr) entry = &args.Add(name);
        entry->SetValue(TextValue(text.GetText()));
    };
    if (replacer.GetReplaceType() == 0) put("OldStr", replacer.GetOldText());
    put("NewStr", replacer.GetNewText());
}
