// "Database": the library administration page object: creating, describing, moving, deleting
// and repairing libraries, their managers, rights and default display, libraries from
// templates. No method here checks the user's rights on the library: the pages' access gate
// does that.
//
// The CSV and store-file import of "Database" is built apart and reached through a slot that
// app/ fills; a method that needs it while the slot is empty raises kNotWired.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "model/upward_slot.h"
#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HString;

class HDBLibraryImport : public HUpwardSlot<HDBLibraryImport> {
public:
    virtual ~HDBLibraryImport() = default;
    // Runs the import method of that name ("ImportQel", "AddQel", "UploadCSV", "CheckCSVCols",
    // "MargeCSV", "InitImportCSVField", "AddImportCSVField", "RemoveImportCSVField") with the
    // call's arguments and answers as that method does; raises its errors.
    virtual const HValue& CallImport(const char* name, HArgs& args) = 0;
    // "Add" with "csv": the records of the new library, whose content root and fields are made
    // and committed, from the request's uploaded CSV file, and the field settings they teach, in
    // batches that each commit the library's store and let the requests waiting for it in.
    // listLibrary is called once the first batch is committed while more follow: it commits the
    // main store that lists the library and lets go of it, so that nobody waits for the main
    // store while the rest come; the import reaches the library without the main store
    // (GetHeldDatabaseInner). Raises the import's errors.
    virtual void BuildFromCsv(int32_t library, const std::function<void()>& listLibrary) = 0;
};

class HDBDatabaseCommand : public HDBBaseCommand {
public:
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // A new library in folder "ID" (0: the root): its entry ("Name" trimmed, free in the folder;
    // "Type" "Card"; "Memo"), its store with "MemoHtml" filtered, "Cols" fields from "Type<n>",
    // "Name<n>", "Comment<n>" with the defaults of their type, every field that can sort
    // sortable, and with "csv" the managers of SetNewDatabaseManagers and the import's records
    // (kNoFieldsToUse for "Cols" below 1), else for a logged-in user the managers of the form.
    // The new store is committed at once and removed again on any failure before the library
    // is listed (kFieldCountInvalid for "Cols" below 1, kFieldTypeUnknown, kNameEmpty,
    // kFieldNameTaken, the manager errors, kStoreCreateFailed, the import's errors in its first
    // batch). With "csv" and more than one batch of records the library is listed (the main
    // store committed and let go of) after the first batch: a later failure of the import keeps
    // it with the batches committed before, as a merge does. Writes system-log operation 0;
    // answers the number.
    const HValue& AddMethod(HArgs& args);
    // AddMethod's library without the records of a file, its store committed; answers the
    // number and its name in name.
    int32_t MakeLibrary(bool csv, HString& name);
    // "DID" out of the library list; its store file, mirror and attachments go after the commit.
    // A number that names no library changes nothing: its file may be a template's.
    const HValue& DeleteMethod(HArgs& args);
    // "DID"'s store compacted by the optimiser (kNotWired without one).
    const HValue& OptimizeMethod(HArgs& args);
    // One slice of the search across libraries: text s0, from library s1 (0: a new search), into
    // the draft of key s2, over folder s3 (with its sub-folders when s4 is non-zero); an empty s5
    // matches the libraries' names and descriptions, another their records. Answers the library
    // to resume at, 0 when the search finished.
    const HValue& SearchMethod(HArgs& args);
    // The CSV and store-file import method of that name, handed to the import.
    const HValue& ImportMethod(const char* name, HArgs& args);
    // A library from template "TID" (kObjectMissing without it) in folder "PID", named "Name",
    // with "Memo" and "MemoHtml" (filtered): the template's creation-time index repaired and its
    // store committed and closed first, so that its file is complete; its managers as
    // SetNewDatabaseManagers sets them (the new store removed when they are refused). Answers the
    // number.
    const HValue& AddByTemplateMethod(HArgs& args);
    // The new library's name must be free in folder "ID" (0: the root; kNameEmpty, kNameTaken,
    // kObjectMissing) and "Name1".."Name<Cols>" non-empty when trimmed and pairwise different,
    // case counted (kFieldNamesAlike). Changes nothing; answers empty.
    const HValue& CheckNamesMethod(HArgs& args);
    // Unless "All" grants: the settings being saved must keep the current user (by "User", his
    // number or a group's number) or, without a login, the guest a manager (kManagerLockout).
    const HValue& CheckManagerMethod(HArgs& args);

    // The libraries the request's user may read (access_gate.h), in the order of the library
    // list: a collection of their entries for the pages that list libraries. A library's store
    // that the request did not hold before is let go of once it is read (LetGoOfLibrary).
    const HValue& ReadableMethod(HArgs& args);
    // Whether the user may read the records of library s0 / change its design: true or empty;
    // empty too for a number that names no library. As in Readable, a library whose store cannot
    // be opened keeps its own rights out of reach: it counts as readable for those who may change
    // its design (the main store names them), so that they see it with its words, and nobody
    // else learns of it.
    const HValue& CanReadMethod(HArgs& args);
    // "Unopenable" DID: true when library s0's store cannot be opened (cut, marked as cut while
    // its mirror lagged, or missing; kept as it is for the administrator); empty otherwise and
    // for a number that names no library.
    const HValue& UnopenableMethod(HArgs& args);
    const HValue& LetGoMethod(HArgs& args);
    const HValue& CanDesignMethod(HArgs& args);
    // True when the user may read library s0 and run its bulk operation s1 ("Replace",
    // "DeleteAll", "ReLookup", ...), as the pages' gates decide; empty for a missing library.
    const HValue& CanBulkMethod(HArgs& args);
    // True when the user may "Write", "Create" or "Delete" (s1) record s2 of library s0, as the
    // record pages' gates decide, the record's creator included; empty for a missing library or a
    // right the gate has no record row for.
    const HValue& CanEditMethod(HArgs& args);
    // One cell of the CSV download: column s2 ("RNumber", "CTime", "Creator", "MTime",
    // "Modifier" or a field number) of record s1 of library s0, as the record import reads it
    // back; empty for a missing library, record or column.
    const HValue& CSVCellMethod(HArgs& args);
    // "ImportUnfinished" DID: the count of records of a library listed before its CSV import
    // finished (the import going on, or stopped, and its store still holding its run's mark when
    // the store keeps runs), for a visitor who may read it; empty otherwise, also when the
    // library's store cannot be opened. With s1 ("ID", "Name", "Time") that of the run's mark
    // (empty for a store that keeps no runs).
    const HValue& ImportUnfinishedMethod(HArgs& args);
    // "MergeUnfinished" DID: the number of CSV merges into the library that have not ended (going
    // on, or stopped), for a visitor who may read the library; empty when none or otherwise, also
    // when its store cannot be opened.
    // "MergeUnfinished" DID N: the records the N-th of them (1 the oldest) had taken in when it
    // last committed (a count of 0 is the text "0"); with s2 "ID", "Name" or "Time" its mark's id,
    // file name or start (date and time to the minute); those are empty for an older store's
    // mark, which comes first.
    const HValue& MergeUnfinishedMethod(HArgs& args);
    // "ImportRun" DID ID: the records taken in by the library's stopped run of that id (a making
    // or a merge); with s2 "Name", "Time" or "Known" (true when the mark says where the run
    // stopped) that of it; "Header" (true when its file's first line names the fields),
    // "Encoding" (the upload's: "auto", "sjis" or "utf8"), and a record information column
    // ("RNumber", "Creator", "CTime", "Modifier", "MTime": true when the run read it) as the run
    // read its file; empty when no such run is left or for a visitor who may not read it.
    const HValue& ImportRunMethod(HArgs& args);
    const HValue& StoppedWorkMethod(HArgs& args);
    const HValue& FinishWorkMethod(HArgs& args);
    // The run mark's detail what ("": the records taken in, "ID", "Name", "Time", "Known") for the
    // methods above.
    const HValue& AnswerRun(HObject* run, const std::string& what);

    // "DID"'s managers from the access form (SetDatabaseManagers' errors).
    const HValue& SetManagerMethod(HArgs& args);

    // "DID"'s general settings: "Name" (trimmed; kNameEmpty, kNameTaken in the folder it ends in,
    // itself not counted), "Memo", "MemoHtml" (through the rich-text filter: the viewers write it
    // unfiltered), "LockTime"; a "PID" naming another folder moves it there (root for 0;
    // kFolderMoveDenied when that folder's rights name nobody or deny the user). With a
    // logged-in user the managers are set from the form too (SetDatabaseManagers).
    const HValue& SetGeneralMethod(HArgs& args);
    // "DID"'s "MTime" to the request time.
    const HValue& UpdateTimeStampMethod(HArgs& args);
    // "DID"'s creation-time index emptied and rebuilt.
    const HValue& UpdateCreateTimeIndexMethod(HArgs& args);
    // Library s0: true when every field index and its creator copies are complete; with a
    // field s1 only that field's (kObjectMissing for a field the library lacks).
    const HValue& CheckIndexMethod(HArgs& args);
    // Library s0: every incomplete field index rebuilt, then the creator index when it is
    // inconsistent. Commits between batches of records.
    const HValue& RepairIndexMethod(HArgs& args);
    // Library s0: its creation-time index rebuilt when it has one.
    const HValue& RepairCreateTimeIndexMethod(HArgs& args);
    // s0 a library, else a template of that number: 1 when its creation-time index is complete.
    const HValue& CheckCreateTimeIndexMethod(HArgs& args);
    // One slice of the repair of every creation-time index from library s0 (kMaintenanceKeyRequired
    // without the key); "LibCount" and "TmpCount" set to the counts; answers where to resume.
    const HValue& RepairAllCreateTimeIndexMethod(HArgs& args);

    // The rights rows: s0 the library, s1 the entry key (access_settings.h).
    const HValue& SetAccessMethod(HArgs& args);
    const HValue& AddAccessMethod(HArgs& args);
    const HValue& DeleteAccessMethod(HArgs& args);
    const HValue& SetAdvancedAccessMethod(HArgs& args);
    const HValue& AddAdvancedAccessMethod(HArgs& args);
    const HValue& DeleteAdvancedAccessMethod(HArgs& args);
    const HValue& EnableCreateFolderMethod(HArgs& args);
    const HValue& EnableCreateLibraryMethod(HArgs& args);

    // Default display of library s0 (the "Set" rows of "DID"). An entry key s1 "default" in any
    // letter case is the library-wide entry. "AddDefault" adds an entry per non-empty "UID"
    // ("User", "Guest" or a number; kInvalidArgument for another text). Changes stamp "MTime".
    const HValue& AddDefaultMethod(HArgs& args);
    const HValue& SetDefaultMethod(HArgs& args);
    const HValue& DeleteDefaultMethod(HArgs& args);
    const HValue& DefaultSortIDMethod(HArgs& args);
    const HValue& DefaultReverseMethod(HArgs& args);
    const HValue& DefaultViewIDMethod(HArgs& args);
    const HValue& DefaultFieldLayoutIDMethod(HArgs& args);
    const HValue& SetDefaultViewIDMethod(HArgs& args);
    const HValue& SetDefaultFieldLayoutIDMethod(HArgs& args);
    const HValue& SetDefaultQueryIDMethod(HArgs& args);
};
