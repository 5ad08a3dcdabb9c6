// The CSV and store-file import of "Database": uploads kept under draft keys, the column
// selection of a key, libraries made from CSV files or store files, and CSV files merged into a
// library. Installed by app/ into the slots of "Database" and of the command-line job.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pages/database_command.h"
#include "server/command_line.h"
#include "server/csv_objects.h"

class HDBLibraryImporter : public HDBLibraryImport, public HCommandLineLibrary {
public:
    // "UploadCSV": the upload "File" (kUploadCutShort without it, kUploadNotCsvFile unless its
    // name ends in ".csv", any case), read in the encoding s0 names ("sjis", "utf8", else
    // automatic) and refused as PrepareCsvUpload refuses it (the place told to the request),
    // queued as Shift_JIS to become the draft file of a new key; answers the key. "CheckCSVCols", "InitImportCSVField", "AddImportCSVField", "RemoveImportCSVField": the
    // key's column selection. "MargeCSV": the key's CSV file merged into library s0; answers the
    // count, after notifying and logging it (also for the batches committed before a failure).
    // Its run shows the file name s3 (URL-encoded, as the pages carry it) and keeps the upload's
    // encoding s6 and how the file is read for a continuation's page; with s4 the id of a
    // stopped run's mark, it continues that run: the rows of its file it did not take, refused
    // (nothing stored) when the file is not the run's or the run is gone. Without s4 a file that
    // is a stopped run's file is refused (kStoppedRunsFile) unless s5 is non-zero: the whole
    // file again, whose end ends those runs too. "StoppedCSVRun": the id of library s0's first
    // stopped run whose file is key s1's draft file; empty when none.
    // With the command line's import (ImportCSVFile) a stopped run of the same file is continued.
    // "ImportQel": the upload "File" (kUploadCutShort; kUploadNotQel unless ".qel") moved to
    // key s0's draft file and converted; answers its record count or "0". "AddQel": key s0's
    // converted store as a new library of folder "ID", stripped of what belongs to another
    // installation; answers its number. Every key must be the request's own (kInvalidArgument
    // otherwise). Another name answers empty.
    const HValue& CallImport(const char* name, HArgs& args) override;
    // "Add" with "csv": fields from "Cols" (kNoFieldsToUse below 1), "Type<n>", "Name<n>",
    // "Comment<n>", records from the draft file of key "SSID" (kInvalidArgument without it), the
    // first line dropped when "FieldName" is non-zero; the learnt settings applied with every
    // batch; its run shows the file name "CsvName" (URL-encoded) and keeps the upload's
    // "Encoding".
    void BuildFromCsv(int32_t library, const std::function<void()>& listLibrary) override;
    // The CSV file at path merged into the library with the column selection of the draft key
    // (as "MargeCSV" does); answers the count, reporting it as a merge.
    int32_t ImportFile(int32_t library, const char* path, bool header, const char* key);

    // The command line's access to the library (server/command_line.h).
    bool GetFieldNumbers(int32_t library, std::vector<int32_t>& out) override;
    void OptimiseLibrary(int32_t library) override;
    int32_t ImportCSVFile(int32_t library, const char* path, bool header, bool clearFirst,
                          const HDBCSVFieldDraft& selection, int32_t& committed, int32_t& continued) override;

private:
    const HValue& UploadCsv(HArgs& args);
    const HValue& CheckCsvColumns(HArgs& args);
    const HValue& InitImportFields(HArgs& args);
    const HValue& ChangeImportFields(HArgs& args, const char* argument, bool add);
    const HValue& MergeCsv(HArgs& args);
    const HValue& StoppedCsvRun(HArgs& args);
    const HValue& ImportQel(HArgs& args);
    const HValue& AddQel(HArgs& args);

    HAnswer m_answer;
};
