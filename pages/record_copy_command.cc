// "RecordCopy": a library's record-copy definitions and the steps of a copy run.
#include "pages/record_copy_command.h"

#include "pages/form_readers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "pages/form_readers.h"
#include "model/library_store.h"
#include "objstore/store_settings.h"
#include "query/stored_queries.h"
#include "records/record_copier.h"
#include "server/cgi_args.h"
#include "server/drafts.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

#define RECORD_COPY_METHOD_ROWS(X) \
    X("Exec", ExecMethod)          \
    X("Add", AddMethod)            \
    X("Modify", ModifyMethod)      \
    X("Delete", DeleteMethod)      \
    X("Copy", CopyMethod)          \
    X("StoppedRun", StoppedRunMethod)    \
    X("EndRun", EndRunMethod)            \
    X("TakeDestinations", TakeDestinationsMethod)

#define RECORD_COPY_ROW(name, fn) {name, &HDBRecordCopyCommand::fn},

const HValue& HDBRecordCopyCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBRecordCopyCommand> kRows[] = {RECORD_COPY_METHOD_ROWS(RECORD_COPY_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBRecordCopyCommand::MethodNames() {
    static constexpr const char* kNames[] = {RECORD_COPY_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

int32_t HDBRecordCopyCommand::Library() { return ArgumentValue(Args(), "DID").AsInt(); }

HDBRecordCopier& HDBRecordCopyCommand::RequireCopier(HArgs& args, HDBRecordCopiers*& list) {
    list = GetRecordCopiersOfDatabase(Library());
    HDBRecordCopier* copier = list != nullptr ? list->GetRecordCopier(args.GetAt(0).AsInt()) : nullptr;
    if (copier == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return *copier;
}

namespace {

// The rows 1..count of the definition form that the request holds a "SrcFID<row>" for, in row
// order: a row without it pairs nothing, and reading the rows off the arguments keeps a huge
// "CC" from walking rows that were never sent.
std::vector<int32_t> SentPairRows(HCGIArgs& request, int32_t count) {
    constexpr std::string_view kPrefix = "SrcFID";
    std::vector<int32_t> rows;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        const HString& name = request.GetAt(i).GetName();
        const std::string_view text(name.GetText(), static_cast<size_t>(name.GetLength()));
        if (text.size() <= kPrefix.size() || CompareArgNames(text.substr(0, kPrefix.size()), kPrefix) != 0) continue;
        const std::string_view digits = text.substr(kPrefix.size());
        int32_t row = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
        // Only the name "%d" writes for the row is that row's.
        if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '0') continue;
        if (row >= 1 && row <= count) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

void HDBRecordCopyCommand::ApplyForm(HDBRecordCopier& copier, HDBRecordCopiers& list) {
    HCGIArgs& request = Args();
    copier.SetName(ValueText(ArgumentValue(request, "Name")).c_str(), list);
    copier.SetDestinationLibrary(ArgumentValue(request, "DestDID").AsInt());
    copier.ClearFieldPairs();
    int32_t pairs = 0;
    for (int32_t row : SentPairRows(request, ArgumentValue(request, "CC").AsInt())) {
        const int32_t source = ArgumentValue(request, ("SrcFID" + std::to_string(row)).c_str()).AsInt();
        const int32_t destination = ArgumentValue(request, ("DestFID" + std::to_string(row)).c_str()).AsInt();
        if (source == 0 || destination == 0) continue;
        copier.AddFieldPair(source, destination);
        ++pairs;
    }
    if (pairs == 0) throw HServerException(HErrorCode::kRecordCopyNoPair);
}

// ---- The definitions

void HDBRecordCopyCommand::TakeDestinationFirst() {
    // The form reads the destination's fields after the definition is changed: a destination that
    // comes before this library is taken now, while nothing of this one is changed, so that the
    // request does not wait for it while holding this library with its changes.
    TakeEarlierLibraries({{ArgumentValue(Args(), "DestDID").AsInt(), kAccessRead}}, Library());
}

const HValue& HDBRecordCopyCommand::TakeDestinationsMethod(HArgs&) {
    // The pages that show the definitions read their destinations; an ordinary request of this
    // library takes none of them (only the one that copies writes one, and takes it itself).
    std::vector<HDBLibraryTake> destinations;
    HDBRecordCopiers* list = GetRecordCopiers(ReadInner(Library()));
    for (int32_t i = 0, count = list != nullptr ? list->GetCount() : 0; i < count; ++i)
        if (HDBRecordCopier* copier = list->GetRecordCopier(static_cast<int32_t>(list->GetIDAt(i))))
            destinations.push_back({copier->GetDestinationLibraryId(), kAccessRead});
    TakeEarlierLibraries(destinations, Library());
    return HValue::Empty();
}

const HValue& HDBRecordCopyCommand::AddMethod(HArgs&) {
    TakeDestinationFirst();
    HDBRecordCopiers* list = GetOrCreateRecordCopiersOfDatabase(Library());
    HDBRecordCopier* copier = list->NewRecordCopier();
    // A refused form leaves the new definition behind only in this request, which then commits
    // nothing.
    ApplyForm(*copier, *list);
    return m_answer(static_cast<int32_t>(copier->GetID()));
}

const HValue& HDBRecordCopyCommand::ModifyMethod(HArgs& args) {
    TakeDestinationFirst();
    HDBRecordCopiers* list = nullptr;
    HDBRecordCopier& copier = RequireCopier(args, list);
    ApplyForm(copier, *list);
    return HValue::Empty();
}

const HValue& HDBRecordCopyCommand::DeleteMethod(HArgs& args) {
    HDBRecordCopiers* list = GetRecordCopiersOfDatabase(Library());
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // A definition that is not there is refused, not reported as deleted.
    if (!list->RemoveByID(args.GetAt(0).AsInt())) throw HServerException(HErrorCode::kObjectMissing);
    return HValue::Empty();
}

const HValue& HDBRecordCopyCommand::CopyMethod(HArgs& args) {
    HDBRecordCopiers* list = nullptr;
    HDBRecordCopier& copier = RequireCopier(args, list);
    HDBRecordCopier* copy = list->NewRecordCopier();
    copier.CopyTo(*copy, *list);
    return m_answer(static_cast<int32_t>(copy->GetID()));
}

// ---- The run

const HValue& HDBRecordCopyCommand::ExecMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HDBRecordCopiers* list = nullptr;
    HDBRecordCopier* found = &RequireCopier(args, list);
    // The order of the library stores: a destination that comes before the source is taken
    // first, and the source, let go of meanwhile, is read again.
    if (TakeEarlierLibraries({{found->GetDestinationLibraryId(), -1}}, Library())) found = &RequireCopier(args, list);
    HDBRecordCopier& copier = *found;
    // The run's one-time key (the run page makes one for every run): a step posted twice copies
    // once, and the destination's note of its steps is what the counts are taken from; the form's
    // count is only checked against them (a count the run never had is refused), never added to.
    // A text that is no key names no run.
    const std::string runKey = ValueText(ArgumentValue(request, "RunKey"));
    if (!runKey.empty() && !IsValidDraftKeyText(runKey)) throw HServerException(HErrorCode::kRecordCopyStepMismatch);
    copier.SetRunKey(runKey.c_str());
    int32_t count = args.GetAt(3).AsInt();
    copier.SetProgressCounter(&count);
    const int32_t carriedDropped = runKey.empty() ? ArgumentValue(request, "Dropped").AsInt() : 0;
    copier.SetCarriedDropped(carriedDropped);
    int32_t head = args.GetAt(1).AsInt();
    int32_t headId = args.GetAt(2).AsInt();

    const std::string text = ValueText(ArgumentValue(request, "Text"));
    const std::string draftKey = ValueText(ArgumentValue(request, "SSID"));
    const HValue& query = ArgumentValue(request, "QID");
    int32_t more = 0;
    if (!text.empty()) {
        more = copier.RunWithText(text.c_str(), head, headId);
    } else if (!draftKey.empty()) {
        // The key becomes a file name: a text that is no key is refused before it is used.
        if (!IsValidDraftKeyText(draftKey)) throw HServerException(HErrorCode::kInvalidArgument);
        more = copier.RunWithDraft(draftKey.c_str(), head, headId);
    } else if (!query.IsEmpty() && query.GetType() != kValueString) {
        // The request gives a number for digits; a query id made a text is no query id.
        HDBQueries* queries = GetQueriesOfDatabase(Library());
        HDBQuery* stored = queries != nullptr ? queries->GetQuery(static_cast<uint32_t>(query.AsInt())) : nullptr;
        if (stored == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        more = copier.RunWithQuery(stored, head, headId);
    } else {
        more = copier.RunAll(head, headId);
    }
    // A step of a run that had ended: nothing was copied, the page says the run is done.
    if (more == kCopyRunEnded) return m_answer("ended");

    SetArgumentValue(request, "Count", LongValue(count));
    // The values left empty travel between the steps beside the count; a forged total stops at
    // the largest long instead of wrapping.
    int32_t runDropped = 0;
    const int64_t dropped = copier.GetRunDropped(runDropped)
                                ? runDropped
                                : static_cast<int64_t>(carriedDropped) + copier.GetRunCounts().dropped;
    SetArgumentValue(request, "Dropped", LongValue(static_cast<int32_t>(std::clamp<int64_t>(dropped, INT32_MIN, INT32_MAX))));
    if (more == 0) return HValue::Empty();
    SetArgumentValue(request, "Head", LongValue(head));
    SetArgumentValue(request, "HID", LongValue(headId));
    return m_answer.TrueOrEmpty(true);
}

const HValue& HDBRecordCopyCommand::StoppedRunMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HDBStoppedCopyRun run;
    if (!FindStoppedCopyRun(ReadInner(Library()), static_cast<uint32_t>(args.GetAt(0).AsInt()), run))
        return HValue::Empty();
    auto text = [](const std::string& from) {
        HValue value;
        value.SetString(from.c_str(), static_cast<int32_t>(from.size()));
        return value;
    };
    SetArgumentValue(request, "RCID", LongValue(run.copier));
    SetArgumentValue(request, "Sel", text(run.kind));
    if (run.kind == "text") SetArgumentValue(request, "Text", text(run.text));
    if (run.kind == "query") SetArgumentValue(request, "QID", LongValue(run.queryId));
    SetArgumentValue(request, "RunKey", text(run.key));
    SetArgumentValue(request, "Head", LongValue(run.head));
    SetArgumentValue(request, "HID", LongValue(run.headId));
    SetArgumentValue(request, "Count", LongValue(run.count));
    if (run.gone) SetArgumentValue(request, "RunGone", LongValue(1));
    return m_answer(std::to_string(run.count).c_str());
}

const HValue& HDBRecordCopyCommand::EndRunMethod(HArgs& args) {
    Args();
    return m_answer.TrueOrEmpty(EndGoneCopyRun(WriteInner(Library()), static_cast<uint32_t>(args.GetAt(0).AsInt())));
}
