// The walks of a library that have not ended, as their marks say.
#include "model/stopped_work.h"

#include <cstdlib>
#include <cstring>

#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/type_change.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"

namespace {

HObject* WalkRunList(HObject* inner, bool create) {
    return create ? GetChildObject(inner, kWalkRuns, kKindCollection, "List") : GetChildOfClass(inner, kWalkRuns, "List");
}

HObject* FindWalkRun(HObject* inner, uint32_t id) {
    HCollection* list = id != 0 ? AsCollection(WalkRunList(inner, false)) : nullptr;
    return list != nullptr ? list->GetByID(static_cast<int32_t>(id)) : nullptr;
}

std::vector<HObject*> ListWalkRuns(HObject* inner) {
    std::vector<HObject*> runs;
    HCollection* list = AsCollection(WalkRunList(inner, false));
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* mark = it->Next()) runs.push_back(mark);
    return runs;
}

// The copy definition whose id the copy run's selection begins with; null when there is none.
HObject* CopyDefinitionOf(HObject* inner, const char* selection) {
    const long id = std::strtol(selection, nullptr, 10);
    HCollection* list = id > 0 ? AsCollection(inner->GetObject("RecordCopiers")) : nullptr;
    return list != nullptr && list->ContainsID(static_cast<int32_t>(id)) ? list->GetByID(static_cast<int32_t>(id)) : nullptr;
}

}  // namespace

bool IsCopyRunGone(HObject* inner, const std::string& selection) {
    HObject* definition = CopyDefinitionOf(inner, selection.c_str());
    if (definition == nullptr) return true;
    const int32_t destination = definition->GetProperty("DID").AsInt();
    if (destination == 0) return true;
    // Only a library the list does not hold is gone; a list that cannot be read now says nothing
    // of it.
    try {
        GetDatabaseList();
    } catch (const HServerException&) {
        return false;
    }
    try {
        return GetDatabaseEntry(destination) == nullptr;
    } catch (const HServerException& e) {
        return e.GetCode() == ToInt(HErrorCode::kObjectMissing);
    }
}

std::vector<HDBWalkRun> ListCopyRuns(HObject* inner) {
    std::vector<HDBWalkRun> runs;
    for (HObject* mark : ListWalkRuns(inner)) {
        HDBWalkRun run;
        if (std::strcmp(mark->GetProperty("Kind").AsString(), kCopyRun) != 0 ||
            !FindWalkRunById(inner, mark->GetID(), run))
            continue;
        runs.push_back(run);
    }
    return runs;
}

void MarkWalkRun(HObject* inner, HDBWalkRun& run) {
    if (run.ended) return;
    HObject* mark = FindWalkRun(inner, run.id);
    if (mark == nullptr) {
        HObject* list = WalkRunList(inner, true);
        mark = CreateObjectOfClass("Object", list);
        if (!AsCollection(list)->Add(mark)) throw HServerException(HErrorCode::kObjectNotCreated);
        mark->SetProperty("Kind", run.kind.c_str());
        if (run.fid != 0) mark->SetProperty("FID", LongValue(run.fid));
        if (!run.selection.empty()) mark->SetProperty("Selection", run.selection.c_str());
        StampMTime(mark, "Time");
        run.id = mark->GetID();
    }
    mark->SetProperty("Last", LongValue(run.last));
    mark->SetProperty("Count", LongValue(run.count));
    if (run.head != 0) {
        mark->SetProperty("Head", LongValue(run.head));
        mark->SetProperty("HID", LongValue(run.headId));
    }
}

void EndWalkRun(HObject* inner, HDBWalkRun& run) {
    if (run.ended) return;
    run.ended = true;
    if (HObject* mark = FindWalkRun(inner, run.id)) AsCollection(WalkRunList(inner, false))->Remove(mark);
}

void EndAllWalkRuns(HObject* inner) {
    HCollection* list = AsCollection(WalkRunList(inner, false));
    if (list != nullptr && !list->IsEmpty()) list->RemoveAll();
}

bool ContinueWalkRun(HObject* inner, HDBWalkRun& run) {
    for (HObject* mark : ListWalkRuns(inner)) {
        if (std::strcmp(mark->GetProperty("Kind").AsString(), run.kind.c_str()) != 0 ||
            mark->GetProperty("FID").AsInt() != run.fid ||
            std::strcmp(mark->GetProperty("Selection").AsString(), run.selection.c_str()) != 0)
            continue;
        run.id = mark->GetID();
        run.last = mark->GetProperty("Last").AsInt();
        run.count = mark->GetProperty("Count").AsInt();
        run.head = mark->GetProperty("Head").AsInt();
        run.headId = mark->GetProperty("HID").AsInt();
        return true;
    }
    return false;
}

bool FindWalkRunById(HObject* inner, uint32_t id, HDBWalkRun& run) {
    HObject* mark = inner != nullptr ? FindWalkRun(inner, id) : nullptr;
    if (mark == nullptr) return false;
    run.kind = mark->GetProperty("Kind").AsString();
    run.fid = mark->GetProperty("FID").AsInt();
    run.selection = mark->GetProperty("Selection").AsString();
    run.id = mark->GetID();
    run.ended = false;
    run.last = mark->GetProperty("Last").AsInt();
    run.count = mark->GetProperty("Count").AsInt();
    run.head = mark->GetProperty("Head").AsInt();
    run.headId = mark->GetProperty("HID").AsInt();
    return true;
}

bool IsAnyIndexRebuilding(HObject* inner) {
    if (!IsCreateTimeIndexReady(inner) && HasCreateTimeIndex(inner)) return true;
    if (!IsCreatorIndexReady(inner)) return true;
    for (HDBField* field : ListFields(inner))
        if (field->GetProperty(kIndexRebuilding).AsInt() != 0) return true;
    return false;
}

std::vector<HDBStoppedWork> ListStoppedWork(HObject* inner) {
    std::vector<HDBStoppedWork> works;
    if (inner == nullptr) return works;
    for (HDBField* field : ListFields(inner)) {
        const HValue& to = field->GetProperty(kTypeChanging);
        if (to.IsEmpty()) continue;
        HDBStoppedWork work;
        work.kind = "type";
        work.fid = static_cast<int32_t>(field->GetID());
        work.fieldName = field->GetProperty("Name").AsString();
        work.toType = to.AsString();
        works.push_back(work);
    }
    if (IsAnyIndexRebuilding(inner)) works.push_back({"index", 0, HString(), HString(), 0});
    for (HObject* mark : ListWalkRuns(inner)) {
        HDBStoppedWork work;
        work.kind = mark->GetProperty("Kind").AsString();
        work.fid = mark->GetProperty("FID").AsInt();
        HDBField* field = work.fid != 0 ? GetFieldById(inner, work.fid) : nullptr;
        // A field deleted since: nothing of its run is left to finish.
        if (work.fid != 0 && field == nullptr) continue;
        if (field != nullptr) work.fieldName = field->GetProperty("Name").AsString();
        if (work.kind == kCopyRun) {
            // A copy run is finished through its definition, named in its words; one whose
            // definition or destination is gone is said so, to be ended.
            const char* selection = mark->GetProperty("Selection").AsString();
            if (HObject* definition = CopyDefinitionOf(inner, selection))
                work.fieldName = definition->GetProperty("Name").AsString();
            work.gone = IsCopyRunGone(inner, selection);
        }
        work.runId = mark->GetID();
        work.count = mark->GetProperty("Count").AsInt();
        works.push_back(work);
    }
    return works;
}
