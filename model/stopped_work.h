// What a library says of its long walks that have not ended (going on, or stopped part way): a
// field's type change, an index rebuild, and the runs of the walks over records that commit in
// batches. Each is known by the mark the walk writes into the library's own store with its first
// commit and removes with its last, so that a walk that committed nothing or everything leaves
// none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tktools/cfxstring.h"

class HObject;

struct HDBStoppedWork {
    // "type": a field's type change (fid, its name, the type it goes to);
    // "index": some index of the library is being rebuilt (fid 0);
    // else the kind of a walk's run (HDBWalkRun), with the records it has done.
    std::string kind;
    int32_t fid = 0;
    HString fieldName;
    HString toType;
    int32_t count = 0;
    // The mark's id, for a walk whose page finishes it by its mark (the record copy).
    uint32_t runId = 0;
    // A record copy's run whose definition or destination library is gone: it cannot be
    // finished, only ended (its name is empty when the definition is gone).
    bool gone = false;
};

// A walk's run mark: the content root's list kWalkRuns of plain objects, oldest first, each
// holding what the walk does ("Kind", such as "number" for the numbering of existing records),
// its field ("FID", where it has one), the record number it did last ("Last"), how many records
// it did ("Count") and when it began ("Time"). The walk writes it with each batch it commits and
// removes it in the commit of its last batch, as a CSV run's mark is kept (kImportRuns), so that
// a stopped walk says where it stopped and the rest of it can be done without doing a record
// twice.
inline constexpr char kWalkRuns[] = "WalkRuns";
// One run as its walk carries it between batches (found again by its id after each commit).
struct HDBWalkRun {
    uint32_t id = 0;
    std::string kind;
    int32_t fid = 0;
    // What else tells one run of the kind from another ("Selection": the walk's own text, such as
    // a replacement's texts and the selection it walks); compared whole.
    std::string selection;
    int32_t last = 0;
    int32_t count = 0;
    // Where the next part starts, for a walk that resumes from a row set's place rather than
    // after its last record ("Head", "HID": a record number and its object id; 0: not kept).
    int32_t head = 0;
    int32_t headId = 0;
    bool ended = false;
    // The confirming form's one-time key ("Key"; empty: none): the form posted again is known by
    // it, and the continuation link carries it.
    std::string key;
    // Whose records the run reaches ("Own"): a user who may change only the records he created;
    // 0, every record of its selection.
    int32_t own = 0;
    // The users whose records of the selection a narrower run finished meanwhile ("Done"): the
    // rest of this run leaves them alone.
    std::vector<int32_t> doneFor;
    // The request walking the run now ("Holder"): a request that finds another one's token after
    // it waited between batches lets that one finish the run.
    std::string holder;
    // What the confirming form of the run's page needs to show it again ("Args": name and value
    // pairs), for the link of its words.
    std::string args;
    // Whether the run changed the record of that number and creator (the records up to its last
    // within its reach, and those of the users it leaves alone).
    bool Did(int32_t number, int32_t creator) const;
};
// The kind of the numbering of existing records (NumberExistingRecords).
inline constexpr char kNumberingRun[] = "number";
// The kind of a bulk replacement's run (records/record_replacer.cc).
inline constexpr char kReplaceRun[] = "replace";
// The kind of a bulk deletion's run (model/bulk_deletion.cc).
inline constexpr char kDeleteRun[] = "delete";
// The kind of a re-lookup's run (model/lookup.cc); its relation is in its selection.
inline constexpr char kReLookupRun[] = "relookup";
// The kind of the fill of a new calculated field over the existing records.
inline constexpr char kCalcFillRun[] = "calc";
// The kind of a record copy's run between libraries, marked in its source library; its selection
// begins with the copy definition's id in digits (the rest is the copy's own, records/record_copier.h);
// a run whose definition or destination is gone is listed as gone.
inline constexpr char kCopyRun[] = "copy";
// Whether the copy run of that selection in inner can no longer be finished: its definition is
// gone from inner, or the library it names as its destination is.
bool IsCopyRunGone(HObject* inner, const std::string& selection);
// Every copy run's mark in inner, oldest first.
std::vector<HDBWalkRun> ListCopyRuns(HObject* inner);
// Writes run's mark on the content root inner (made with the request's time when it has none),
// its last record and count those of run. Goes to disk with the store's next commit.
void MarkWalkRun(HObject* inner, HDBWalkRun& run);
// The end of run: its mark goes with the store's next commit.
void EndWalkRun(HObject* inner, HDBWalkRun& run);
// The emptying of the library: every run's mark goes with the store's next commit.
void EndAllWalkRuns(HObject* inner);
// run, continuing the stopped run in inner of its kind, field and reach that its one-time key
// names, else the one of its selection too (id, last record, count, places, the users left alone,
// and the mark's own key, which the form that started it carries); false (run unchanged) when
// there is none.
bool ContinueWalkRun(HObject* inner, HDBWalkRun& run);
// The other stopped runs of run's kind, field and selection (those of another reach), read whole:
// the records they did are not done again.
std::vector<HDBWalkRun> OtherWalkRuns(HObject* inner, const HDBWalkRun& run);
// When run ends having gone over its whole selection: each of others that its reach covers
// (run's over every record, or the other's reach the same) has nothing left and its mark goes;
// one of a wider reach keeps its mark and leaves run's user's records alone from now on. Answers
// the records the ended ones had done, and adds their one-time keys to endedKeys (when given).
// Goes to disk with the store's next commit.
int32_t SettleOtherWalkRuns(HObject* inner, const HDBWalkRun& run, const std::vector<HDBWalkRun>& others,
                            std::vector<std::string>* endedKeys);
// Whether run's mark in inner is still the one this request walks (its holder's), after the
// request let others in: false when another request took it up, or finished it.
bool HoldsWalkRun(HObject* inner, const HDBWalkRun& run);

// The confirming forms' one-time keys of the runs that ended, with the count each answered (the
// content root's list kWalkKeys, the latest few kept): the same form posted again changes nothing
// and answers that count.
inline constexpr char kWalkKeys[] = "WalkKeys";
// The count noted for key of a run of kind; false when the key names no ended run.
bool FindEndedWalkKey(HObject* inner, const std::string& kind, const std::string& key, int32_t& count);
// Notes key (nothing when empty) as a run of kind that ended with count. Goes to disk with the
// store's next commit.
void NoteEndedWalkKey(HObject* inner, const std::string& kind, const std::string& key, int32_t count);
// A one-time key as a form may carry it: letters, digits and '-', not too long; else empty (none).
std::string WalkKeyText(const char* given);
// A token of the running request, unique among the requests running at once.
std::string WalkHolderToken();
// run, read from the mark of that id in inner (kind, field, selection, places, count); false (run
// unchanged) when there is none.
bool FindWalkRunById(HObject* inner, uint32_t id, HDBWalkRun& run);

// The library's walks that have not ended: type changes in the order of the fields, an index
// rebuild, then the walks' runs, oldest first.
std::vector<HDBStoppedWork> ListStoppedWork(HObject* inner);
// Whether an index of the library (a field's, the creation-time or the creator index) is being
// rebuilt.
bool IsAnyIndexRebuilding(HObject* inner);
