// The methods of "Command": value helpers (bit logic, arithmetic, dates and times, texts), the
// edit-session key and the drafts, and the access settings it dispatches.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "pages/access_settings.h"
#include "pages/page_objects.h"
#include "query/library_search.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

bool IsBlank(const HValue& value) { return value.IsEmpty(); }

HValue DateValueOf(const HDate& date) {
    HValue v;
    v.SetDate(date);
    return v;
}

HValue TimeValueOf(const HTime& time) {
    HValue v;
    v.SetTime(time);
    return v;
}

}  // namespace

const HValue& HDBCommand::LongOrEmpty(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) return HValue::Empty();
    return m_answer(static_cast<int32_t>(value));
}

// ---- the page footer, the edit-session key and the drafts ----

const HValue& HDBCommand::HideCopyrightMethod(HArgs&) {
    GetScript().m_footerDone = 1;
    return HValue::Empty();
}

const HValue& HDBCommand::CreateSessionMethod(HArgs&) {
    Request();
    DraftKey key(m_system->GetDrafts().GetDraftContext(), nullptr);
    // A guest's key is his in this session only.
    key.RememberForGuest();
    return m_answer(key.GetKeyText().c_str());
}

const HValue& HDBCommand::GetSearchDraftMethod(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    Request();
    std::string text = args.GetAt(0).AsString();
    DraftKey key(m_system->GetDrafts().GetDraftContext(), text.c_str());
    std::string path;
    if (!key.GetOwnFilePath(path)) return HValue::Empty();
    m_searchDraft.Load(path.c_str());
    m_answer.Value().SetPointer(static_cast<HObject*>(&m_searchDraft));
    return m_answer.Value();
}

const HValue& HDBCommand::GetLibrarySearchDraftMethod(HArgs& args) {
    Request();
    HDBLibrarySearchDraft* draft = GetLibrarySearchDraft(args.GetAt(0).AsString());
    m_answer.Value().SetPointer(static_cast<HObject*>(draft));
    return m_answer.Value();
}

const HValue& HDBCommand::SetSearchDraftMethod(HArgs& args) {
    if (m_searchForm == nullptr) throw HServerException(HErrorCode::kNotWired);
    Request();
    std::string key = args.GetAt(0).IsEmpty() ? m_system->GetDraftKeyArgument().AsString() : args.GetAt(0).AsString();
    HDBSearchDraft draft;
    draft.SetFromParameter(*m_searchForm);
    draft.Save(m_system->GetDrafts().GetDraftContext(), key.c_str());
    return HValue::Empty();
}

const HValue& HDBCommand::GetDraftMethod(HArgs&) {
    Request();
    m_answer.Value().SetPointer(m_system->GetDrafts().GetRequestDraft());
    return m_answer.Value();
}

const HValue& HDBCommand::ClearDraftMethod(HArgs&) {
    Request();
    m_system->GetDrafts().RemoveRequestDraft();
    return HValue::Empty();
}

// ---- integer arithmetic: a result that a long cannot hold answers empty ----

const HValue& HDBCommand::AndLogicMethod(HArgs& args) { return m_answer(args.GetAt(0).AsInt() & args.GetAt(1).AsInt()); }
const HValue& HDBCommand::OrLogicMethod(HArgs& args) { return m_answer(args.GetAt(0).AsInt() | args.GetAt(1).AsInt()); }

const HValue& HDBCommand::CalcMultiMethod(HArgs& args) {
    return LongOrEmpty(int64_t{args.GetAt(0).AsInt()} * args.GetAt(1).AsInt());
}

const HValue& HDBCommand::CalcDivMethod(HArgs& args) {
    int64_t b = args.GetAt(1).AsInt();
    if (b == 0) return HValue::Empty();
    return LongOrEmpty(int64_t{args.GetAt(0).AsInt()} / b);
}

const HValue& HDBCommand::CalcModMethod(HArgs& args) {
    int64_t b = args.GetAt(1).AsInt();
    if (b == 0) return HValue::Empty();
    return LongOrEmpty(int64_t{args.GetAt(0).AsInt()} % b);
}

const HValue& HDBCommand::CalcPercentMethod(HArgs& args) {
    double b = args.GetAt(1).AsInt();
    if (b == 0) return HValue::Empty();
    double percent = std::trunc(args.GetAt(0).AsInt() / b * 100);
    if (!(percent >= INT32_MIN && percent <= INT32_MAX)) return HValue::Empty();
    return m_answer(static_cast<int32_t>(percent));
}

const HValue& HDBCommand::IsZeroMethod(HArgs& args) {
    const HValue& v = args.GetAt(0);
    return m_answer.TrueOrEmpty(!IsBlank(v) && v.AsDouble() == 0);
}

// ---- dates and times: a part outside its range answers empty, never a cut-down date ----

const HValue& HDBCommand::GetDateMethod(HArgs& args) {
    HDate date{};
    if (!date.Set(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt())) return HValue::Empty();
    return m_answer(DateValueOf(date));
}

const HValue& HDBCommand::GetTimeMethod(HArgs& args) {
    HTime time{};
    if (!time.Set(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt(), 0)) return HValue::Empty();
    return m_answer(TimeValueOf(time));
}

const HValue& HDBCommand::GetDateTimeMethod(HArgs& args) {
    HDateTime dt{};
    if (!dt.date.Set(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt()) ||
        !dt.time.Set(args.GetAt(3).AsInt(), args.GetAt(4).AsInt(), args.GetAt(5).AsInt(), 0))
        return HValue::Empty();
    m_answer.Value().SetDateTime(dt);
    return m_answer.Value();
}

const HValue& HDBCommand::RegulateDateMethod(HArgs& args) {
    HCGIArgs& request = Args();
    std::string name = args.GetAt(0).AsString();
    HValue year = ArgumentValue(request, (name + ".Year").c_str());
    HValue month = ArgumentValue(request, (name + ".Month").c_str());
    HValue day = ArgumentValue(request, (name + ".Day").c_str());
    HValue value = ArgumentValue(request, name.c_str());
    HValue today = DateValueOf(m_system->GetRequestDateTime().date);
    if (IsBlank(year)) {
        if (IsBlank(month) && IsBlank(day) && (IsBlank(value) || value.GetType() == kValueDate)) return HValue::Empty();
        SetArgumentValue(request, name.c_str(), HValue());
    } else if (IsBlank(month) || IsBlank(day)) {
        SetArgumentValue(request, name.c_str(), HValue());
    } else if (year.AsInt() >= 1 && year.AsInt() <= 10000) {
        if (IsBlank(value)) return HValue::Empty();
        if (value.GetType() != kValueDate) SetArgumentValue(request, name.c_str(), HValue());
        else if (!value.AsDate().IsValidDate()) SetArgumentValue(request, name.c_str(), today);
    } else {
        SetArgumentValue(request, name.c_str(), today);
    }
    return HValue::Empty();
}

const HValue& HDBCommand::RegulateTimeMethod(HArgs& args) {
    HCGIArgs& request = Args();
    std::string name = args.GetAt(0).AsString();
    HValue hour = ArgumentValue(request, (name + ".Hour").c_str());
    HValue minute = ArgumentValue(request, (name + ".Minute").c_str());
    HValue second = ArgumentValue(request, (name + ".Second").c_str());
    HValue value = ArgumentValue(request, name.c_str());
    HValue midnight = TimeValueOf(HTime{0, 0, 0, 0});
    if (IsBlank(hour) || IsBlank(minute) || (!IsBlank(args.GetAt(1)) && IsBlank(second))) {
        SetArgumentValue(request, name.c_str(), HValue());
    } else if (hour.AsInt() > 23) {
        SetArgumentValue(request, name.c_str(), midnight);
    } else if (!IsBlank(value)) {
        if (value.GetType() != kValueTime) SetArgumentValue(request, name.c_str(), HValue());
        else if (!value.AsTime().IsValid()) SetArgumentValue(request, name.c_str(), midnight);
    }
    return HValue::Empty();
}

const HValue& HDBCommand::GetTermYearMethod(HArgs&) {
    Request();
    int32_t year = m_system->GetRequestDateTime().date.year;
    return m_answer(year > 1992 ? year + 7 : 2000);
}

// ---- texts and values ----

const HValue& HDBCommand::StrMidMethod(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    std::string text = ValueText(args.GetAt(0));
    int64_t start = std::max<int32_t>(args.GetAt(1).AsInt(), 0);
    if (start >= static_cast<int64_t>(text.size())) return HValue::Empty();
    size_t count = text.size() - static_cast<size_t>(start);
    if (args.GetCount() >= 3 && args.GetAt(2).AsInt() >= 0)
        count = std::min<size_t>(count, static_cast<size_t>(args.GetAt(2).AsInt()));
    m_answer.Value().SetString(text.data() + start, static_cast<int32_t>(count));
    return m_answer.Value();
}

const HValue& HDBCommand::StrCompareMethod(HArgs& args) {
    std::string a = ValueText(args.GetAt(0));
    std::string b = ValueText(args.GetAt(1));
    HString left;
    left.Assign(a.c_str(), -1);
    return m_answer(left.Compare(b.c_str()));
}

const HValue& HDBCommand::ConvertMethod(HArgs& args) {
    Request();
    return m_answer(RequireDataConverterStatus().ConvertAll(args.GetAt(0).AsInt()));
}

const HValue& HDBCommand::ValueTypeMethod(HArgs& args) { return m_answer(ValueTypeName(args.GetAt(0).GetType())); }

const HValue& HDBCommand::RestoreDatabaseMethod(HArgs& args) {
    if (args.GetAt(0).IsEmpty()) return HValue::Empty();
    Request();
    std::string name = args.GetAt(0).AsString();
    // What the restore page words its answer by: 0 nothing needed, 1 the mirror rebuilt from a
    // file written back, 2 put back from the mirror.
    return m_answer(static_cast<int32_t>(m_system->OpenStoreByName(name.c_str(), args.GetAt(1).AsInt())));
}

const HValue& HDBCommand::FileExistMethod(HArgs& args) {
    if (args.GetCount() < 1 || args.GetAt(0).IsEmpty()) return HValue::Empty();
    std::string path = args.GetAt(0).AsString();
    // A relative path is read from the program directory, as every data path is.
    if (path[0] != '/' && m_system != nullptr) path = m_system->GetProgramDirectory() + path;
    struct stat status;
    return m_answer.TrueOrEmpty(::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode));
}

// ---- the access settings of "Command" ----

const HValue& HDBCommand::SetCreaterMethod(HArgs&) {
    SetCreater(Args());
    return HValue::Empty();
}

const HValue& HDBCommand::UpdateAccessLevelMethod(HArgs&) {
    UpdateAccessLevel(Args());
    return HValue::Empty();
}

const HValue& HDBCommand::AddCreateAccessMethod(HArgs&) {
    AddCreateAccess(Args());
    return HValue::Empty();
}

const HValue& HDBCommand::SetCreateAccessMethod(HArgs& args) {
    SetCreateAccess(Args(), args.GetAt(0));
    return HValue::Empty();
}

const HValue& HDBCommand::DeleteCreateAccessMethod(HArgs& args) {
    DeleteCreateAccess(args.GetAt(0));
    return HValue::Empty();
}
