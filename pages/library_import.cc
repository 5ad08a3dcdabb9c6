// The CSV and store-file import of "Database".
#include "pages/library_import.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "model/access.h"
#include "model/default_settings.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/imported_store.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/maintenance.h"
#include "model/my_links.h"
#include "model/notification.h"
#include "model/record_maps.h"
#include "model/relations.h"
#include "pages/csv_record_import.h"
#include "pages/form_readers.h"
#include "pages/uploaded_store.h"
#include "platform/replace_file.h"
#include "records/record_copier.h"
#include "server/cgi_args.h"
#include "server/csv_reader.h"
#include "server/csv_upload.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/file_actions.h"
#include "server/multipart.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/cfxfile.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

const char* const kImportRecordInfoNames[] = {"RNumber", "Creator", "CTime", "Modifier", "MTime"};

// What the key of a store file's upload notes: the library made of it.
constexpr char kMadeLibrary[] = "MadeDID";

DraftContext& ImportDraftContext() { return RequireDBSystem().GetDrafts().GetDraftContext(); }
HCGIArgs& ImportArgs() { return RequireDBSystem().GetRequest().GetArgs(); }

std::string OwnDraftKey(const HValue& value) { return RequireOwnDraftKey(RequireDBSystem(), ValueText(value)); }

// The draft file of an own key; kInvalidArgument when it gives no path (or, with mustExist, no
// file is there).
std::string OwnDraftFile(const std::string& text, bool mustExist) {
    DraftKey key(ImportDraftContext(), text.c_str());
    std::string path;
    if (!key.GetFilePath(path)) throw HServerException(HErrorCode::kInvalidArgument);
    if (mustExist && !FileExists(path.c_str())) throw HServerException(HErrorCode::kInvalidArgument);
    return path;
}

std::vector<int32_t> FieldIdsOf(HObject* inner) {
    std::vector<int32_t> ids;
    for (HDBField* field : ListFields(inner)) ids.push_back(static_cast<int32_t>(field->GetID()));
    return ids;
}

// A CSV reader on the draft file, bounded as the import reads it, its header line skipped.
void OpenImportReader(HCSVReader& reader, const std::string& path, bool header) {
    if (!reader.Open(path.c_str())) throw HServerException(HErrorCode::kInvalidArgument);
    // Files came through PrepareCsvUpload; a draft that did not (a store file's key) is held
    // to the same bound here.
    reader.SetFieldLimit(kMaxCsvColumns);
    if (header && reader.ReadRecord()) reader.ReleaseRecord();
}

// A merge reads the file against the library's columns before it changes anything: a file of
// another layout would put every value in the wrong field. kImportFailed with the row and
// column in the request's refusal.
void CheckMergeLayout(int32_t library, const std::string& path, bool header, const HDBCSVFieldDraft& selection) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBCSVImportPass pass;
    pass.numbered = selection.Contains("RNumber");
    pass.merge = true;
    pass.fieldIds = FieldIdsOf(inner);
    HCSVReader reader;
    OpenImportReader(reader, path, header);
    CsvRefusal refusal;
    if (CheckImportLayout(inner, reader, pass, selection, header ? 2 : 1, refusal)) return;
    RequireDBSystem().GetRequest().SetCsvRefusal(refusal);
    throw HServerException(refusal.code);
}

// The SHA-256 of a file's first bytes, carried on as a run reads further into the file, so
// that each mark says what the run read without reading the file from its start again.
class RunFileDigest {
public:
    explicit RunFileDigest(const std::string& path) {
        HFileException status;
        if (!m_file.Open(path.c_str(), OpenRead | OpenBinary, &status))
            throw HServerException(HErrorCode::kInvalidArgument);
        m_length = m_file.GetLength();
        Sha256Init(&m_ctx);
    }
    int64_t Length() const { return m_length; }
    // The digest (lower hex) of the bytes before end, which is never before the last one asked.
    std::string Upto(int64_t end) {
        std::string buffer(65536, '\0');
        while (m_done < end) {
            const auto want = static_cast<uint32_t>(std::min<int64_t>(end - m_done, static_cast<int64_t>(buffer.size())));
            const uint32_t got = m_file.ReadAt(m_done, buffer.data(), want);
            if (got == 0) throw HServerException(HErrorCode::kInvalidArgument);
            Sha256Update(&m_ctx, buffer.data(), got);
            m_done += got;
        }
        Sha256Ctx copy = m_ctx;
        uint8_t out[32];
        Sha256Final(&copy, out);
        return BytesToLowerHex(out, sizeof out);
    }

private:
    HFile m_file;
    int64_t m_length = 0;
    int64_t m_done = 0;
    Sha256Ctx m_ctx{};
};

// Whether the file of digest is the file of the stopped run: its length, and the bytes the run
// read, are the same.
bool IsRunFile(const HDBImportRun& run, RunFileDigest& digest) {
    return !run.digest.empty() && run.size == digest.Length() && run.at <= run.size &&
           digest.Upto(RunDigestEnd(run)) == run.digest;
}

// The stopped runs of the library whose file is the one at path (a run that read nothing of it
// yet cannot tell its file from another).
std::vector<uint32_t> StoppedRunsOfFile(HObject* inner, const std::string& path) {
    std::vector<uint32_t> found;
    for (bool import : {true, false})
        for (HObject* mark : ListImportRuns(inner, import)) {
            HDBImportRun run;
            ContinueImportRun(inner, mark->GetID(), run);
            RunFileDigest digest(path);
            if (RunDigestEnd(run) > 0 && IsRunFile(run, digest)) found.push_back(mark->GetID());
        }
    return found;
}

// Whether every row of the file carries a record number (then reading it again from its start
// stores each row once, in the record of its number).
bool EveryRowNumbered(const std::string& path, bool header) {
    HCSVReader reader;
    OpenImportReader(reader, path, header);
    while (reader.ReadRecord()) {
        const bool numbered = reader.GetHeadPosition() != nullptr &&
                              ParseImportRecordNumber(reader.GetHeadPosition()->data.GetText()) > 0;
        reader.ReleaseRecord();
        if (!numbered) return false;
    }
    return true;
}

// Runs the passes of one CSV file over the library: the numbered records first, then (when the
// selection holds "RNumber") those without a usable number; from startPass at byte startAt (a
// continuation: the passes before it and the rows before that place were taken). committed
// follows the count at each batch commit, so that a failure knows what stayed; run's mark goes
// with each batch and its last, saying where the run stands in the file of digest. With
// afterBatch (called after each batch commit; the first batch always commits) the library is
// reached as the request holds it, without the main store (a new library's import).
int32_t RunImportPasses(int32_t library, const std::string& path, bool header, bool merge,
                        const HDBCSVFieldDraft& selection, HDBCSVFieldProperties* properties, int32_t& committed,
                        HDBImportRun& run, RunFileDigest& digest, int32_t startPass = kRunSinglePass,
                        int64_t startAt = 0, const std::function<void()>& afterBatch = {}) {
    const bool held = static_cast<bool>(afterBatch);
    const bool numbered = selection.Contains("RNumber");
    const std::vector<int32_t> fieldIds = FieldIdsOf(held ? GetHeldDatabaseInner(library) : GetDatabaseInner(library, false));
    int32_t count = 0;
    int32_t heldBatches = 0;
    // A new library holds the main store until its first batch is committed and it is listed.
    bool commitNext = held;
    const int32_t rounds = numbered ? 2 : 1;
    for (int32_t round = 0; round < rounds; ++round) {
        const int32_t passId = !numbered ? kRunSinglePass : round == 0 ? kRunNumberedPass : kRunUnnumberedPass;
        if (passId < startPass) continue;
        HCSVReader reader;
        OpenImportReader(reader, path, header);
        if (passId == startPass && startAt > 0) {
            // The rows the stopped run took; its place is where one of them ends.
            while (reader.GetPosition() < startAt && reader.ReadRecord()) reader.ReleaseRecord();
            if (reader.GetPosition() != startAt) throw HServerException(HErrorCode::kNotRunsFile);
        }
        HDBCSVImportPass pass;
        pass.numbered = numbered;
        pass.withNumbers = round == 0;
        pass.merge = merge;
        pass.fieldIds = fieldIds;
        pass.heldLibrary = held;
        pass.heldBatches = &heldBatches;
        pass.run = &run;
        pass.lastPass = round == rounds - 1;
        pass.placeRun = [&run, &digest, passId](int64_t at) {
            run.pass = passId;
            run.at = at;
            run.size = digest.Length();
            run.digest = digest.Upto(RunDigestEnd(run));
        };
        // What the second pass reads was learnt from already.
        bool didCommit = false;
        for (;;) {
            pass.commitEachBatch = commitNext;
            if (ImportCSVRecords(library, reader, pass, count, selection, round == 0 ? properties : nullptr,
                                 &didCommit) == 0)
                break;
            if (!didCommit) continue;
            committed = count;
            commitNext = false;
            if (afterBatch) afterBatch();
        }
    }
    return count;
}

// The import's report: notification and log line for count records, when there are any.
void ReportImport(HDBNotifier& notifier, HDBOperationLog& log, int32_t library, int32_t count, bool commandLine) {
    if (count < 1) return;
    notifier.SendImportNotification(library, count);
    if (commandLine)
        log.WriteImportCommandLineCSV(library, count);
    else
        log.WriteImportCSV(library, count);
}

// The name a run shows for the file: a path's last part.
HString RunFileName(const char* path) {
    HString name;
    GetFileName(path, name);
    return name;
}

// The same of the name the pages carry from the upload ("CsvName"): its redirect leaves it in
// the query's URL encoding, which the forms after it keep.
HString RunFileNameFromPages(const HValue& value) {
    std::string name = ValueText(value);
    UrlDecodeString(name);
    return RunFileName(name.c_str());
}

// The encoding's name as the upload form offers it ("auto" for any other text).
const char* EncodingName(const std::string& text) {
    switch (CsvEncodingFromText(text)) {
        case CsvEncoding::kSjis:
            return "sjis";
        case CsvEncoding::kUtf8:
            return "utf8";
        case CsvEncoding::kAuto:
            break;
    }
    return "auto";
}

// How run reads its file, kept in its mark for a continuation's page: the header line, the
// upload's encoding (none from the command line) and the record information columns chosen.
void NoteRunReading(HDBImportRun& run, bool header, const std::string& encoding, const HDBCSVFieldDraft& selection) {
    run.header = header;
    run.encoding = encoding.empty() ? std::string() : EncodingName(encoding);
    run.columns.clear();
    for (const char* name : kImportRecordInfoNames)
        if (selection.Contains(name)) run.columns += (run.columns.empty() ? "" : " ") + std::string(name);
}

// How a merge stands to the library's stopped runs.
enum class MergeStart {
    // A merge from the pages: a stopped run's file is refused (kStoppedRunsFile), so that the
    // user chooses between its rest and the whole file again.
    kChecked,
    // The whole file again: the stopped runs of the same file end with this run.
    kWhole,
    // The stopped run of the id given, or (the command line, asked nothing) of the same file.
    kContinue,
};

// Merges the CSV file into the library (with clearFirst after deleting every record) as a run
// of the file's name, or as the continuation of the stopped run of id continued: the rows that
// run did not take, once the file is found to be the run's (refused before anything is stored
// otherwise: kRunEnded when the run is gone, kNotRunsFile for another file, kRunPlaceUnknown for
// a mark that does not say where it stopped, unless every row has a record number). A failure
// after some batches were committed reports those before it raises.
int32_t MergeFile(int32_t library, const std::string& path, bool header, const HDBCSVFieldDraft& selection,
                  bool commandLine, bool clearFirst, int32_t& committed, const HString& name,
                  MergeStart start = MergeStart::kChecked, uint32_t continued = 0,
                  const std::string& encoding = std::string(), int32_t* continuedFrom = nullptr) {
    // Asked first: a missing service must stop the merge before any batch is committed.
    HDBNotifier& notifier = HDBNotifier::Require();
    HDBOperationLog& log = HDBOperationLog::Require();
    HObject* inner = GetDatabaseInner(library, false);
    RunFileDigest digest(path);
    HDBImportRun run;
    run.name = name;
    NoteRunReading(run, header, encoding, selection);
    const bool numbered = selection.Contains("RNumber");
    int32_t startPass = kRunSinglePass;
    int64_t startAt = 0;
    if (!clearFirst) {
        const std::vector<uint32_t> stopped = StoppedRunsOfFile(inner, path);
        if (start == MergeStart::kContinue && continued == 0 && !stopped.empty()) continued = stopped.front();
        if (start == MergeStart::kChecked && !stopped.empty()) throw HServerException(HErrorCode::kStoppedRunsFile);
        if (start == MergeStart::kWhole) run.repeats = stopped;
    }
    if (start == MergeStart::kContinue && continued != 0) {
        if (!ContinueImportRun(inner, continued, run)) throw HServerException(HErrorCode::kRunEnded);
        if (run.digest.empty()) {
            if (!numbered || !EveryRowNumbered(path, header)) throw HServerException(HErrorCode::kRunPlaceUnknown);
        } else {
            if (!IsRunFile(run, digest) || (run.pass == kRunSinglePass) == numbered)
                throw HServerException(HErrorCode::kNotRunsFile);
            startPass = run.pass;
            startAt = run.at;
        }
    }
    if (continuedFrom != nullptr) *continuedFrom = start == MergeStart::kContinue && continued != 0 ? run.base : -1;
    CheckMergeLayout(library, path, header, selection);
    inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    // Stores that do not keep runs apart took any merge that ended as the end of a stopped
    // making: they still do.
    const bool endsImport = run.import || !KeepsImportRuns(inner);
    // Goes with the first batch's commit: a failure before it leaves the records as they were.
    // The library emptied says so until records come, as one that took some in does.
    if (clearFirst) {
        ClearRecords(library, true);
        run.pass = numbered ? kRunNumberedPass : kRunSinglePass;
        run.size = digest.Length();
        run.digest = digest.Upto(0);
        MarkImportRun(GetDatabaseInner(library, false), run, 0);
    }
    int32_t count = 0;
    committed = 0;
    try {
        count = RunImportPasses(library, path, header, true, selection, nullptr, committed, run, digest, startPass,
                                startAt);
    } catch (...) {
        ReportImport(notifier, log, library, committed, commandLine);
        throw;
    }
    // With the request's commit, which brings the rest: the run ends (when its last batch did
    // not end it already), and an older store's mark with it.
    inner = GetDatabaseInner(library, false);
    EndImportRun(inner, run);
    EndUnfinishedMerge(inner);
    // The rest of a library's making: said by the library's own store, with this commit (the
    // main store, before the library in the order of stores, is the page's to read only).
    if (endsImport) EndUnfinishedImportInStore(inner);
    ReportImport(notifier, log, library, count, commandLine);
    return count;
}

// What a library made from another installation's store may not keep.
void StripForeignLibrary(int32_t library) {
    HObject* inner = GetDatabaseInner(library, false);
    ResetAccessSettings(inner);
    // Closed as a new library is, not open to everybody until its managers look: its maker
    // manages it, users read and add, guests read. The records' creators are people of the
    // installation the file came from, whose ids may name others here: they get nothing of
    // their records until the managers give creators their rights.
    SetNewLibraryRights(inner);
    if (HDBAccess* access = GetAccess(inner)) access->RemoveProperty("Creator");
    ClearUserFieldUIDs(inner);
    ClearFieldRelations(inner);
    HDBNotifier::Require().RemoveNotificationConf(inner);
    HDBNotifier::Require().RemoveMailRecordConf(inner);
    if (HDBDefault* defaults = GetDefault(inner)) defaults->Reset();
    ClearRecordCopiers(inner);
    RemoveDisallowedUrlDefaults(inner);
    PruneCustomizeLinks(inner);
    CleanImportedContentRoot(inner);
    inner->RemoveProperty("Template");
    const HDBLibraryAccess access = LibraryAccessOf(library);
    RemoveDisallowedUrlValues(access);
    CleanImportedRichText(access);
    RebuildCreateTimeIndex(access);
    StampMTime(GetDatabaseInner(library, false));
}

bool ImportLibraryExists(int32_t library) {
    HCollection* list = library != 0 ? AsCollection(GetDatabaseList()) : nullptr;
    return list != nullptr && list->GetByID(library) != nullptr;
}

// The first of name, "name - 1", "name - 2" ... that no library or sub-folder of the folder has.
HString FreeNameInFolder(HObject* folder, const char* name) {
    HString candidate(name);
    for (int32_t n = 1; CheckNameFreeInFolder(folder, candidate.GetText(), kNoErrorCode, 0) != 0; ++n)
        candidate.Format("%s - %d", name, n);
    return candidate;
}

}  // namespace

const HValue& HDBLibraryImporter::CallImport(const char* name, HArgs& args) {
    if (IsName(name, "UploadCSV")) return UploadCsv(args);
    if (IsName(name, "CheckCSVCols")) return CheckCsvColumns(args);
    if (IsName(name, "InitImportCSVField")) return InitImportFields(args);
    if (IsName(name, "AddImportCSVField")) return ChangeImportFields(args, "AID", true);
    if (IsName(name, "RemoveImportCSVField")) return ChangeImportFields(args, "RID", false);
    if (IsName(name, "MargeCSV")) return MergeCsv(args);
    if (IsName(name, "StoppedCSVRun")) return StoppedCsvRun(args);
    if (IsName(name, "ImportQel")) return ImportQel(args);
    if (IsName(name, "AddQel")) return AddQel(args);
    return HValue::Empty();
}

const HValue& HDBLibraryImporter::UploadCsv(HArgs& args) {
    HFileItem& file = RequireUploadedFile(RequireDBSystem(), "csv", HErrorCode::kUploadNotCsvFile);
    // Read, bounded and turned into the import's Shift_JIS here, before the draft is kept: the
    // column page and the import then show and store the same text, and a refused file leaves
    // nothing behind.
    std::string data, prepared;
    if (!file.ReadContents(data)) throw HServerException(HErrorCode::kUploadCutShort);
    CsvRefusal refusal;
    if (!PrepareCsvUpload(data, CsvEncodingFromText(ValueText(args.GetAt(0))), prepared, refusal)) {
        RequireDBSystem().GetRequest().SetCsvRefusal(refusal);
        throw HServerException(refusal.code);
    }
    if (prepared != data && platform::ReplaceFileContent(file.m_tempPath, prepared, 0600) != 0)
        throw HServerException(HErrorCode::kFileWriteFailed);
    DraftKey key(ImportDraftContext(), nullptr);
    std::string path;
    if (!key.EnsureFolders() || !key.GetFilePath(path)) throw HServerException(HErrorCode::kInvalidArgument);
    key.RememberForGuest();
    RequireDBSystem().GetFileQueues().AddFileWriteAction(&file, path);
    return m_answer(key.GetKeyText().c_str());
}

const HValue& HDBLibraryImporter::CheckCsvColumns(HArgs& args) {
    const std::string key = OwnDraftKey(args.GetAt(0));
    int32_t columns = args.GetAt(1).AsInt();
    HCGIArgs& request = ImportArgs();
    HDBCSVFieldDraft selection(ImportDraftContext(), key.c_str(), args.GetAt(2).AsInt() == 0);
    for (const char* name : kImportRecordInfoNames) {
        if (ArgumentValue(request, name).AsInt() == 0) continue;
        selection.Add(name);
        --columns;
    }
    if (columns < 1) throw HServerException(HErrorCode::kNoFieldsToUse);
    return HValue::Empty();
}

const HValue& HDBLibraryImporter::InitImportFields(HArgs& args) {
    const std::string key = OwnDraftKey(args.GetAt(1));
    const bool keep = args.GetAt(2).AsInt() != 0;
    HDBCSVFieldDraft selection(ImportDraftContext(), key.c_str(), !keep);
    const int32_t library = args.GetAt(0).AsInt();
    // In the request's mode: a store opened read-only here would refuse the merge that follows.
    if (!keep && ImportLibraryExists(library))
        for (HDBField* field : ListFields(GetDatabaseInner(library, false)))
            if (CanRead(field) != 0) selection.Add(std::to_string(field->GetID()).c_str());
    HCGIArgs& request = ImportArgs();
    for (int32_t i = 0; i < selection.GetCount(); ++i) SetArgumentValue(request, selection.GetAt(i), LongValue(1));
    return HValue::Empty();
}

const HValue& HDBLibraryImporter::ChangeImportFields(HArgs& args, const char* argument, bool add) {
    const std::string key = OwnDraftKey(args.GetAt(1));
    const int32_t library = args.GetAt(0).AsInt();
    HCGIArgs& request = ImportArgs();
    std::vector<std::string> names;
    request.SetNameFilter(argument);
    while (request.HasNextNamed()) names.push_back(ValueText(request.NextNamed().GetValue()));
    HDBCSVFieldDraft selection(ImportDraftContext(), key.c_str(), false);
    HObject* inner = nullptr;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const bool number = name.find_first_not_of("0123456789") == std::string::npos;
        if (number) {
            if (inner == nullptr) inner = GetDatabaseInner(library, false);
            HDBField* field = GetFieldById(inner, std::atoi(name.c_str()));
            if (field == nullptr || CanRead(field) == 0) continue;
        }
        if (add)
            selection.Add(name.c_str());
        else
            selection.Remove(name.c_str());
    }
    return HValue::Empty();
}

const HValue& HDBLibraryImporter::MergeCsv(HArgs& args) {
    const int32_t library = args.GetAt(0).AsInt();
    const std::string key = OwnDraftKey(args.GetAt(1));
    const std::string path = OwnDraftFile(key, true);
    const HDBCSVFieldDraft selection(ImportDraftContext(), key.c_str(), false);
    int32_t committed = 0;
    const auto continued = static_cast<uint32_t>(args.GetAt(4).AsInt());
    const MergeStart start = continued != 0                 ? MergeStart::kContinue
                             : args.GetAt(5).AsInt() != 0 ? MergeStart::kWhole
                                                          : MergeStart::kChecked;
    const int32_t count = MergeFile(library, path, args.GetAt(2).AsInt() != 0, selection, false, false, committed,
                                    RunFileNameFromPages(args.GetAt(3)), start, continued, ValueText(args.GetAt(6)));
    RequireDBSystem().GetFileQueues().AddFileDeleteAction(path);
    return m_answer(count);
}

const HValue& HDBLibraryImporter::StoppedCsvRun(HArgs& args) {
    const int32_t library = args.GetAt(0).AsInt();
    const std::string path = OwnDraftFile(OwnDraftKey(args.GetAt(1)), true);
    if (!ImportLibraryExists(library)) return HValue::Empty();
    const std::vector<uint32_t> stopped = StoppedRunsOfFile(GetDatabaseInner(library, false), path);
    return stopped.empty() ? HValue::Empty() : m_answer(static_cast<int32_t>(stopped.front()));
}

int32_t HDBLibraryImporter::ImportFile(int32_t library, const char* path, bool header, const char* key) {
    const HDBCSVFieldDraft selection(ImportDraftContext(), key != nullptr ? key : "", false);
    int32_t committed = 0;
    return MergeFile(library, path != nullptr ? path : "", header, selection, false, false, committed,
                     RunFileName(path));
}

bool HDBLibraryImporter::GetFieldNumbers(int32_t library, std::vector<int32_t>& out) {
    out.clear();
    // In the request's mode: an import opens the store for writing after this.
    HObject* inner = GetDatabaseInner(library, false);
    if (inner->GetObject("Fields") == nullptr) return false;
    for (HDBField* field : ListFields(inner)) out.push_back(static_cast<int32_t>(field->GetID()));
    return true;
}

void HDBLibraryImporter::OptimiseLibrary(int32_t library) { HDBOptimizer::Require().OptimizeLibrary(library, 0); }

int32_t HDBLibraryImporter::ImportCSVFile(int32_t library, const char* path, bool header, bool clearFirst,
                                          const HDBCSVFieldDraft& selection, int32_t& committed, int32_t& continued) {
    // Asked nothing, a command that meets its stopped run's file again takes the rest of it.
    return MergeFile(library, path != nullptr ? path : "", header, selection, true, clearFirst, committed,
                     RunFileName(path), MergeStart::kContinue, 0, std::string(), &continued);
}

void HDBLibraryImporter::BuildFromCsv(int32_t library, const std::function<void()>& listLibrary) {
    const std::string key = OwnDraftKey(ArgumentValue(ImportArgs(), "SSID"));
    const std::string path = OwnDraftFile(key, true);
    const bool header = ArgumentValue(ImportArgs(), "FieldName").AsInt() != 0;
    const HDBCSVFieldDraft selection(ImportDraftContext(), key.c_str(), false);
    HDBCSVFieldProperties properties;
    int32_t committed = 0;
    HDBImportRun run;
    run.name = RunFileNameFromPages(ArgumentValue(ImportArgs(), "CsvName"));
    run.import = true;
    NoteRunReading(run, header, ValueText(ArgumentValue(ImportArgs(), "Encoding")), selection);
    RunFileDigest digest(path);
    RunImportPasses(library, path, header, false, selection, &properties, committed, run, digest, kRunSinglePass, 0,
                    listLibrary);
    // With the last rows, when the last batch left them to the request's commit.
    EndImportRun(GetHeldDatabaseInner(library), run);
    ApplyLearntFieldProperties(GetHeldDatabaseInner(library), properties);
    RequireDBSystem().GetFileQueues().AddFileDeleteAction(path);
}

const HValue& HDBLibraryImporter::ImportQel(HArgs& args) {
    HFileItem& file = RequireUploadedFile(RequireDBSystem(), "qel", HErrorCode::kUploadNotQel);
    const std::string key = OwnDraftKey(args.GetAt(0));
    DraftKey draft(ImportDraftContext(), key.c_str());
    std::string path;
    if (!draft.EnsureFolders() || !draft.GetFilePath(path) || !file.MoveTo(path))
        throw HServerException(HErrorCode::kInvalidArgument);
    ConvertStoreFile(path.c_str());
    const int32_t count = ReadStoreRecordCount(path.c_str());
    return count >= 1 ? m_answer(count) : m_answer("0");
}

const HValue& HDBLibraryImporter::AddQel(HArgs& args) {
    const std::string key = OwnDraftKey(args.GetAt(0));
    // The form sent again (a double click, a retry) answers the library its first sending made,
    // while that library is there.
    if (const int32_t made = FormMadeNumber(RequireDBSystem(), key, kMadeLibrary); made > 0 && ImportLibraryExists(made))
        return m_answer(made);
    const std::string path = OwnDraftFile(key, true);
    ConvertStoreFile(path.c_str());
    const int32_t folderId = ArgumentValue(ImportArgs(), "ID").AsInt();
    HObject* folder = folderId == 0 ? GetRootFolder() : GetFolder(folderId);
    if (folder == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBDatabase* entry = CreateDatabaseEntry(folder);
    const auto library = static_cast<int32_t>(entry->GetID());
    HString name;
    // Once the copy exists, every failure takes it away again: a file left behind would block
    // the next library of this number.
    try {
        // The mirror of a library of this number whose creation was cut must not outlive it.
        CopyStoreIntoPlace(path, GetStoreFilePath(library), HErrorCode::kStoreCreateFailed);
        HObject* inner = GetDatabaseInner(library, false);
        HString stored;
        SetTrimmedText(stored, inner->GetProperty("Name").AsString());
        if (stored.IsEmpty()) throw HServerException(HErrorCode::kNameEmpty);
        name = FreeNameInFolder(folder, stored.GetText());
        entry->SetProperty("Name", name.GetText());
        entry->SetProperty("Type", inner->GetProperty("Type"));
        entry->SetProperty("Memo", inner->GetProperty("Memo"));
        StripForeignLibrary(library);
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
    } catch (...) {
        RemoveNewDatabaseStore(library);
        throw;
    }
    RequireDBSystem().GetFileQueues().AddFileDeleteAction(path);
    NoteFormMade(RequireDBSystem(), key, kMadeLibrary, library);
    HObject* log = RequireDBSystem().WriteSystemLog(kSyslogLibraryCreated);
    log->SetProperty("DID", library);
    log->SetProperty("DatabaseName", name.GetText());
    return m_answer(library);
}
