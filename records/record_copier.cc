// Record copies between libraries: the definitions, the type table, the run and its editor.
#include "records/record_copier.h"

#include <algorithm>
#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/record_selection.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/time_kinds.h"
#include "model/user_directory.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/record.h"
#include "records/record_log.h"
#include "records/value_editors.h"
#include "server/drafts.h"
#include "tktools/cfxfile.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

constexpr const char* kPairsName = "FIDs";
// The destination's notes of the last step of each keyed run, one per run key: runs of other
// keys (another copy into the same library, another user) leave a run's note alone. A note is
// what keeps a stopped run from copying a step twice, so only the notes of ended runs give way,
// the oldest first, once kDoneStepsKept are kept.
constexpr const char* kDoneStepsName = "CopySteps";
constexpr int32_t kDoneStepsKept = 16;

// The note of the run key in the destination's list; null when there is none.
HObject* FindDoneStep(HObject* inner, const std::string& key) {
    HCollection* steps = AsCollection(inner->GetObject(kDoneStepsName));
    for (HIterator* it = steps != nullptr ? steps->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* step = it->Next();
        if (step != nullptr && !step->GetProperty("Key").IsEmpty() && key == step->GetProperty("Key").AsString())
            return step;
    }
    return nullptr;
}

// A note for the run key: its own, a new one, or (the list full) the oldest of an ended run, with
// the next serial.
HObject* NoteForRun(HObject* inner, const std::string& key) {
    HCollection* steps = AsCollection(GetOrCreateChild(inner, kDoneStepsName, "List"));
    if (steps == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    HObject* oldest = nullptr;
    int32_t serial = 0;
    for (HIterator* it = steps->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* step = it->Next();
        if (step == nullptr) continue;
        const int32_t at = step->GetProperty("Serial").AsInt();
        serial = std::max(serial, at);
        if (step->GetProperty("More").AsInt() != 0) continue;
        if (oldest == nullptr || at < oldest->GetProperty("Serial").AsInt()) oldest = step;
    }
    HObject* step = FindDoneStep(inner, key);
    if (step == nullptr && (steps->GetCount() < kDoneStepsKept || oldest == nullptr)) {
        step = AsPersist(inner)->GetDatabase()->CreateObject("Object");
        if (step == nullptr || !steps->Add(step)) throw HServerException(HErrorCode::kObjectNotCreated);
    }
    if (step == nullptr) step = oldest;
    if (step == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    step->SetProperty("Serial", serial + 1);
    return step;
}

// The destination types a source type may be copied into.
bool CopyableInto(FieldType source, FieldType destination) {
    using F = FieldType;
    auto in = [destination](std::initializer_list<F> allowed) {
        for (F type : allowed)
            if (type == destination) return true;
        return false;
    };
    switch (source) {
        case F::kString: return in({F::kString, F::kText, F::kNumber, F::kURL, F::kImage});
        case F::kText: return in({F::kText});
        case F::kNumber:
        case F::kCalc: return in({F::kString, F::kText, F::kNumber});
        case F::kURL:
        case F::kImage: return in({F::kString, F::kText, F::kURL, F::kImage});
        case F::kBoolean: return in({F::kBoolean});
        case F::kRadio: return in({F::kString, F::kText, F::kURL, F::kRadio, F::kImage});
        case F::kSelect: return in({F::kString, F::kText, F::kURL, F::kSelect, F::kImage});
        case F::kUser: return in({F::kString, F::kText, F::kUser});
        case F::kDate: return in({F::kString, F::kText, F::kDate});
        case F::kTime: return in({F::kString, F::kText, F::kTime});
        case F::kDateTime: return in({F::kString, F::kText, F::kDateTime});
        case F::kFile: return in({F::kFile});
        case F::kNumbering: return in({F::kString, F::kText});
        case F::kTimeSpan: return in({F::kString, F::kText, F::kTimeSpan});
        // A TimeCalc is copied as the type of its result kind (CopiedTypeOf); a Relation holds
        // no value of its own.
        case F::kTimeCalc:
        case F::kRelation:
        case F::kNone: break;
    }
    return false;
}

// A TimeCalc copies as the type of its result kind; any other kind copies nowhere.
FieldType CopiedTypeOf(HDBField& field) {
    const FieldType type = field.GetType();
    if (type != FieldType::kTimeCalc) return type;
    switch (GetFieldTimeCalcKind(field)) {
        case TimeKind::kDate: return FieldType::kDate;
        case TimeKind::kTime: return FieldType::kTime;
        case TimeKind::kDateTime: return FieldType::kDateTime;
        case TimeKind::kTimeSpan: return FieldType::kTimeSpan;
        default: return FieldType::kNone;
    }
}

// The pairs as (source field id, destination field id), in order.
std::vector<std::pair<int32_t, int32_t>> PairIds(HCollection* pairs) {
    std::vector<std::pair<int32_t, int32_t>> ids;
    if (pairs == nullptr) return ids;
    for (HIterator* it = pairs->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* pair = it->Next();
        if (pair == nullptr) break;
        ids.emplace_back(pair->GetProperty("SrcFID").AsInt(), pair->GetProperty("DestFID").AsInt());
    }
    return ids;
}

// Whether the user may read the folder that holds the library (a library outside any folder is
// readable).
bool CanReadFolderOf(int32_t library) {
    auto* folder = dynamic_cast<HDBFolder*>(GetDatabaseFolder(library));
    return folder == nullptr || folder->IsReadable();
}

using CopyEditor = std::unique_ptr<HDBCopierRecordValueEditor>;
using CopyEditorMaker = CopyEditor (*)(HDBCopyRunCounts&, HDBField*, HDBField*, HDBValueConverterFactory&);

template <class E>
CopyEditor MakeCopyEditor(HDBCopyRunCounts& counts, HDBField* destination, HDBField* source,
                          HDBValueConverterFactory& factory) {
    return std::make_unique<E>(counts, destination, source, factory);
}

// By the destination's position: the value is written as the destination's type keeps it, as
// text for the types that keep a text.
constexpr CopyEditorMaker kCopyEditorMakers[] = {
    /* String    */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Text      */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Number    */ MakeCopyEditor<HDBCopierRecordNumberValueEditor>,
    /* URL       */ MakeCopyEditor<HDBCopierRecordURLValueEditor>,
    /* Boolean   */ MakeCopyEditor<HDBCopierRecordBooleanValueEditor>,
    /* Radio     */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Select    */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* User      */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Date      */ MakeCopyEditor<HDBCopierRecordDateValueEditor>,
    /* Time      */ MakeCopyEditor<HDBCopierRecordTimeValueEditor>,
    /* DateTime  */ MakeCopyEditor<HDBCopierRecordDateTimeValueEditor>,
    /* File      */ MakeCopyEditor<HDBCopierRecordFileValueEditor>,
    /* Image     */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Calc      */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Numbering */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* TimeSpan  */ MakeCopyEditor<HDBCopierRecordTimeSpanValueEditor>,
    /* TimeCalc  */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
    /* Relation  */ MakeCopyEditor<HDBCopierRecordStringValueEditor>,
};
static_assert(sizeof kCopyEditorMakers / sizeof kCopyEditorMakers[0] == kFieldTypeCount);

CopyEditor NewCopyValueEditor(HDBCopyRunCounts& counts, HDBField* destination, HDBField* source,
                              HDBValueConverterFactory& factory) {
    const auto position = static_cast<int32_t>(destination->GetType());
    const CopyEditorMaker make = position >= 0 && position < kFieldTypeCount
                                     ? kCopyEditorMakers[position]
                                     : MakeCopyEditor<HDBCopierRecordStringValueEditor>;
    return make(counts, destination, source, factory);
}

// An unpaired field: calculations and numbering compute their own value, anything else stays
// empty.
std::unique_ptr<HDBRecordValueEditor> NewUnpairedValueEditor(HDBField* field) {
    switch (field->GetType()) {
        case FieldType::kCalc: return std::make_unique<HDBRecordNumberCalcValueEditor>(field);
        case FieldType::kTimeCalc: return std::make_unique<HDBRecordTimeCalcValueEditor>(field);
        case FieldType::kNumbering: return std::make_unique<HDBRecordNumberingValueEditor>(field);
        default: return std::make_unique<HDBRecordNullValueEditor>(field);
    }
}

}  // namespace

// ---- The definition

HDBRecordCopier::HDBRecordCopier(HDatabase* store) : HTarget(store), m_clock([] { return time(nullptr); }) {}

const HValue& HDBRecordCopier::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBRecordCopier> kRows[] = {{"EnableCopy", &HDBRecordCopier::EnableCopyProperty},
                                                              {"CheckAlive", &HDBRecordCopier::CheckAliveProperty}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

const HValue& HDBRecordCopier::EnableCopyProperty() { return m_answer.TrueOrEmpty(IsCopyEnabled() != 0); }
const HValue& HDBRecordCopier::CheckAliveProperty() { return m_answer.TrueOrEmpty(IsAlive() != 0); }

HString HDBRecordCopier::GetName() {
    const HValue& name = HTarget::GetProperty("Name");
    return HString(name.IsEmpty() ? "" : name.AsString());
}

int32_t HDBRecordCopier::GetDestinationLibraryId() { return HTarget::GetProperty("DID").AsInt(); }

void HDBRecordCopier::SetName(const char* text, HDBRecordCopiers& list) {
    HString name;
    SetTrimmedText(name, text);
    CheckUniqueName(&list, name.GetText(), HErrorCode::kRecordCopyNameTaken, GetID());
    SetNameText(name.GetText());
}

void HDBRecordCopier::SetNameText(const char* text) { SetProperty("Name", text); }

HObject* HDBRecordCopier::GetSourceInner() {
    HObject* inner = GetOwningInner(this);
    if (inner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return inner;
}

HObject* HDBRecordCopier::GetDestinationInner() { return GetDatabaseInner(GetDestinationLibraryId(), false); }

int32_t HDBRecordCopier::GetSourceLibraryId() { return GetLibraryOfObject(this); }

void HDBRecordCopier::SetDestinationLibrary(int32_t library) {
    // A copy into its own library would copy its copies again on later pages without end.
    if (library == GetSourceLibraryId()) throw HServerException(HErrorCode::kInvalidArgument);
    int32_t canEdit = 0;
    try {
        canEdit = CanEditDatabaseById(library);
    } catch (const HServerException&) {
        // No such library: nothing the user could edit.
    }
    if (canEdit == 0) throw HServerException(HErrorCode::kRecordCopyDestinationDenied);
    if (!CanReadFolderOf(library)) throw HServerException(HErrorCode::kFolderDenied);
    SetProperty("DID", library);
}

void HDBRecordCopier::AddCopiedFile(int64_t bytes) {
    ++m_counts.files;
    m_counts.bytes += bytes;
}

HCollection* HDBRecordCopier::GetFieldPairs() { return AsCollection(HTarget::GetObject(kPairsName)); }

void HDBRecordCopier::ClearFieldPairs() {
    if (HCollection* pairs = GetFieldPairs()) pairs->RemoveAll();
}

void HDBRecordCopier::AddFieldPair(int32_t sourceFid, int32_t destinationFid) {
    HDBField* source = GetFieldById(GetSourceInner(), sourceFid);
    HDBField* destination = GetFieldById(GetDestinationInner(), destinationFid);
    if (AreFieldTypesCompatible(source, destination) == 0)
        throw HServerException(HErrorCode::kRecordCopyPairIncompatible);
    for (const auto& [src, dest] : PairIds(GetFieldPairs()))
        if (src == sourceFid || dest == destinationFid) throw HServerException(HErrorCode::kRecordCopyFieldPaired);
    HObject* list = GetOrCreateChild(this, kPairsName, "List");
    HObject* pair = CreateObjectOfClass("Object", list);
    if (pair == nullptr || !AsCollection(list)->AddTail(pair)) throw HServerException(HErrorCode::kObjectNotCreated);
    pair->SetProperty("SrcFID", sourceFid);
    pair->SetProperty("DestFID", destinationFid);
}

HDBField* HDBRecordCopier::GetSourceFieldFor(int32_t destinationFid) {
    for (const auto& [src, dest] : PairIds(GetFieldPairs()))
        if (dest == destinationFid) return GetFieldById(GetSourceInner(), src);
    return nullptr;
}

HDBField* HDBRecordCopier::GetDestinationFieldFor(int32_t sourceFid) {
    for (const auto& [src, dest] : PairIds(GetFieldPairs())) {
        if (src != sourceFid) continue;
        try {
            return GetFieldById(GetDestinationInner(), dest);
        } catch (const HServerException&) {
            return nullptr;
        }
    }
    return nullptr;
}

void HDBRecordCopier::CopyDefinitionTo(HDBRecordCopier& other) {
    other.SetNameText(GetName().GetText());
    other.SetDestinationLibrary(GetDestinationLibraryId());
    other.ClearFieldPairs();
    for (const auto& [src, dest] : PairIds(GetFieldPairs())) other.AddFieldPair(src, dest);
}

void HDBRecordCopier::CopyTo(HDBRecordCopier& other, HDBRecordCopiers& list) {
    CopyDefinitionTo(other);
    other.SetNameText(MakeUniqueName(this, &list).GetText());
}

int32_t HDBRecordCopier::IsCopyEnabled() {
    try {
        const int32_t destination = GetDestinationLibraryId();
        if (destination == 0 || destination == GetSourceLibraryId()) return 0;
        if (CanEditDatabaseById(destination) == 0) return 0;
        HObject* destinationInner = GetDestinationInner();
        HDBAccess* access = GetAccess(destinationInner);
        if (access != nullptr && access->IsCreateDenied() != 0) return 0;
        if (!CanReadFolderOf(destination)) return 0;
        const auto pairs = PairIds(GetFieldPairs());
        if (pairs.empty()) return 0;
        HObject* sourceInner = GetSourceInner();
        for (const auto& [src, dest] : pairs) {
            HDBField* to = GetFieldById(destinationInner, dest);
            if (to == nullptr || to->IsWritable() == 0) return 0;
            HDBField* from = GetFieldById(sourceInner, src);
            if (from == nullptr || from->IsReadable() == 0) return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t HDBRecordCopier::IsAlive() {
    try {
        HObject* destinationInner = GetDestinationInner();
        HObject* sourceInner = GetSourceInner();
        for (const auto& [src, dest] : PairIds(GetFieldPairs()))
            if (GetFieldById(destinationInner, dest) == nullptr || GetFieldById(sourceInner, src) == nullptr) return 0;
        return 1;
    } catch (...) {
        return 0;
    }
}

bool HDBRecordCopier::AreAllPairsCompatible() {
    HObject* sourceInner = GetSourceInner();
    HObject* destinationInner = GetDestinationInner();
    for (const auto& [src, dest] : PairIds(GetFieldPairs())) {
        HDBField* from = GetFieldById(sourceInner, src);
        HDBField* to = GetFieldById(destinationInner, dest);
        if (from == nullptr || to == nullptr || AreFieldTypesCompatible(from, to) == 0) return false;
    }
    return true;
}

void HDBRecordCopier::SetProgressCounter(int32_t* counter) { m_counter = counter; }

int32_t HDBRecordCopier::Run(HObject* rowSet, int32_t& head, int32_t& headId) {
    const int32_t destination = GetDestinationLibraryId();
    // A stored definition may predate the refusal in SetDestinationLibrary.
    if (destination == GetSourceLibraryId()) throw HServerException(HErrorCode::kInvalidArgument);
    HObject* destinationInner = nullptr;
    try {
        destinationInner = GetDestinationInner();
    } catch (const HServerException& e) {
        // Another request holding the destination is the busy error, which the page answers by
        // posting the step again; only a destination that cannot be opened at all is 13944.
        if (e.GetCode() == ToInt(HErrorCode::kStoreBusy)) throw;
        throw HServerException(HErrorCode::kRecordCopyDestinationUnopened);
    }
    HObject* sourceInner = GetSourceInner();
    for (const auto& [src, dest] : PairIds(GetFieldPairs())) {
        if (GetFieldById(sourceInner, src) == nullptr)
            throw HServerException(HErrorCode::kRecordCopySourceFieldMissing);
        if (GetFieldById(destinationInner, dest) == nullptr)
            throw HServerException(HErrorCode::kRecordCopyDestinationFieldMissing);
    }
    if (IsCopyEnabled() == 0) throw HServerException(HErrorCode::kRecordCopyDenied);
    // No row set: the source has no records to walk (see OpenCopyRowSet), so the copy is done.
    HCollection* rows = rowSet != nullptr ? AsCollection(rowSet) : nullptr;
    if (rowSet != nullptr && rows == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (rowSet != nullptr) rowSet->SetProperty("Rows", LongValue(kCopyPageRows));
    if (!AreAllPairsCompatible()) throw HServerException(HErrorCode::kRecordCopyPairIncompatible);
    RequireStepOfRun(head, headId, m_counter != nullptr ? *m_counter : 0);
    int32_t more = 0;
    m_haveRunTotals = false;
    if (RepeatDoneStep(head, headId, more)) {
        // The source's mark follows what the destination keeps: a mark whose commit was lost
        // (the source's store commits apart from the destination's) is put right.
        KeepRunMark(more, head, headId);
        return more;
    }
    const int32_t startHead = head, startId = headId;
    const int32_t droppedBefore = m_counts.dropped;
    // A keyed run's counts are its own, from the note of its last step (none before its first):
    // what the caller carries may be a step off after a stop, or forged.
    const bool keyed = !m_runKey.empty();
    if (keyed && m_counter != nullptr) *m_counter = 0;
    const int32_t countBefore = m_counter != nullptr ? *m_counter : 0;
    if (rowSet != nullptr) MarkBeforeFirstCopies(head, headId, countBefore);
    int32_t copied = 0;
    m_lastCopied = 0;
    more = CopyStep(rowSet, rows, head, headId, copied);
    m_runTotal = countBefore + copied;
    m_runDropped = (keyed ? 0 : m_carriedDropped) + m_counts.dropped;
    NoteDoneStep(startHead, startId, head, headId, more, copied, m_counts.dropped - droppedBefore);
    if (keyed) m_haveRunTotals = true;
    if (m_counter != nullptr && m_haveRunTotals) *m_counter = m_runTotal;
    // The run's first records: what it had copied before is known from the destination's note or
    // from the count the caller carries.
    const bool begins = (m_haveRunTotals || m_counter != nullptr) && more != 0 && copied > 0 && m_runTotal == copied;
    // The destination's records and note go to disk before the source's mark changes: a stop
    // between the two commits leaves a mark that lags behind the copies (taken up, the step is
    // answered from the note), never one that is ahead of them or gone before the last copies;
    // the mark itself was on disk before the first copies (MarkBeforeFirstCopies).
    CommitDatabaseKeepingObjects(GetDestinationLibraryId());
    KeepRunMark(more, head, headId);
    if (begins) {
        // The log says only what is in.
        CommitDatabaseKeepingObjects(GetSourceLibraryId());
        LogRun();
    }
    if (more == 0) {
        NotifyFinished();
        // Once, by the step that ended the run: that step sent again logs nothing.
        LogRun();
    }
    return more;
}

int32_t HDBRecordCopier::CopyStep(HObject* rowSet, HCollection* rows, int32_t& head, int32_t& headId, int32_t& copied) {
    if (rowSet != nullptr) {
        HDBCopierRecordEditor editor(GetDestinationLibraryId(), *this);
        time_t start = 0;
        for (HIterator* it = rows->GetIterator(); it != nullptr && it->HasMore();) {
            HObject* record = it->Next();
            if (record == nullptr) break;
            const bool outOfTime = copied > 0 && m_clock() - start > kCopyStepSeconds;
            if (outOfTime || m_counts.files >= kCopyStepFiles || m_counts.bytes >= kCopyStepBytes) {
                head = record->GetProperty("RNumber").AsInt();
                headId = static_cast<int32_t>(AsPersist(record)->GetID());
                return 1;
            }
            if (copied == 0) start = m_clock();
            editor.CopyRecord(AsRecord(record));
            m_lastCopied = record->GetProperty("RNumber").AsInt();
            ++copied;
            if (m_counter != nullptr) ++*m_counter;
        }
    }
    const HValue next = rowSet != nullptr ? rowSet->GetProperty("Next") : HValue();
    if (next.IsEmpty()) return 0;
    head = next.AsInt();
    headId = rowSet->GetProperty("NID").AsInt();
    return 1;
}

void HDBRecordCopier::SetRunKey(const char* key) { m_runKey = key != nullptr ? key : ""; }

void HDBRecordCopier::SetCarriedDropped(int32_t dropped) { m_carriedDropped = dropped; }

bool HDBRecordCopier::GetRunDropped(int32_t& dropped) const {
    if (!m_haveRunTotals) return false;
    dropped = m_runDropped;
    return true;
}

HObject* HDBRecordCopier::FindRunNote() {
    if (m_runKey.empty()) return nullptr;
    HObject* step = FindDoneStep(GetDestinationInner(), m_runKey);
    if (step == nullptr) return nullptr;
    const HValue& key = step->GetProperty("Key");
    // Whoever takes the run up (its link on the source's pages, another manager) goes on from
    // the same note: the records it names are in the destination whoever copied them.
    const bool sameRun = !key.IsEmpty() && m_runKey == key.AsString() &&
                         step->GetProperty("SrcDID").AsInt() == GetSourceLibraryId() &&
                         step->GetProperty("RCID").AsInt() == static_cast<int32_t>(GetID());
    return sameRun ? step : nullptr;
}

void HDBRecordCopier::RequireStepOfRun(int32_t head, int32_t headId, int32_t carried) {
    if (m_runKey.empty()) return;
    HObject* note = FindDoneStep(GetDestinationInner(), m_runKey);
    // The count a step's form carries was the run's when the form was drawn, and a run's count
    // only grows: more than the run has copied (or less than none) is no form of this run.
    const int32_t total = note != nullptr ? note->GetProperty("Total").AsInt() : 0;
    if (carried < 0 || carried > total) throw HServerException(HErrorCode::kRecordCopyStepMismatch);
    // The key is another run's: of another definition, or of another library's copy.
    if (note != nullptr && FindRunNote() != note) throw HServerException(HErrorCode::kRecordCopyStepMismatch);
    for (const HDBWalkRun& mark : ListCopyRuns(GetSourceInner())) {
        HDBStoppedCopyRun run;
        if (ParseCopyRunSelection(mark.selection, run) && run.key == m_runKey &&
            run.copier != static_cast<int32_t>(GetID()))
            throw HServerException(HErrorCode::kRecordCopyStepMismatch);
    }
    // Every step after a run's first has its run's note (kept until the run ends): a later
    // place with none names no run this definition made.
    if (note == nullptr && (head != 0 || headId != 0)) throw HServerException(HErrorCode::kRecordCopyStepMismatch);
}

// The records are walked by ascending record number, so a step's start tells how far the run had
// come when its form was drawn.
void HDBRecordCopier::PlaceStep(int32_t& head, int32_t& headId) {
    try {
        HObject* step = FindRunNote();
        if (step == nullptr || step->GetProperty("More").AsInt() == 0) return;
        const int32_t next = step->GetProperty("Next").AsInt();
        // Only a mark whose source committed while the destination's commit was lost is ahead:
        // the records between would be left out.
        if (head <= next) return;
        head = next;
        headId = step->GetProperty("NID").AsInt();
    } catch (const HServerException&) {
        // The destination that does not open is refused by Run with its own words.
    }
}

// The destination notes the last step of a keyed run beside the records it copied, in the same
// commit: a step posted again (its answer lost to a stopped request, a reload) finds it there.
bool HDBRecordCopier::RepeatDoneStep(int32_t& head, int32_t& headId, int32_t& more) {
    HObject* step = FindRunNote();
    if (step == nullptr) return false;
    const bool sameStep = step->GetProperty("Head").AsInt() == head && step->GetProperty("HID").AsInt() == headId;
    const bool ended = step->GetProperty("More").AsInt() == 0;
    // An earlier step of the run sent again (Back and reload while it goes on) would copy its
    // records a second time: it is answered with where the run stands.
    const bool behind = !ended && head < step->GetProperty("Next").AsInt();
    if (!sameStep && !behind) {
        // The run ended, and its key is the page's for that run alone: an earlier step sent
        // again would copy its records a second time.
        if (ended) more = kCopyRunEnded;
        return ended;
    }
    const HValue& total = step->GetProperty("Total");
    if (!total.IsEmpty()) {
        m_haveRunTotals = true;
        m_runTotal = total.AsInt();
        m_runDropped = step->GetProperty("TotalDropped").AsInt();
        if (m_counter != nullptr) *m_counter = m_runTotal;
    } else if (sameStep) {
        // A note from before the run's totals were kept.
        if (m_counter != nullptr) *m_counter += step->GetProperty("Copied").AsInt();
        m_counts.dropped += step->GetProperty("Dropped").AsInt();
        m_runTotal = m_counter != nullptr ? *m_counter : 0;
    }
    more = step->GetProperty("More").AsInt();
    head = step->GetProperty("Next").AsInt();
    headId = step->GetProperty("NID").AsInt();
    return true;
}

void HDBRecordCopier::NoteDoneStep(int32_t startHead, int32_t startId, int32_t head, int32_t headId, int32_t more,
                                   int32_t copied, int32_t dropped) {
    if (m_runKey.empty()) return;
    // The run's totals go on from the note of its last step, which committed with its records:
    // a count carried by the page may be one step off after a stop.
    if (HObject* last = FindRunNote(); last != nullptr && !last->GetProperty("Total").IsEmpty()) {
        m_runTotal = last->GetProperty("Total").AsInt() + copied;
        m_runDropped = last->GetProperty("TotalDropped").AsInt() + dropped;
        m_haveRunTotals = true;
    }
    HObject* step = NoteForRun(GetDestinationInner(), m_runKey);
    step->SetProperty("Key", m_runKey.c_str());
    step->SetProperty("SrcDID", GetSourceLibraryId());
    step->SetProperty("RCID", static_cast<int32_t>(GetID()));
    // Who copied the step, for the record; any user who takes the run up goes on from it.
    step->SetProperty("UID", HDBUserDirectory::Require().GetCurrentUserId());
    step->SetProperty("Head", startHead);
    step->SetProperty("HID", startId);
    step->SetProperty("Next", head);
    step->SetProperty("NID", headId);
    step->SetProperty("More", more);
    step->SetProperty("Copied", copied);
    step->SetProperty("Dropped", dropped);
    step->SetProperty("Total", m_runTotal);
    step->SetProperty("TotalDropped", m_runDropped);
}

HDBWalkRun HDBRecordCopier::ThisRun() {
    HDBWalkRun run;
    run.kind = kCopyRun;
    run.selection = MakeCopyRunSelection(static_cast<int32_t>(GetID()), m_selectionKind, m_queryId, m_runKey,
                                         m_searchText);
    return run;
}

void HDBRecordCopier::MarkBeforeFirstCopies(int32_t head, int32_t headId, int32_t count) {
    // A run over a draft's search cannot be taken up again from its mark: it is not marked.
    if (m_selectionKind.empty()) return;
    HObject* inner = GetSourceInner();
    HDBWalkRun run = ThisRun();
    if (ContinueWalkRun(inner, run)) return;
    // The run is named in its source before the destination holds any of its records: a stop
    // between the destination's commit and the mark's would leave copies that no words lead
    // back to, and a new run would copy them again.
    if (HObject* note = FindRunNote(); note != nullptr && !note->GetProperty("Total").IsEmpty())
        count = note->GetProperty("Total").AsInt();
    run.count = count;
    run.head = head;
    run.headId = headId;
    MarkWalkRun(inner, run);
    CommitDatabaseKeepingObjects(GetSourceLibraryId());
}

void HDBRecordCopier::KeepRunMark(int32_t more, int32_t head, int32_t headId) {
    // A run over a draft's search cannot be taken up again from its mark: it is not marked.
    if (m_selectionKind.empty()) return;
    HObject* inner = GetSourceInner();
    HDBWalkRun run = ThisRun();
    const bool marked = ContinueWalkRun(inner, run);
    if (more == 0 || more == kCopyRunEnded) {
        if (marked) EndWalkRun(inner, run);
        return;
    }
    if (m_lastCopied != 0) run.last = m_lastCopied;
    run.count = m_runTotal;
    run.head = head;
    run.headId = headId;
    MarkWalkRun(inner, run);
}

void HDBRecordCopier::LogRun() {
    HDBRecordCopyLogWriter writer(GetSourceLibraryId());
    writer.SetCopierId(static_cast<int32_t>(GetID()));
    writer.SetQueryId(m_queryId);
    writer.SetSearchText(m_searchText.c_str());
    writer.SetCount(m_runTotal);
    writer.Write();
}

std::string MakeCopyRunSelection(int32_t copier, const std::string& kind, int32_t queryId, const std::string& key,
                                 const std::string& text) {
    return std::to_string(copier) + "\n" + kind + "\n" + std::to_string(queryId) + "\n" + key + "\n" + text;
}

bool ParseCopyRunSelection(const std::string& selection, HDBStoppedCopyRun& run) {
    std::string parts[4];
    size_t at = 0;
    for (std::string& part : parts) {
        const size_t end = selection.find('\n', at);
        if (end == std::string::npos) return false;
        part = selection.substr(at, end - at);
        at = end + 1;
    }
    run.copier = std::atoi(parts[0].c_str());
    run.kind = parts[1];
    run.queryId = std::atoi(parts[2].c_str());
    run.key = parts[3];
    run.text = selection.substr(at);
    return run.copier > 0;
}

bool FindStoppedCopyRun(HObject* sourceInner, uint32_t id, HDBStoppedCopyRun& run) {
    HDBWalkRun mark;
    if (id == 0 || !FindWalkRunById(sourceInner, id, mark) || mark.kind != kCopyRun) return false;
    if (!ParseCopyRunSelection(mark.selection, run)) return false;
    run.head = mark.head;
    run.headId = mark.headId;
    run.count = mark.count;
    run.gone = IsCopyRunGone(sourceInner, mark.selection);
    return true;
}

bool EndGoneCopyRun(HObject* sourceInner, uint32_t id) {
    HDBStoppedCopyRun run;
    if (!FindStoppedCopyRun(sourceInner, id, run)) return false;
    // A run that can still be finished is finished, not dropped: its words lead to the rest.
    if (!run.gone) throw HServerException(HErrorCode::kInvalidArgument);
    HDBWalkRun mark;
    FindWalkRunById(sourceInner, id, mark);
    EndWalkRun(sourceInner, mark);
    return true;
}

namespace {

// The source's records the user may read, from the start position, smallest number first so
// that the copies keep the source's order; kObjectMissing when no row set can be opened.
HObject* OpenCopyRowSet(HDBRecordCopier& copier, int32_t head, int32_t headId, HObject* condition, const char* text) {
    HObject* rowSet = OpenRecordRowSet(copier.GetSourceInner(), copier.GetSourceLibraryId(), nullptr, true, head,
                                       static_cast<uint32_t>(headId), condition, text, kRightRead, true);
    if (rowSet != nullptr) return rowSet;
    // A library that never held a record (or a creator-rights reader without records of his
    // own) has no map to walk: nothing to copy rather than a refusal. Records the user may not
    // read at all stay refused.
    HObject* inner = copier.GetSourceInner();
    if (inner->GetObject("Fields") == nullptr || RecordRightScope(inner, copier.GetSourceLibraryId(), kRightRead) < 0)
        throw HServerException(HErrorCode::kObjectMissing);
    return nullptr;
}

}  // namespace

int32_t HDBRecordCopier::RunWithDraft(const char* draftKey, int32_t& head, int32_t& headId) {
    // The key becomes a file name: one that could name anything outside the drafts is refused.
    if (draftKey == nullptr || *draftKey == '\0' || !IsValidDraftKeyText(draftKey))
        throw HServerException(HErrorCode::kInvalidArgument);
    DraftKey key(HDBLibraryServices::Require().GetDraftContext(), draftKey);
    std::string path;
    // Another user's key names his search, not one this user made.
    if (!key.GetOwnFilePath(path)) throw HServerException(HErrorCode::kInvalidArgument);
    // A draft that is gone must not turn into "every record".
    if (!FileExists(path.c_str())) throw HServerException(HErrorCode::kObjectMissing);
    HObject* draft = HDBSearchDraftSource::Require().LoadSearchDraft(GetSourceLibraryId(), path.c_str());
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return RunWithSelection("", 0, nullptr, draft, head, headId);
}

int32_t HDBRecordCopier::RunWithText(const char* text, int32_t& head, int32_t& headId) {
    return RunWithSelection("text", 0, text, nullptr, head, headId);
}

int32_t HDBRecordCopier::RunWithQuery(HObject* query, int32_t& head, int32_t& headId) {
    if (query == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return RunWithSelection("query", static_cast<int32_t>(AsPersist(query)->GetID()), nullptr, query, head, headId);
}

int32_t HDBRecordCopier::RunAll(int32_t& head, int32_t& headId) {
    return RunWithSelection("all", 0, nullptr, nullptr, head, headId);
}

int32_t HDBRecordCopier::RunWithSelection(const char* kind, int32_t queryId, const char* text, HObject* condition,
                                          int32_t& head, int32_t& headId) {
    m_selectionKind = kind;
    m_queryId = queryId;
    m_searchText = text != nullptr ? text : "";
    PlaceStep(head, headId);
    return Run(OpenCopyRowSet(*this, head, headId, condition, text), head, headId);
}

void HDBRecordCopier::NotifyFinished() {
    if (m_counter == nullptr) return;
    HDBNotifier::Require().SendCopyNotification(GetDestinationLibraryId(), GetSourceLibraryId(), *m_counter);
}

// ---- The list

HDBRecordCopier* HDBRecordCopiers::GetRecordCopier(int32_t id) {
    return ContainsID(id) ? dynamic_cast<HDBRecordCopier*>(GetByID(id)) : nullptr;
}

HDBRecordCopier* HDBRecordCopiers::NewRecordCopier() {
    auto* copier = dynamic_cast<HDBRecordCopier*>(CreateObjectOfClass(HDBRecordCopier::kClassTag, this));
    if (copier == nullptr || !AddTail(copier)) throw HServerException(HErrorCode::kObjectNotCreated);
    return copier;
}

HDBRecordCopiers* GetRecordCopiers(HObject* inner) {
    return dynamic_cast<HDBRecordCopiers*>(GetChildOfClass(inner, "RecordCopiers", HDBRecordCopiers::kClassTag));
}

HDBRecordCopiers* GetRecordCopiersOfDatabase(int32_t library) { return GetRecordCopiers(WriteInner(library)); }

HDBRecordCopiers* GetOrCreateRecordCopiers(HObject* inner) {
    auto* copiers =
        dynamic_cast<HDBRecordCopiers*>(GetOrCreateChild(inner, "RecordCopiers", HDBRecordCopiers::kClassTag));
    if (copiers == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return copiers;
}

HDBRecordCopiers* GetOrCreateRecordCopiersOfDatabase(int32_t library) {
    return GetOrCreateRecordCopiers(WriteInner(library));
}

void ClearRecordCopiers(HObject* inner) {
    if (HDBRecordCopiers* copiers = GetRecordCopiers(inner)) copiers->RemoveAll();
}

void ClearRecordCopiersOfDatabase(int32_t library) { ClearRecordCopiers(WriteInner(library)); }

int32_t AreFieldTypesCompatible(HDBField* source, HDBField* destination) {
    if (source == nullptr || destination == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return CopyableInto(CopiedTypeOf(*source), destination->GetType()) ? 1 : 0;
}

// ---- The editor of a run

HDBCopierRecordEditor::HDBCopierRecordEditor(int32_t destination, HDBRecordCopier& copier)
    : HDBBatchRecordEditor(destination), m_copier(copier) {
    for (HDBField* field : ListFields(GetInner())) {
        HDBField* source = copier.GetSourceFieldFor(static_cast<int32_t>(field->GetID()));
        if (source != nullptr)
            m_copyEditors.push_back(NewCopyValueEditor(copier.GetRunCounts(), field, source, m_converters));
        else
            m_otherEditors.push_back(NewUnpairedValueEditor(field));
    }
}

HDBCopierRecordEditor::~HDBCopierRecordEditor() = default;

HDBRecordValueEditor* HDBCopierRecordEditor::CreateValueEditor(HDBField* field) {
    for (auto& editor : m_copyEditors)
        if (editor->GetField()->GetID() == field->GetID()) return editor.get();
    for (auto& editor : m_otherEditors)
        if (editor->GetField()->GetID() == field->GetID()) return editor.get();
    m_otherEditors.push_back(std::make_unique<HDBRecordNullValueEditor>(field));
    return m_otherEditors.back().get();
}

void HDBCopierRecordEditor::StampNewRecord(HRecord* record) {
    HObject* inner = GetInner();
    StampMTime(record, "CTime");
    // The copy keeps its source's creator, and with it his creator rights over it.
    for (const char* name : {"UID", "Creater"}) {
        const HValue& value = m_source != nullptr ? m_source->GetProperty(name) : HValue::Empty();
        if (value.IsEmpty())
            record->RemoveProperty(name);
        else
            record->SetProperty(name, HValue(value));
    }
    AddToCreatorRecordsIndex(inner, record);
    StampModified(record);
    EnterNewInCreateTimeIndex(inner, record);
}

int32_t HDBCopierRecordEditor::CopyRecord(HRecord* source) {
    for (auto& editor : m_copyEditors) editor->SetSourceRecord(source);
    m_source = source;
    const int32_t number = AddRecord();
    for (auto& editor : m_copyEditors) editor->SetSourceRecord(nullptr);
    m_source = nullptr;
    return number;
}
