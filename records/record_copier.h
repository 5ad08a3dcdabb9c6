// Record copies between libraries: a library's copy definitions ("RecordCopiers" of its content
// root), each pairing fields of this library (the source) with fields of another (the
// destination), and the run that adds one destination record per source record in steps that
// fit one request (about ten seconds, ten files or 3 MiB of files), handing back where the next
// request resumes. The page object "RecordCopy" calls into it.
// Direction: the notification of a finished copy goes up through HDBNotifier, the search draft
// of a draft key through HDBSearchDraftSource (both installed by app/).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/stopped_work.h"
#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "records/copy_value_editors.h"
#include "records/record_editor.h"
#include "records/value_converters.h"
#include "tktools/cfxstring.h"

class HCollection;
class HDBField;
class HDBRecordCopiers;
class HRecord;

// A run stops before the next record once one of these is reached in the request.
inline constexpr time_t kCopyStepSeconds = 10;
inline constexpr int32_t kCopyStepFiles = 10;
inline constexpr int64_t kCopyStepBytes = 3145728;
// What a step of a keyed run that had ended answers (HDBRecordCopier::Run).
inline constexpr int32_t kCopyRunEnded = -1;
// Records per page of the source's row set.
inline constexpr int32_t kCopyPageRows = 1000;

// One copy definition. Stored: "Name" (trimmed, unique in its list), "DID" (the destination
// library) and "FIDs", a "List" of "Object"s with "SrcFID" and "DestFID", in the order added; no
// field occurs in two pairs. Everything else lives for one request: the file and byte counts of
// the run start at 0 when the definition is loaded.
class HDBRecordCopier : public HTarget {
public:
    static constexpr const char* kClassTag = "DBRecordCopier";
    explicit HDBRecordCopier(HDatabase* store);
    const char* GetClassTag() override { return kClassTag; }

    // "EnableCopy" (IsCopyEnabled) and "CheckAlive" (IsAlive), each 1 or empty; then the stored
    // properties.
    const HValue& GetProperty(const char* name) override;

    virtual HString GetName();
    // "DID"; 0 when none is stored.
    virtual int32_t GetDestinationLibraryId();
    // Trims blanks (kNameEmpty when nothing is left), refuses a name another member of list has
    // (kRecordCopyNameTaken), then stores it.
    virtual void SetName(const char* text, HDBRecordCopiers& list);
    // Stores the text as it is.
    virtual void SetNameText(const char* text);
    // Before anything changes: the library that holds this definition itself (kInvalidArgument:
    // a copy into its own source would copy its copies again), a library the user may not edit
    // (kRecordCopyDestinationDenied, also for no such library), one in a folder he may not read
    // (kFolderDenied). Then stores "DID".
    virtual void SetDestinationLibrary(int32_t library);
    // Counts one queued file of bytes toward the run's budget.
    virtual void AddCopiedFile(int64_t bytes);
    // The "FIDs" list; null when there is none.
    virtual HCollection* GetFieldPairs();
    virtual void ClearFieldPairs();
    // Appends the pair. Raises kObjectMissing when either field does not exist (the destination
    // in the destination library), kRecordCopyPairIncompatible when the types may not be copied,
    // kRecordCopyFieldPaired when either field is already in a pair; nothing is added then.
    virtual void AddFieldPair(int32_t sourceFid, int32_t destinationFid);
    // The field of the other side of the first pair naming the id; null without such a pair or
    // when that field no longer exists (or the destination cannot be opened).
    virtual HDBField* GetSourceFieldFor(int32_t destinationFid);
    virtual HDBField* GetDestinationFieldFor(int32_t sourceFid);
    // CopyDefinitionTo, then other's name becomes this name made unique in list ("%s - %d").
    virtual void CopyTo(HDBRecordCopier& other, HDBRecordCopiers& list);
    // other takes this name, destination and pairs (raising as SetDestinationLibrary and
    // AddFieldPair).
    virtual void CopyDefinitionTo(HDBRecordCopier& other);
    // 1 when the user may run the copy now: a destination other than the source that he may
    // edit, whose "Access" grants him create and whose folder he may read; at least one pair,
    // every destination field present and writable, every source field present and readable.
    // Else 0; any failure inside answers 0.
    virtual int32_t IsCopyEnabled();
    // 1 when the destination opens and every field of every pair exists (also with no pairs).
    virtual int32_t IsAlive();

    // One step over the row set's records from its start: 1 with head/headId (a record number
    // and its object id) set where the next step starts, or 0 when the copy is finished (after
    // NotifyFinished and the run's lines in the operation logs). The step that copies a run's
    // first records and has more to do commits both stores and logs the run with that count. Raises, before copying anything: kInvalidArgument for a destination that
    // is the source, kStoreBusy for a destination another request holds,
    // kRecordCopyDestinationUnopened, kRecordCopySourceFieldMissing,
    // kRecordCopyDestinationFieldMissing, kRecordCopyDenied (IsCopyEnabled 0),
    // kRecordCopyPairIncompatible, kObjectMissing for a row set that is no collection; while
    // copying, the destination's numbering errors. A null row set is a source without records:
    // after the checks the copy is finished. kCopyRunEnded, copying nothing, for a step of a keyed
    // run that had ended (its first step sent again after the last one, by Back and reload).
    virtual int32_t Run(HObject* rowSet, int32_t& head, int32_t& headId);
    // Run over the source records the user may read: those of the draft key's stored search
    // (kInvalidArgument for a key that names no draft file, kObjectMissing when the file is
    // gone or holds no search), of the search text, of the stored query, or all. kObjectMissing
    // when the row set cannot be opened.
    virtual int32_t RunWithDraft(const char* draftKey, int32_t& head, int32_t& headId);
    virtual int32_t RunWithText(const char* text, int32_t& head, int32_t& headId);
    virtual int32_t RunWithQuery(HObject* query, int32_t& head, int32_t& headId);
    virtual int32_t RunAll(int32_t& head, int32_t& headId);
    // Where each copied record is counted (the caller's running total); null: not counted.
    virtual void SetProgressCounter(int32_t* counter);
    // The run's one-time key (the page's, carried from step to step); empty: none. A keyed run
    // notes each step in the destination, committed with its records and kept until the run
    // ends, whoever takes the run up; the same step posted again (same key, same start) copies
    // nothing and answers as the first time did (count, values left empty, where the next step
    // starts); an earlier step of a run still going on copies nothing and answers where the run
    // stands (its counts so far, its next step); a step that starts ahead of the run's place
    // starts there; any other step of the key once its last step was done copies nothing and
    // answers kCopyRunEnded; a step of a key that is another definition's, past the first record
    // with no note of its run, or whose counter holds more than the run copied, is refused
    // (kRecordCopyStepMismatch). Its counts are the note's, never the counter's or
    // SetCarriedDropped's. Its run (over all records, a search text
    // or a stored query) is marked in the source (kCopyRun), committed before its first records
    // are copied, until its last step, with the run's count and where its next step starts.
    void SetRunKey(const char* key);
    // With a counter, the one notification of the copied records (destination, source, count).
    // The notifier commits and releases the destination's store: its objects must be fetched
    // again afterwards.
    virtual void NotifyFinished();
    // The values left empty by the whole run so far, when the destination keeps the run's totals
    // (a keyed run after its step): the count then is the run's too (the progress counter is set
    // to it). False otherwise: the caller adds this step's counts to what it carries.
    bool GetRunDropped(int32_t& dropped) const;
    // The values left empty by the run's earlier steps, as the page carries them beside the count.
    void SetCarriedDropped(int32_t dropped);

    // The run's counts so far in this request: files and bytes queued, values left empty (the
    // copy value editors add to them).
    HDBCopyRunCounts& GetRunCounts() { return m_counts; }
    // The clock of the time budget (seconds); the system clock unless a test sets another.
    void SetClock(std::function<time_t()> clock) { m_clock = std::move(clock); }

    // The content roots of the library whose store holds this definition (kObjectMissing when
    // none) and of the destination (in the request's mode; as GetDatabaseInner), looked up at
    // each use: a commit between uses drops the objects of a store.
    HObject* GetSourceInner();
    HObject* GetDestinationInner();
    // The number of the library whose store holds this definition; 0 when none.
    int32_t GetSourceLibraryId();
    // Every pair's types may be copied (false when a field is missing).
    bool AreAllPairsCompatible();

protected:
    ~HDBRecordCopier() override = default;

private:
    const HValue& EnableCopyProperty();
    const HValue& CheckAliveProperty();
    // The records of one step, from the start of rows; as Run without its checks and notes.
    int32_t CopyStep(HObject* rowSet, HCollection* rows, int32_t& head, int32_t& headId, int32_t& copied);
    // The destination's note of this keyed run's last step, whoever copied it; null for another
    // run's or none.
    HObject* FindRunNote();
    // Before anything is copied, kRecordCopyStepMismatch for a keyed step that agrees with no run
    // of this definition: its key is another definition's (its note in the destination, its
    // mark in the source), it starts past the first record with no note of its run, or the count
    // it carries is more than its run has copied (or negative).
    void RequireStepOfRun(int32_t head, int32_t headId, int32_t carried);
    // This run's mark as its source's list knows it (its kind and selection), read from nothing yet.
    HDBWalkRun ThisRun();
    // The run's mark in the source, committed before the step's first copies when it has none,
    // with the count before the step and the step's start.
    void MarkBeforeFirstCopies(int32_t head, int32_t headId, int32_t count);
    // A step that starts ahead of the run's place (a stale mark) starts there instead.
    void PlaceStep(int32_t& head, int32_t& headId);
    bool RepeatDoneStep(int32_t& head, int32_t& headId, int32_t& more);
    void NoteDoneStep(int32_t startHead, int32_t startId, int32_t head, int32_t headId, int32_t more, int32_t copied,
                      int32_t dropped);
    // The run's mark in the source after a step (more 0 or kCopyRunEnded: removed).
    void KeepRunMark(int32_t more, int32_t head, int32_t headId);
    // The run's lines in the operation logs of both libraries, with the records it copied so far.
    void LogRun();
    int32_t RunWithSelection(const char* kind, int32_t queryId, const char* text, HObject* condition, int32_t& head,
                             int32_t& headId);

    std::string m_runKey;
    // What the run walks, as its mark keeps it ("all", "text", "query"; empty: a draft's search,
    // not marked), and the run's totals so far.
    std::string m_selectionKind;
    int32_t m_queryId = 0;
    std::string m_searchText;
    int32_t m_runTotal = 0;
    int32_t m_runDropped = 0;
    int32_t m_carriedDropped = 0;
    bool m_haveRunTotals = false;
    int32_t m_lastCopied = 0;
    HDBCopyRunCounts m_counts;
    int32_t* m_counter = nullptr;
    std::function<time_t()> m_clock;
    HAnswer m_answer;
};

// The "RecordCopiers" list of a library's content root; owns its definitions.
class HDBRecordCopiers : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBRecordCopiers";
    explicit HDBRecordCopiers(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The member of that id when it is a definition; else null.
    HDBRecordCopier* GetRecordCopier(int32_t id);
    // A new definition appended to the list; kObjectNotCreated when it cannot be made.
    HDBRecordCopier* NewRecordCopier();

protected:
    ~HDBRecordCopiers() override = default;
};

struct HDBRecordCopierRegistrars {
    HObjectRegister<HDBRecordCopier> copier;
    HObjectRegister<HDBRecordCopiers> copiers;
};

// A copy run's selection as its mark keeps it (model/stopped_work.h, kCopyRun): the definition's
// id, the selection's kind ("all", "text", "query"), the query's id, the run's key and the search
// text, apart by line feeds (the text last, whatever it holds).
std::string MakeCopyRunSelection(int32_t copier, const std::string& kind, int32_t queryId, const std::string& key,
                                 const std::string& text);
// A copy run stopped part way, as its finishing page carries it on.
struct HDBStoppedCopyRun {
    int32_t copier = 0;
    std::string kind;
    int32_t queryId = 0;
    std::string key;
    std::string text;
    int32_t head = 0;
    int32_t headId = 0;
    int32_t count = 0;
    // Its definition or destination library is gone: it can only be ended.
    bool gone = false;
};
// The definition, kind, query, key and text of a copy run's selection (MakeCopyRunSelection);
// false when it is none.
bool ParseCopyRunSelection(const std::string& selection, HDBStoppedCopyRun& run);
// The copy run of the mark id in the source library's content root; false when there is no such
// mark of a copy run.
bool FindStoppedCopyRun(HObject* sourceInner, uint32_t id, HDBStoppedCopyRun& run);
// Removes the mark of a copy run whose definition or destination is gone (with the source's next
// commit), nothing else; false when there is no such mark, kInvalidArgument for a run that can
// still be finished.
bool EndGoneCopyRun(HObject* sourceInner, uint32_t id);

// "RecordCopiers" when it is a "DBRecordCopiers"; else null. The OrCreate forms make it when
// missing (raising as GetOrCreateChild). The OfDatabase forms open the library's store in the
// request's mode (501/401 as GetDatabaseInner).
HDBRecordCopiers* GetRecordCopiers(HObject* inner);
HDBRecordCopiers* GetRecordCopiersOfDatabase(int32_t library);
HDBRecordCopiers* GetOrCreateRecordCopiers(HObject* inner);
HDBRecordCopiers* GetOrCreateRecordCopiersOfDatabase(int32_t library);
// Deletes every definition of the list; nothing without a list.
void ClearRecordCopiers(HObject* inner);
void ClearRecordCopiersOfDatabase(int32_t library);

// Whether a value of the source field may be copied into the destination field by their types
// (a TimeCalc source by its result kind, read from the store that holds it). Calc, Numbering,
// TimeCalc and Relation are never destinations. kObjectMissing when either is null.
int32_t AreFieldTypesCompatible(HDBField* source, HDBField* destination);

// The record editor of one run: each new destination record takes the paired source values
// through the copy value editors; unpaired Calc, TimeCalc and Numbering fields compute their
// own, every other unpaired field stays empty (no default). The copy keeps its source's creator;
// no per-record notification or log line.
class HDBCopierRecordEditor : public HDBBatchRecordEditor {
public:
    // Builds the value editors for every field of the destination library, in field order.
    // copier must outlive the editor.
    HDBCopierRecordEditor(int32_t destination, HDBRecordCopier& copier);
    ~HDBCopierRecordEditor() override;

    // The editor made for the field (copy editors first, then the others); a new null editor
    // for a field without one.
    HDBRecordValueEditor* CreateValueEditor(HDBField* field) override;
    // "CTime" of the request, "UID"/"Creater" of the source record, the creator index,
    // StampModified, and "CreateTimeIndex" when the library keeps one.
    void StampNewRecord(HRecord* record) override;

    // A new destination record from source; its number.
    virtual int32_t CopyRecord(HRecord* source);

private:
    HDBRecordCopier& m_copier;
    HRecord* m_source = nullptr;
    HDBValueConverterFactory m_converters;
    std::vector<std::unique_ptr<HDBCopierRecordValueEditor>> m_copyEditors;
    std::vector<std::unique_ptr<HDBRecordValueEditor>> m_otherEditors;
};
