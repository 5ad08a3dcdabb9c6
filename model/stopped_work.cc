// The walks of a library that have not ended, as their marks say.
#include "model/stopped_work.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Keeps one mark object per unfinished walk in a list under the library's root, and copies marks
// to and from HDBWalkRun values. A walk looks for an earlier mark with ContinueWalkRun, writes its
// progress with MarkWalkRun, asks HoldsWalkRun after letting other requests in, and closes with
// EndWalkRun. The result of OtherWalkRuns is what SettleOtherWalkRuns expects. A run carries its
// mark's id, not a pointer, and the mark is looked up again on each use. Keys of ended runs live
// in a second, bounded list, and ListStoppedWork joins the marks with type changes and index
// rebuilds.
HObject* WalkRunList(HObject* inner, bool create) {
    return create ? GetChildObject(inner, kWalkRuns, kKindCollection, "List") : GetChildOfClass(inner, kWalkRuns, "List");
}

// Id 0 belongs to a run that has no mark yet, so it answers null without opening the list.
HObject* FindWalkRun(HObject* inner, uint32_t id) {
    HCollection* list = id != 0 ? AsCollection(WalkRunList(inner, false)) : nullptr;
    return list != nullptr ? list->GetByID(static_cast<int32_t>(id)) : nullptr;
}

// Collects the marks first, in the list's own order, so callers loop over a vector and not over
// the live list. A library without the list gives an empty vector.
std::vector<HObject*> ListWalkRuns(HObject* inner) {
    std::vector<HObject*> runs;
    HCollection* list = AsCollection(WalkRunList(inner, false));
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();)
        if (HObject* mark = it->Next()) runs.push_back(mark);
    return runs;
}

// The copy definition whose id the copy run's selection begins with; null when there is none.
HObject* CopyDefinitionOf(HObject* inner, const char* selection) {
    // strtol stops at the first character that is no digit, so a selection "12;rest" gives 12.
    // Text without leading digits gives 0, which the next line treats as no definition.
    const long id = std::strtol(selection, nullptr, 10);
    HCollection* list = id > 0 ? AsCollection(inner->GetObject("RecordCopiers")) : nullptr;
    return list != nullptr && list->ContainsID(static_cast<int32_t>(id)) ? list->GetByID(static_cast<int32_t>(id)) : nullptr;
}

// "Done": user ids apart by commas.
std::vector<int32_t> ReadDoneFor(HObject* mark) {
    std::vector<int32_t> users;
    const char* text = mark->GetProperty("Done").AsString();
    // "12,7" is read as 12 with end on the comma, then the text moves past it to 7, and the NUL
    // after that ends the loop.
    for (char* end = nullptr; text != nullptr && *text != '\0'; text = *end == ',' ? end + 1 : end) {
        const long id = std::strtol(text, &end, 10);
        // No digits were read here. Without this stop a stray letter would keep the loop at the
        // same place forever.
        if (end == text) break;
        users.push_back(static_cast<int32_t>(id));
    }
    return users;
}

void WriteDoneFor(HObject* mark, const std::vector<int32_t>& users) {
    std::string text;
    for (int32_t id : users) text += (text.empty() ? "" : ",") + std::to_string(id);
    // An empty list writes nothing and does not clear an older "Done". That suffices because users
    // are only added to a mark, never taken off.
    if (!text.empty()) mark->SetProperty("Done", text.c_str());
}

// Overwrites each field of run, the holder and args included. A caller that needs its own values
// must save them first, as ContinueWalkRun does.
void ReadRun(HObject* mark, HDBWalkRun& run) {
    run.kind = mark->GetProperty("Kind").AsString();
    run.fid = mark->GetProperty("FID").AsInt();
    run.selection = mark->GetProperty("Selection").AsString();
    run.id = mark->GetID();
    // A mark in the list stands for unfinished work. A flag left set from an earlier use of run
    // would make MarkWalkRun and EndWalkRun return at once.
    run.ended = false;
    run.last = mark->GetProperty("Last").AsInt();
    run.count = mark->GetProperty("Count").AsInt();
    run.head = mark->GetProperty("Head").AsInt();
    run.headId = mark->GetProperty("HID").AsInt();
    run.key = mark->GetProperty("Key").AsString();
    run.own = mark->GetProperty("Own").AsInt();
    run.doneFor = ReadDoneFor(mark);
    run.holder = mark->GetProperty("Holder").AsString();
    run.args = mark->GetProperty("Args").AsString();
}

// Compares only kind and field. Reach, key and selection are left to the callers, which weigh them
// differently.
bool SameWork(HObject* mark, const HDBWalkRun& run) {
    return std::strcmp(mark->GetProperty("Kind").AsString(), run.kind.c_str()) == 0 &&
           mark->GetProperty("FID").AsInt() == run.fid;
}

// How many ended runs' keys a library keeps: enough for the forms a user may still post again.
constexpr int32_t kKeptWalkKeys = 64;

}  // namespace

bool IsCopyRunGone(HObject* inner, const std::string& selection) {
    HObject* definition = CopyDefinitionOf(inner, selection.c_str());
    if (definition == nullptr) return true;
    const int32_t destination = definition->GetProperty("DID").AsInt();
    // A definition with destination 0 names no library, so its run has nowhere to go on.
    if (destination == 0) return true;
    // Only a library the list does not hold is gone; a list that cannot be read now says nothing
    // of it.
    try {
        // Called only to see whether it throws. An unreadable list must not make a run look gone,
        // since a lookup in it could not tell a missing library from a failed read.
        GetDatabaseList();
    } catch (const HServerException&) {
        return false;
    }
    try {
        return GetDatabaseEntry(destination) == nullptr;
    } catch (const HServerException& e) {
        // A missing library may show as null or as this error code, and both mean gone. Another
        // error leaves the question open and answers false.
        return e.GetCode() == ToInt(HErrorCode::kObjectMissing);
    }
}

std::vector<HDBWalkRun> ListCopyRuns(HObject* inner) {
    std::vector<HDBWalkRun> runs;
    for (HObject* mark : ListWalkRuns(inner)) {
        if (std::strcmp(mark->GetProperty("Kind").AsString(), kCopyRun) != 0) continue;
        runs.emplace_back();
        ReadRun(mark, runs.back());
    }
    return runs;
}

bool HDBWalkRun::Did(int32_t number, int32_t creator) const {
    // With last 40 and own 7, record 35 created by user 7 is done, while record 35 of user 9 is
    // not, as the run never reached it.
    if (number <= last && (own == 0 || own == creator)) return true;
    // Here the record number does not matter: a user in doneFor has had all his records of the
    // selection handled, even those after last.
    return std::find(doneFor.begin(), doneFor.end(), creator) != doneFor.end();
}

void MarkWalkRun(HObject* inner, HDBWalkRun& run) {
    // The mark of an ended run is already removed, so going on would create a new one and show
    // finished work as stopped.
    if (run.ended) return;
    HObject* mark = FindWalkRun(inner, run.id);
    // This covers a first batch and also a run whose mark someone else removed meanwhile. A caller
    // that let others in should therefore ask HoldsWalkRun before marking again.
    if (mark == nullptr) {
        HObject* list = WalkRunList(inner, true);
        mark = CreateObjectOfClass("Object", list);
        if (!AsCollection(list)->Add(mark)) throw HServerException(HErrorCode::kObjectNotCreated);
        // What identifies the run is written once, when the mark is made. Later batches change
        // only the holder, the progress and the place.
        mark->SetProperty("Kind", run.kind.c_str());
        if (run.fid != 0) mark->SetProperty("FID", LongValue(run.fid));
        if (!run.selection.empty()) mark->SetProperty("Selection", run.selection.c_str());
        if (!run.key.empty()) mark->SetProperty("Key", run.key.c_str());
        if (run.own != 0) mark->SetProperty("Own", LongValue(run.own));
        if (!run.args.empty()) mark->SetProperty("Args", run.args.c_str());
        WriteDoneFor(mark, run.doneFor);
        StampMTime(mark, "Time");
        // Kept in run so that the next batch finds this mark and does not add a second one.
        run.id = mark->GetID();
    }
    if (!run.holder.empty()) mark->SetProperty("Holder", run.holder.c_str());
    mark->SetProperty("Last", LongValue(run.last));
    mark->SetProperty("Count", LongValue(run.count));
    // A head of 0 means that no place is given, and a place already stored in the mark stays as it
    // was.
    if (run.head != 0) {
        mark->SetProperty("Head", LongValue(run.head));
        mark->SetProperty("HID", LongValue(run.headId));
    }
}

void EndWalkRun(HObject* inner, HDBWalkRun& run) {
    if (run.ended) return;
    // Set even when no mark was ever written, so a later MarkWalkRun on this run does nothing and
    // HoldsWalkRun answers true.
    run.ended = true;
    if (HObject* mark = FindWalkRun(inner, run.id)) AsCollection(WalkRunList(inner, false))->Remove(mark);
}

// Touches only the marks. A run value still in a walk's hands keeps its id and is not flagged as
// ended, so HoldsWalkRun answers false for it from now on.
void EndAllWalkRuns(HObject* inner) {
    HCollection* list = AsCollection(WalkRunList(inner, false));
    if (list != nullptr && !list->IsEmpty()) list->RemoveAll();
}

bool ContinueWalkRun(HObject* inner, HDBWalkRun& run) {
    const std::vector<HObject*> marks = ListWalkRuns(inner);
    auto take = [&](HObject* mark) {
        // The continuing request keeps its own token. It reaches the mark with the next
        // MarkWalkRun, and from then on HoldsWalkRun answers false to the request that walked the
        // run before.
        const std::string holder = run.holder;
        const std::string args = run.args;
        ReadRun(mark, run);
        run.holder = holder;
        // The args stored with the mark win. The caller's serve only when the mark has none.
        if (run.args.empty()) run.args = args;
        return true;
    };
    // The form's own run first: its key is its own, whatever was searched since.
    if (!run.key.empty())
        for (HObject* mark : marks)
            if (SameWork(mark, run) && mark->GetProperty("Own").AsInt() == run.own &&
                run.key == mark->GetProperty("Key").AsString())
                return take(mark);
    // Also reached when a key was given but matched no mark. The run then takes over the key of
    // the mark found by selection. The reach must be equal in both passes.
    for (HObject* mark : marks)
        if (SameWork(mark, run) && mark->GetProperty("Own").AsInt() == run.own &&
            std::strcmp(mark->GetProperty("Selection").AsString(), run.selection.c_str()) == 0)
            return take(mark);
    return false;
}

std::vector<HDBWalkRun> OtherWalkRuns(HObject* inner, const HDBWalkRun& run) {
    std::vector<HDBWalkRun> others;
    for (HObject* mark : ListWalkRuns(inner)) {
        if (!SameWork(mark, run) || mark->GetID() == run.id) continue;
        // Either the same selection or the same non-empty key is enough. The reach is not
        // compared, because runs of another reach are the ones wanted here.
        if (std::strcmp(mark->GetProperty("Selection").AsString(), run.selection.c_str()) != 0 &&
            (run.key.empty() || run.key != mark->GetProperty("Key").AsString()))
            continue;
        others.emplace_back();
        ReadRun(mark, others.back());
    }
    return others;
}

int32_t SettleOtherWalkRuns(HObject* inner, const HDBWalkRun& run, const std::vector<HDBWalkRun>& others,
                            std::vector<std::string>* endedKeys) {
    int32_t count = 0;
    for (const HDBWalkRun& other : others) {
        // Others was read earlier, so a mark may be gone by now, and the count is taken from the
        // mark and not from the copy.
        HObject* mark = FindWalkRun(inner, other.id);
        if (mark == nullptr) continue;
        // A run with own 0 ends each of the others, and one with own 7 ends those of own 7.
        // Against a mark with own 0 it only adds itself, so "Done" goes from "12" to "12,7".
        if (run.own == 0 || run.own == other.own) {
            count += mark->GetProperty("Count").AsInt();
            if (endedKeys != nullptr && !other.key.empty()) endedKeys->push_back(other.key);
            AsCollection(WalkRunList(inner, false))->Remove(mark);
            continue;
        }
        std::vector<int32_t> users = ReadDoneFor(mark);
        if (std::find(users.begin(), users.end(), run.own) != users.end()) continue;
        users.push_back(run.own);
        WriteDoneFor(mark, users);
    }
    return count;
}

bool HoldsWalkRun(HObject* inner, const HDBWalkRun& run) {
    // Without a mark, not yet written or already removed by this run, there is nothing another
    // request could have taken over.
    if (run.id == 0 || run.ended) return true;
    HObject* mark = FindWalkRun(inner, run.id);
    return mark != nullptr && run.holder == mark->GetProperty("Holder").AsString();
}

bool FindWalkRunById(HObject* inner, uint32_t id, HDBWalkRun& run) {
    HObject* mark = inner != nullptr ? FindWalkRun(inner, id) : nullptr;
    if (mark == nullptr) return false;
    ReadRun(mark, run);
    return true;
}

// Key and kind must both match, and count is set only when they do.
bool FindEndedWalkKey(HObject* inner, const std::string& kind, const std::string& key, int32_t& count) {
    HCollection* list = key.empty() ? nullptr : AsCollection(GetChildOfClass(inner, kWalkKeys, "List"));
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* noted = it->Next();
        if (noted == nullptr || key != noted->GetProperty("Key").AsString() ||
            kind != noted->GetProperty("Kind").AsString())
            continue;
        count = noted->GetProperty("Count").AsInt();
        return true;
    }
    return false;
}

void NoteEndedWalkKey(HObject* inner, const std::string& kind, const std::string& key, int32_t count) {
    if (key.empty()) return;
    int32_t already = 0;
    // The first count noted for a key stays, and a repeated note changes nothing.
    if (FindEndedWalkKey(inner, kind, key, already)) return;
    HObject* list = GetChildObject(inner, kWalkKeys, kKindCollection, "List");
    HCollection* keys = AsCollection(list);
    // The oldest go first: a form kept open longer than so many runs is sent as a new one.
    while (keys->GetCount() >= kKeptWalkKeys) {
        // Each pass takes a fresh iterator because Remove changes the list. With 64 keys one goes,
        // so the new key makes 64 again.
        HIterator* it = keys->GetIterator();
        HObject* oldest = it != nullptr && it->HasMore() ? it->Next() : nullptr;
        if (oldest == nullptr) break;
        keys->Remove(oldest);
    }
    HObject* noted = CreateObjectOfClass("Object", list);
    if (!keys->Add(noted)) throw HServerException(HErrorCode::kObjectNotCreated);
    noted->SetProperty("Kind", kind.c_str());
    noted->SetProperty("Key", key.c_str());
    noted->SetProperty("Count", LongValue(count));
}

std::string WalkKeyText(const char* given) {
    if (given == nullptr) return std::string();
    const std::string text(given);
    // A text of more than 64 bytes is refused whole, not cut, since a shortened key could equal
    // another one.
    if (text.empty() || text.size() > 64) return std::string();
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::string();
    return text;
}

std::string WalkHolderToken() {
    static int32_t serial = 0;
    // The process id tells processes apart and the serial tells calls within one process apart, as
    // in "4711.1" and "4711.2".
    return std::to_string(getpid()) + "." + std::to_string(++serial);
}

bool IsAnyIndexRebuilding(HObject* inner) {
    // A creation-time index that is not ready counts only when the library has one, while the
    // creator index counts whenever it is not ready.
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
        // The property holds the target type only while a change is under way, so empty means
        // none.
        if (to.IsEmpty()) continue;
        HDBStoppedWork work;
        work.kind = "type";
        work.fid = static_cast<int32_t>(field->GetID());
        work.fieldName = field->GetProperty("Name").AsString();
        work.toType = to.AsString();
        works.push_back(work);
    }
    // One entry stands for the whole library, however many indexes are being rebuilt.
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
