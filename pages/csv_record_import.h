// The record import engine of CSV files: one batch of CSV records becomes library records field
// by field, and a new library learns its field settings (decimals, options, users, link aliases,
// date ranges) from the values it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "server/csv_objects.h"
#include "server/csv_upload.h"

class HCSVReader;
struct HDBImportRun;
class HObject;

// The record-info names a column selection may hold, in the order their columns follow the
// record number.
inline constexpr const char* kCsvRecordInfoColumns[] = {"CTime", "Creator", "MTime", "Modifier"};

// How one pass reads its records.
struct HDBCSVImportPass {
    // The first column is a record number.
    bool numbered = false;
    // This pass takes the records whose number is a positive integer; else those whose number is
    // not one.
    bool withNumbers = true;
    // Fields take a column only when the selection holds them, and unselected fields of existing
    // records are left alone.
    bool merge = false;
    // The library's fields when the import began, in their order: the columns stay bound to them
    // while other requests change the library between batches (a field added meanwhile takes no
    // column, the column of one removed meanwhile is passed over). Empty: the fields as they are.
    std::vector<int32_t> fieldIds;
    // The library is reached through the store this request holds (GetHeldDatabaseInner), never
    // through the main store: a new library's import let go of the main store before its records.
    bool heldLibrary = false;
    // Every batch commits and lets others in (a new library's first batch, while the request
    // still holds the main store); otherwise only when somebody waits for the library.
    bool commitEachBatch = false;
    // The batches since the last commit, counted across the calls of one walk (null: this
    // call's batch alone).
    int32_t* heldBatches = nullptr;
    // The run whose mark each batch writes (null: none); the run's count is the walk's counter.
    HDBImportRun* run = nullptr;
    // No pass of the walk follows this one: its batch that reads the file's last rows ends run.
    bool lastPass = true;
    // Called before run is marked, with the byte position after the batch's last row: it sets
    // where the run stands in its file (may be empty).
    std::function<void(int64_t)> placeRun;
};

// Reads at most 1000 records (skipped ones counted too) from the reader into the library and
// answers 1 when it read 1000, after the batch's end (FlushDatabaseLettingOthersIn: the pass's
// run marked with counter first (MarkImportRun) when counter is above 0, or ended (EndImportRun)
// when no record follows in the last pass, so that the commit of the last rows removes the mark;
// then the store committed and others let in when somebody waits, and every object of it must be fetched
// again; committed, when given, tells whether it committed), or 0 at the end of the file, with
// nothing committed. counter grows by one per imported record; properties (may be null) collects what the values teach about the fields, and what it
// holds is written into the fields (ApplyLearntFieldProperties) before each batch commits, so
// that committed records always have the field settings they taught. Raises kRecordNumberLimit
// for a number above 999999999, kStoreCommitFailed when a batch does not commit, 102 when the
// store cannot be had again, and the model's errors; the records of the batch read so far stay
// in the open store then.
int32_t ImportCSVRecords(int32_t library, HCSVReader& reader, const HDBCSVImportPass& pass, int32_t& counter,
                         const HDBCSVFieldDraft& selection, HDBCSVFieldProperties* properties,
                         bool* committed = nullptr);

// Reads the rest of the file from the reader and checks every record against the columns the
// pass reads from inner: the count of cells (the record number when the pass is numbered, the
// selected record information, then each field the pass reads, even one removed since) and
// every non-empty cell of a column read as a number or a time (the record number, "CTime",
// "MTime", Number, Date, Time and DateTime fields) that does not parse as the import reads it.
// firstRow is the file's row of the reader's next record. True when every record fits; else
// false with refusal holding kImportFailed, the row, the column (1 for the first; for a wrong
// count the first column missing or too many) and, for a wrong count, the record's cell count
// in count (0 for a cell that does not parse). Nothing is changed either way.
bool CheckImportLayout(HObject* inner, HCSVReader& reader, const HDBCSVImportPass& pass,
                       const HDBCSVFieldDraft& selection, int64_t firstRow, CsvRefusal& refusal);

// What the import learnt, written into the new library's fields: Number "Decimal", URL "Alias",
// Radio and Select "Options", User "UIDs" (every user of that name, case ignored), Date and
// DateTime "Text" (the date-range flag). Fields the collector does not name are left alone.
void ApplyLearntFieldProperties(HObject* inner, const HDBCSVFieldProperties& properties);

// A cell a Number field takes: blanks around it trimmed, an optional '-', digits with at most one
// '.', no zero followed by a digit at the start, at most 14 digits and 10 decimals. Answers 1 and
// the value and its count of decimals, else 0.
int32_t ParseImportNumber(std::string_view cell, double& value, int32_t& decimals);
// The record number of a cell: "0", or an optional '-' and a digit 1-9 followed by at most 8
// more digits; anything else reads as 0.
int32_t ParseImportRecordNumber(std::string_view cell);
