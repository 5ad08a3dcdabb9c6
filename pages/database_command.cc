// "Database": libraries created, described, moved, deleted and repaired; their managers,
// rights and default display.
#include "pages/database_command.h"

#include <string>
#include <vector>

#include "model/access.h"
#include "model/default_settings.h"
#include "model/index_repair.h"
#include "model/maintenance.h"
#include "model/templates.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_iterator.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/library_names.h"
#include "model/user_directory.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/type_change.h"
#include "objstore/object_lookups.h"
#include "pages/access_settings.h"
#include "pages/csv_record_export.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "pages/form_readers.h"
#include "pages/memo_html.h"
#include "query/library_search.h"
#include "server/csv_upload.h"
#include "server/access_gate.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/system_log.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The entry key of a default-display call: "default" in any letter case is the library-wide
// entry, which the settings name by the empty text.
std::string DefaultEntryKey(const HValue& key) {
    std::string text = ValueText(key);
    return IsName(text.c_str(), "default") ? std::string() : text;
}

// The library's default settings, made when missing, stamped for a change.
HDBDefault* DefaultsForChange(int32_t library) {
    HDBDefault* defaults = GetOrCreateDefaultOfDatabase(library);
    StampMTime(defaults);
    return defaults;
}

HObject* FindEntry(int32_t library) {
    HCollection* list = AsCollection(GetDatabaseList());
    return list != nullptr ? list->GetByID(library) : nullptr;
}

// MayReadLibrary for a list of libraries (see CanReadMethod): one whose store cannot be opened
// counts for those who may change its design.
bool MayListLibrary(HDBSystem& system, int32_t library) {
    try {
        return MayReadLibrary(system, library);
    } catch (const HServerException& error) {
        if (!IsStoreOpenFailure(error)) throw;
        return MayDesignLibrary(system, library);
    }
}

// The system-log entry of a library created or deleted.
void LogLibrary(int32_t operation, int32_t library, const char* name) {
    HObject* entry = RequireDBSystem().WriteSystemLog(operation);
    entry->SetProperty("DID", library);
    entry->SetProperty("DatabaseName", name);
}

// Field n of a new library: its type, name and comment from the form, and what a field of that
// type needs before anybody edits it.
void AddNewField(HObject* inner, HCGIArgs& request, int32_t n) {
    std::string suffix = std::to_string(n);
    HDBField* field = CreateField(inner, FieldTypeFromName(ArgumentValue(request, ("Type" + suffix).c_str()).AsString()));
    SetFieldName(inner->GetObject("Fields"), *field, ArgumentValue(request, ("Name" + suffix).c_str()).AsString());
    SetFieldComment(*field, ArgumentValue(request, ("Comment" + suffix).c_str()).AsString());
    switch (field->GetType()) {
        case FieldType::kString:
        case FieldType::kURL:
            field->SetProperty("Size", 50);
            break;
        case FieldType::kText:
            field->SetProperty("Cols", 50);
            field->SetProperty("Rows", 5);
            break;
        case FieldType::kImage:
            field->SetProperty("Size", 50);
            field->SetProperty("Ext", "gif;jpeg;jpg;png");
            break;
        case FieldType::kUser:
            AddEveryUserId(*AsVector(GetOrCreateChild(field, "UIDs", "Items")));
            break;
        case FieldType::kNumbering:
            field->SetProperty("Start", 1);
            field->SetProperty("NextNumber", 1);
            break;
        case FieldType::kTimeSpan:
            for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"}) field->SetProperty(unit, 1);
            break;
        // Typed as text (with the date picker), as on the field form: select lists would hold
        // only the years 2000-2033.
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
            field->SetProperty("Text", 1);
            break;
        // No setting besides the field's own defaults.
        case FieldType::kNumber:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kFile:
        case FieldType::kCalc:
        case FieldType::kTimeCalc:
        case FieldType::kRelation:
        case FieldType::kNone:
            break;
    }
}

// The fields of a library made on the form sort from their column heads at once: a team
// expects that, and with no records yet the indexes cost nothing to make.
void SortNewFields(HObject* inner) {
    HDBLibraryAccess access{[] { throw HServerException(HErrorCode::kStoreCommitFailed); }, [inner] { return inner; }};
    for (HDBField* field : ListFields(inner))
        if (FieldTypeMaySort(field->GetType())) RebuildFieldSortIndex(access, static_cast<int32_t>(field->GetID()));
}

}  // namespace

#define DATABASE_METHOD_ROWS(X)                                     \
    X("Add", AddMethod)                                             \
    X("CheckNames", CheckNamesMethod)                               \
    X("Delete", DeleteMethod)                                       \
    X("SetGeneral", SetGeneralMethod)                               \
    X("Optimize", OptimizeMethod)                                   \
    X("SetManager", SetManagerMethod)                               \
    X("CheckManager", CheckManagerMethod)                           \
    X("UpdateTimeStamp", UpdateTimeStampMethod)                     \
    X("Search", SearchMethod)                                       \
    X("UpdateCreateTimeIndex", UpdateCreateTimeIndexMethod)         \
    X("CheckIndex", CheckIndexMethod)                               \
    X("RepairIndex", RepairIndexMethod)                             \
    X("CheckCreateTimeIndex", CheckCreateTimeIndexMethod)           \
    X("RepairCreateTimeIndex", RepairCreateTimeIndexMethod)         \
    X("RepairAllCreateTimeIndex", RepairAllCreateTimeIndexMethod)   \
    X("SetAccess", SetAccessMethod)                                 \
    X("AddAccess", AddAccessMethod)                                 \
    X("DeleteAccess", DeleteAccessMethod)                           \
    X("SetAdvancedAccess", SetAdvancedAccessMethod)                 \
    X("AddAdvancedAccess", AddAdvancedAccessMethod)                 \
    X("DeleteAdvancedAccess", DeleteAdvancedAccessMethod)           \
    X("EnableCreateFolder", EnableCreateFolderMethod)               \
    X("EnableCreateLibrary", EnableCreateLibraryMethod)             \
    X("AddDefault", AddDefaultMethod)                               \
    X("SetDefault", SetDefaultMethod)                               \
    X("DeleteDefault", DeleteDefaultMethod)                         \
    X("DefaultSortID", DefaultSortIDMethod)                         \
    X("DefaultReverse", DefaultReverseMethod)                       \
    X("DefaultViewID", DefaultViewIDMethod)                         \
    X("DefaultFieldLayoutID", DefaultFieldLayoutIDMethod)           \
    X("SetDefaultViewID", SetDefaultViewIDMethod)                   \
    X("SetDefaultFieldLayoutID", SetDefaultFieldLayoutIDMethod)     \
    X("SetDefaultQueryID", SetDefaultQueryIDMethod)                 \
    X("AddByTemplate", AddByTemplateMethod)                         \
    X("Readable", ReadableMethod)                                   \
    X("CanRead", CanReadMethod)                                     \
    X("CanDesign", CanDesignMethod)                                 \
    X("CanBulk", CanBulkMethod)                                     \
    X("CanEdit", CanEditMethod)                                     \
    X("CSVCell", CSVCellMethod)                                     \
    X("ImportUnfinished", ImportUnfinishedMethod)                   \
    X("MergeUnfinished", MergeUnfinishedMethod)                     \
    X("ImportRun", ImportRunMethod)                                 \
    X("StoppedWork", StoppedWorkMethod)                             \
    X("FinishWork", FinishWorkMethod)                               \
    X("Unopenable", UnopenableMethod)                               \
    X("LetGo", LetGoMethod)

// The import methods go to the import under the name of their row.
#define DATABASE_IMPORT_ROWS(X)                                               \
    X("ImportQel") X("AddQel") X("UploadCSV") X("CheckCSVCols") X("MargeCSV") \
    X("InitImportCSVField") X("AddImportCSVField") X("RemoveImportCSVField") X("StoppedCSVRun")

#define DATABASE_ROW(name, fn) {name, &HDBDatabaseCommand::fn},
#define DATABASE_IMPORT_ROW(name) {name, 0},

const HValue& HDBDatabaseCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBDatabaseCommand> kRows[] = {DATABASE_METHOD_ROWS(DATABASE_ROW)};
    static constexpr HNamedRow<int> kImportRows[] = {DATABASE_IMPORT_ROWS(DATABASE_IMPORT_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    if (auto* row = FindRow(kImportRows, name)) return ImportMethod(row->name, args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBDatabaseCommand::MethodNames() {
    static constexpr const char* kNames[] = {DATABASE_METHOD_ROWS(ROW_NAME) DATABASE_IMPORT_ROWS(ROW_NAME)};
    return kNames;
}

const HValue& HDBDatabaseCommand::CheckNamesMethod(HArgs&) {
    HCGIArgs& request = Args();
    int32_t folderId = IntArgument(request, "ID");
    HObject* folder = folderId == 0 ? GetRootFolder() : GetFolder(folderId);
    HString name;
    SetTrimmedText(name, ArgumentValue(request, "Name").AsString());
    CheckNameFreeInFolder(folder, name.GetText(), HErrorCode::kNameTaken, 0);
    std::vector<std::string> seen;
    int32_t cols = IntArgument(request, "Cols");
    for (int32_t n = 1; n <= cols; ++n) {
        HString fieldName;
        SetTrimmedText(fieldName, ArgumentValue(request, ("Name" + std::to_string(n)).c_str()).AsString());
        std::string text = fieldName.GetText();
        for (const std::string& before : seen)
            if (before == text) throw HServerException(HErrorCode::kFieldNamesAlike);
        seen.push_back(std::move(text));
    }
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::CheckManagerMethod(HArgs&) {
    HCGIArgs& request = Args();
    if (IntArgument(request, "All") >= 1) return HValue::Empty();
    HDBUserDirectory& users = HDBUserDirectory::Require();
    int32_t user = users.GetCurrentUserId();
    if (user == 0) {
        if (IntArgument(request, "Guest") == 0) throw HServerException(HErrorCode::kManagerLockout);
        return HValue::Empty();
    }
    if (IntArgument(request, "User") >= 1 || IntArgument(request, std::to_string(user).c_str()) >= 1) return HValue::Empty();
    for (int32_t group : users.GetUserGroups(user))
        if (IntArgument(request, std::to_string(group).c_str()) > 0) return HValue::Empty();
    throw HServerException(HErrorCode::kManagerLockout);
}

const HValue& HDBDatabaseCommand::ReadableMethod(HArgs&) {
    Args();
    std::vector<int32_t> readable;
    // Before the first library the list does not exist yet: nothing to show, not an error.
    HCollection* list = AsCollection(GetDBRoot()->GetObject("Databases"));
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* entry = it->Next();
        auto library = entry != nullptr ? static_cast<int32_t>(entry->GetID()) : 0;
        if (library == 0) continue;
        const bool held = m_system->GetStores().FindLibraryEntry(library) != nullptr;
        if (MayListLibrary(*m_system, library)) readable.push_back(library);
        // A chooser reads each library and lets go of it before the next: holding it, the list
        // would wait for the next while it keeps this one from its writers, and so would the page
        // that reads the chosen library after it. What the page held before stays held.
        if (!held) LetGoOfLibrary(library);
    }
    m_answer.Value().SetPointer(NewLibraryList(std::move(readable)));
    return m_answer.Value();
}

const HValue& HDBDatabaseCommand::CanReadMethod(HArgs& args) {
    Args();
    int32_t library = args.GetAt(0).AsInt();
    return m_answer.TrueOrEmpty(FindEntry(library) != nullptr && MayListLibrary(*m_system, library));
}

const HValue& HDBDatabaseCommand::UnopenableMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    return m_answer.TrueOrEmpty(FindEntry(library) != nullptr && ReadInnerIfOpens(library) == nullptr);
}

// A list that reads each library in turn lets go of its store before the next: holding them all
// it would wait for one while keeping the others from their writers, and run out of descriptors.
const HValue& HDBDatabaseCommand::LetGoMethod(HArgs& args) {
    Args();
    return m_answer.TrueOrEmpty(LetGoOfLibrary(args.GetAt(0).AsInt()));
}

const HValue& HDBDatabaseCommand::CanDesignMethod(HArgs& args) {
    Args();
    int32_t library = args.GetAt(0).AsInt();
    return m_answer.TrueOrEmpty(FindEntry(library) != nullptr && MayDesignLibrary(*m_system, library));
}

const HValue& HDBDatabaseCommand::CanBulkMethod(HArgs& args) {
    Args();
    int32_t library = args.GetAt(0).AsInt();
    const std::string operation = args.GetAt(1).IsEmpty() ? std::string() : std::string(args.GetAt(1).AsString());
    return m_answer.TrueOrEmpty(FindEntry(library) != nullptr &&
                                MayUseBulkOperation(*m_system, library, operation.c_str()));
}

const HValue& HDBDatabaseCommand::CanEditMethod(HArgs& args) {
    Args();
    int32_t library = args.GetAt(0).AsInt();
    const std::string right = ValueText(args.GetAt(1));
    return m_answer.TrueOrEmpty(FindEntry(library) != nullptr &&
                                MayUseRecordRight(*m_system, library, right.c_str(), args.GetAt(2).AsInt()));
}

const HValue& HDBDatabaseCommand::CSVCellMethod(HArgs& args) {
    Args();
    if (FindEntry(args.GetAt(0).AsInt()) == nullptr) return HValue::Empty();
    HObject* inner = ReadInner(args.GetAt(0).AsInt());
    HObject* record = inner != nullptr ? GetRecord(inner, args.GetAt(1).AsInt()) : nullptr;
    return m_answer(CsvExportCell(inner, record, ValueText(args.GetAt(2))).c_str());
}

const HValue& HDBDatabaseCommand::ImportUnfinishedMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    HObject* entry = FindEntry(library);
    if (entry == nullptr || entry->GetProperty(kImportUnfinished).AsInt() == 0 || !MayListLibrary(*m_system, library))
        return HValue::Empty();
    HObject* inner = ReadInnerIfOpens(library);
    if (inner == nullptr) return HValue::Empty();
    if (KeepsImportRuns(inner)) {
        // The entry's mark outlives a making whose last rows came in: the store says so.
        const std::vector<HObject*> runs = ListImportRuns(inner, true);
        if (runs.empty()) return HValue::Empty();
        if (args.GetCount() > 1) return AnswerRun(runs.front(), ValueText(args.GetAt(1)));
    } else if (args.GetCount() > 1) {
        return HValue::Empty();
    }
    HObject* records = inner->GetObject("Records");
    return m_answer(records != nullptr ? records->GetProperty("Count").AsInt() : 0);
}

const HValue& HDBDatabaseCommand::MergeUnfinishedMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    if (FindEntry(library) == nullptr || !MayListLibrary(*m_system, library)) return HValue::Empty();
    HObject* inner = ReadInnerIfOpens(library);
    if (inner == nullptr) return HValue::Empty();
    const HValue& mark = inner->GetProperty(kMergeUnfinished);
    const std::vector<HObject*> runs = ListImportRuns(inner, false);
    // An older store's mark reads as the oldest run, of no known file or time.
    const int32_t older = mark.IsEmpty() ? 0 : 1;
    const int32_t count = older + static_cast<int32_t>(runs.size());
    if (args.GetCount() < 2) return count > 0 ? m_answer(count) : HValue::Empty();
    const int32_t at = args.GetAt(1).AsInt();
    if (at < 1 || at > count) return HValue::Empty();
    const std::string what = ValueText(args.GetAt(2));
    if (at > older) return AnswerRun(runs[static_cast<size_t>(at - older - 1)], what);
    if (!what.empty()) return HValue::Empty();
    return mark.AsInt() > 0 ? m_answer(mark.AsInt()) : m_answer("0");
}

const HValue& HDBDatabaseCommand::ImportRunMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    if (FindEntry(library) == nullptr || !MayListLibrary(*m_system, library)) return HValue::Empty();
    HObject* inner = ReadInnerIfOpens(library);
    HObject* run = inner != nullptr ? FindImportRun(inner, static_cast<uint32_t>(args.GetAt(1).AsInt())) : nullptr;
    return run != nullptr ? AnswerRun(run, ValueText(args.GetAt(2))) : HValue::Empty();
}

const HValue& HDBDatabaseCommand::AnswerRun(HObject* run, const std::string& what) {
    if (what.empty()) {
        const int32_t taken = run->GetProperty("Count").AsInt();
        // A count of 0 (a library emptied before the merge) must still read as true in a template.
        return taken > 0 ? m_answer(taken) : m_answer("0");
    }
    if (IsName(what.c_str(), "ID")) return m_answer(static_cast<int32_t>(run->GetID()));
    if (IsName(what.c_str(), "Name")) return m_answer(run->GetProperty("Name"));
    if (IsName(what.c_str(), "Known")) return m_answer.TrueOrEmpty(!run->GetProperty("Digest").IsEmpty());
    // How the run read its file, for the continuation's form to start as it did.
    if (IsName(what.c_str(), "Header")) return m_answer.TrueOrEmpty(run->GetProperty("Header").AsInt() != 0);
    if (IsName(what.c_str(), "Encoding")) {
        const HValue& encoding = run->GetProperty("Encoding");
        return encoding.IsEmpty() ? m_answer("auto") : m_answer(encoding);
    }
    // A mark that does not say where it stopped continues only a file numbered on every row.
    if (IsName(what.c_str(), "RNumber"))
        return m_answer.TrueOrEmpty(run->GetProperty("Digest").IsEmpty() ||
                                    run->GetProperty("Pass").AsInt() != kRunSinglePass);
    for (const char* column : {"Creator", "CTime", "Modifier", "MTime"})
        if (IsName(what.c_str(), column)) {
            const std::string columns = " " + ValueText(run->GetProperty("Columns")) + " ";
            return m_answer.TrueOrEmpty(columns.find(" " + std::string(column) + " ") != std::string::npos);
        }
    if (!IsName(what.c_str(), "Time")) return HValue::Empty();
    // As the pages write a moment, not the stored stamp's own text.
    const HValue& began = run->GetProperty("Time");
    if (began.GetType() != kValueTimeStamp) return HValue::Empty();
    HString text;
    FormatDateTime(began.AsDateTime(), text, false);
    return m_answer(text.GetText());
}

// $did: how many walks of the library have not ended (empty for none); $did $n "Kind" / "FID" /
// "ID" / "Name" / "Count" / "Gone": the n-th of them, its kind ("type", "index", or a walk's run
// such as "number"), its field, its run's mark, the field's name (a record copy's: its
// definition's), the records the run did, and for a record copy whether its definition or
// destination is gone.
const HValue& HDBDatabaseCommand::StoppedWorkMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    if (FindEntry(library) == nullptr || !MayListLibrary(*m_system, library)) return HValue::Empty();
    const std::vector<HDBStoppedWork> works = ListStoppedWork(ReadInnerIfOpens(library));
    const auto count = static_cast<int32_t>(works.size());
    if (args.GetCount() < 2) return count > 0 ? m_answer(count) : HValue::Empty();
    const int32_t at = args.GetAt(1).AsInt();
    if (at < 1 || at > count) return HValue::Empty();
    const HDBStoppedWork& work = works[static_cast<size_t>(at - 1)];
    const std::string what = ValueText(args.GetAt(2));
    if (IsName(what.c_str(), "Kind")) return m_answer(work.kind.c_str());
    if (IsName(what.c_str(), "FID")) return work.fid != 0 ? m_answer(work.fid) : HValue::Empty();
    if (IsName(what.c_str(), "ID")) return work.runId != 0 ? m_answer(static_cast<int32_t>(work.runId)) : HValue::Empty();
    if (IsName(what.c_str(), "Name")) return m_answer(work.fieldName.GetText());
    if (IsName(what.c_str(), "Gone")) return m_answer.TrueOrEmpty(work.gone);
    // A count of 0 must still read as true in a template.
    if (IsName(what.c_str(), "Count")) return work.count > 0 ? m_answer(work.count) : m_answer("0");
    return HValue::Empty();
}

// $did $kind $fid: ends the stopped walk of that kind over the field ("type": its type change,
// "number": the numbering of its existing records, over the records not yet numbered; "calc": the
// fill of a new calculated field, over the records not yet computed). True when it ended one;
// empty, with nothing written (the library's time not stamped either), when there is none (an
// unknown kind, a field that is gone, or a walk that has ended), so that the form sent again
// after the end changes nothing and its page can say so.
const HValue& HDBDatabaseCommand::FinishWorkMethod(HArgs& args) {
    Args();
    const int32_t library = args.GetAt(0).AsInt();
    const std::string kind = ValueText(args.GetAt(1));
    const int32_t fid = args.GetAt(2).AsInt();
    HObject* inner = GetDatabaseInner(library, false);
    if (GetFieldById(inner, fid) == nullptr) return HValue::Empty();
    bool finished = false;
    if (IsName(kind.c_str(), "type")) {
        finished = FinishFieldTypeChange(LibraryAccessOf(library), fid);
    } else if (IsName(kind.c_str(), kNumberingRun) || IsName(kind.c_str(), kCalcFillRun)) {
        HDBWalkRun run;
        run.kind = IsName(kind.c_str(), kNumberingRun) ? kNumberingRun : kCalcFillRun;
        run.fid = fid;
        finished = ContinueWalkRun(inner, run);
        if (finished && run.kind == kNumberingRun) NumberExistingRecords(LibraryAccessOf(library), fid);
        if (finished && run.kind == kCalcFillRun) FillCalculatedField(LibraryAccessOf(library), fid);
    }
    if (!finished) return HValue::Empty();
    StampMTime(GetDatabaseInner(library, false));
    return m_answer.TrueOrEmpty(true);
}

const HValue& HDBDatabaseCommand::SetManagerMethod(HArgs&) {
    HCGIArgs& request = Args();
    SetDatabaseManagers(request, IntArgument(request, "DID"));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::UpdateTimeStampMethod(HArgs&) {
    StampMTime(GetDatabaseInner(IntArgument(Args(), "DID"), false));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::UpdateCreateTimeIndexMethod(HArgs&) {
    RebuildCreateTimeIndex(LibraryAccessOf(IntArgument(Args(), "DID")));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::CheckIndexMethod(HArgs& args) {
    Args();
    HObject* inner = GetDatabaseInner(args.GetAt(0).AsInt(), true);
    if (args.GetCount() < 2 || args.GetAt(1).IsEmpty())
        return m_answer.TrueOrEmpty(AreFieldIndexesComplete(inner) != 0 && AreCreatorFieldIndexesComplete(inner) != 0);
    HDBField* field = GetFieldById(inner, args.GetAt(1).AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return m_answer.TrueOrEmpty(IsFieldIndexComplete(inner, field) != 0 &&
                                IsCreatorFieldIndexComplete(inner, field) != 0);
}

const HValue& HDBDatabaseCommand::RepairIndexMethod(HArgs& args) {
    Args();
    HDBLibraryAccess library = LibraryAccessOf(args.GetAt(0).AsInt());
    RepairFieldIndexes(library);
    RepairCreatorIndex(library);
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::RepairCreateTimeIndexMethod(HArgs& args) {
    Args();
    RepairCreateTimeIndex(LibraryAccessOf(args.GetAt(0).AsInt()));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SetGeneralMethod(HArgs&) {
    HCGIArgs& request = Args();
    int32_t library = IntArgument(request, "DID");
    HObject* entry = GetDatabaseEntry(library);
    HObject* inner = GetDatabaseInner(library, false);
    HString name;
    SetTrimmedText(name, ArgumentValue(request, "Name").AsString());
    const HValue& memo = ArgumentValue(request, "Memo");
    CheckWholeText(memo.IsEmpty() ? nullptr : memo.AsString(), true);
    const HValue memoHtml = SanitizedMemoHtml(request);
    StampMTime(inner);
    for (HObject* each : {entry, inner}) {
        each->SetProperty("Name", name.GetText());
        each->SetProperty("Memo", memo);
    }
    inner->SetProperty("MemoHtml", memoHtml);
    inner->SetProperty("LockTime", ArgumentValue(request, "LockTime"));

    HObject* folder = GetDatabaseFolder(library);
    const HValue& pid = ArgumentValue(request, "PID");
    HDBFolder* target = nullptr;
    if (folder != nullptr && !pid.IsEmpty() && static_cast<uint32_t>(pid.AsInt()) != folder->GetID())
        target = pid.AsInt() == 0 ? GetRootFolder() : GetFolder(pid.AsInt());
    if (target != nullptr && target->GetID() == folder->GetID()) target = nullptr;
    if (target != nullptr) {
        HDBAccess* rights = GetAccess(target);
        if (rights != nullptr && (!rights->IsValid() || rights->IsDenied(kRightsFull)))
            throw HServerException(HErrorCode::kFolderMoveDenied);
        CheckNameFreeInFolder(target, name.GetText(), HErrorCode::kNameTaken, 0);
        GetOrCreateRelation(target, "Databases", RelationKind::MemberList, "Parent", "Relation");
        auto* linked = dynamic_cast<HTarget*>(entry);
        if (linked == nullptr || !linked->SetRelation("Parent", target, "Databases", RelationKind::Member))
            throw HServerException(HErrorCode::kObjectNotCreated);
    } else if (folder != nullptr) {
        CheckNameFreeInFolder(folder, name.GetText(), HErrorCode::kNameTaken, entry->GetID());
    }
    if (HDBUserDirectory::Require().GetCurrentUserId() != 0) SetDatabaseManagers(request, library);
    return HValue::Empty();
}

// ---- creating and deleting libraries

const HValue& HDBDatabaseCommand::AddMethod(HArgs&) {
    const bool csv = Args().FindByName("csv") != nullptr;
    HString name;
    const int32_t library = MakeLibrary(csv, name);
    // The records of a file come in batches. A failure in the first leaves nothing, as a refused
    // library does; once it is committed the library is listed and the main store let go of, and
    // a later failure keeps the batches committed before, as a merge does.
    bool listed = false;
    auto list = [&] {
        if (listed) return;
        // Listed unfinished: a stop in a later batch leaves a library that says so.
        GetDatabaseEntry(library)->SetProperty(kImportUnfinished, LongValue(1));
        CommitAndLetGoOfMainStore();
        listed = true;
        // The library's making is logged at once: the request may still fail in a later batch.
        LogLibrary(kSyslogLibraryCreated, library, name.GetText());
        CommitAndLetGoOfMainStore();
    };
    if (csv) {
        try {
            HDBLibraryImport::Require().BuildFromCsv(library, list);
            // A library of one batch goes to disk whole before the request commits the list.
            if (!listed && !FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
        } catch (...) {
            if (!listed) RemoveNewDatabaseStore(library);
            throw;
        }
    }
    if (!listed) LogLibrary(kSyslogLibraryCreated, library, name.GetText());
    // The main store, let go of once the library was listed, comes before the library and the
    // user's own store in the order of stores: both are committed and let go of before it is
    // taken again, and a listed library is made whatever that take meets.
    if (listed) EndUnfinishedImport(library);
    return m_answer(library);
}

int32_t HDBDatabaseCommand::MakeLibrary(bool csv, HString& name) {
    HCGIArgs& request = Args();
    int32_t folderId = IntArgument(request, "ID");
    HObject* folder = folderId == 0 ? GetRootFolder() : GetFolder(folderId);
    // Read before the entry is made: a memo the filter refuses leaves nothing behind.
    const HValue memoHtml = SanitizedMemoHtml(request);
    HDBDatabase* entry = CreateNamedDatabaseEntry(folder, ArgumentValue(request, "Name").AsString(),
                                                  ArgumentValue(request, "Memo"));
    entry->SetProperty("Type", "Card");
    auto library = static_cast<int32_t>(entry->GetID());
    name = entry->GetProperty("Name").AsString();
    // Once the store file exists, every failure takes it away again: a file left behind would
    // be a library the list does not know.
    try {
        HObject* inner = CreateDatabaseInner(entry);
        StampNewDatabaseInner(inner, entry, memoHtml);
        // Before any record, so that the creator copies of imported records are kept from the first.
        SetNewLibraryRights(inner);
        int32_t cols = IntArgument(request, "Cols");
        if (csv && cols < 1) throw HServerException(HErrorCode::kNoFieldsToUse);
        // The count comes from the form: a forged one must not make a million fields.
        if (cols < 1 || cols > kMaxCsvColumns) throw HServerException(HErrorCode::kFieldCountInvalid);
        for (int32_t n = 1; n <= cols; ++n) AddNewField(inner, request, n);
        // Sorted while empty: an import then enters each record as it comes, as an add does.
        SortNewFields(inner);
        if (csv)
            SetNewDatabaseManagers(request, library);
        else if (HDBUserDirectory::Require().GetCurrentUserId() != 0)
            SetDatabaseManagers(request, library);
        GetDatabaseInner(library, false)->SetProperty("RepairedCreateTimeIndex", 1);
        // The new store goes to disk before the request commits the list that names it, so a
        // crash between the two commits leaves a complete library or an unlisted file, which
        // the next library of that number replaces.
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
    } catch (...) {
        RemoveNewDatabaseStore(library);
        throw;
    }
    return library;
}

const HValue& HDBDatabaseCommand::DeleteMethod(HArgs&) {
    int32_t library = IntArgument(Args(), "DID");
    HObject* entry = FindEntry(library);
    if (entry == nullptr) return HValue::Empty();
    HString name(entry->GetProperty("Name").AsString());
    AsCollection(GetDatabaseList())->Remove(entry);
    RequireDBSystem().GetDataStores().QueueDatabaseRemoval(library);
    LogLibrary(kSyslogLibraryDeleted, library, name.GetText());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::AddByTemplateMethod(HArgs&) {
    HCGIArgs& request = Args();
    HDBTemplates* templates = GetTemplates();
    HDBTemplate* item = templates != nullptr ? templates->GetTemplate(IntArgument(request, "TID")) : nullptr;
    if (item == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const HValue memoHtml = SanitizedMemoHtml(request);
    HDBIndexRepair::Instance().RepairTemplate(item, false);
    const int32_t library = item->CreateDatabase(IntArgument(request, "PID"), ArgumentValue(request, "Name").AsString(),
                                                 ArgumentValue(request, "Memo"), memoHtml);
    // The store is on disk already; refused managers must not leave it in the next one's way.
    try {
        SetNewDatabaseManagers(request, library);
    } catch (...) {
        RemoveNewDatabaseStore(library);
        throw;
    }
    return m_answer(library);
}

const HValue& HDBDatabaseCommand::OptimizeMethod(HArgs&) {
    HDBOptimizer::Require().OptimizeLibrary(IntArgument(Args(), "DID"), 0);
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SearchMethod(HArgs& args) {
    Args();
    std::string text = ValueText(args.GetAt(0)), key = ValueText(args.GetAt(2));
    HDBLibrarySearchScope scope;
    scope.folderId = args.GetAt(3).AsInt();
    scope.wholeBranch = args.GetAt(4).AsInt() != 0;
    scope.records = !args.GetAt(5).IsEmpty();
    scope.names = scope.descriptions = !scope.records;
    HDBLibrarySearcher& searcher = GetLibrarySearcher();
    int32_t resume = args.GetAt(1).AsInt();
    return m_answer(resume != 0 ? searcher.Continue(text.c_str(), resume, key.c_str(), scope)
                                : searcher.Start(text.c_str(), key.c_str(), scope));
}

const HValue& HDBDatabaseCommand::ImportMethod(const char* name, HArgs& args) {
    Args();
    return HDBLibraryImport::Require().CallImport(name, args);
}

// ---- creation-time indexes

const HValue& HDBDatabaseCommand::CheckCreateTimeIndexMethod(HArgs& args) {
    Args();
    int32_t number = args.GetAt(0).AsInt();
    HObject* inner = nullptr;
    if (FindEntry(number) != nullptr) {
        inner = GetDatabaseInner(number, true);
    } else {
        HDBTemplates* templates = GetTemplates();
        HDBTemplate* item = templates != nullptr ? templates->GetTemplate(number) : nullptr;
        if (item == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        inner = item->OpenInner(1);
    }
    return m_answer(IsCreateTimeIndexComplete(inner) != 0 ? 1 : 0);
}

const HValue& HDBDatabaseCommand::RepairAllCreateTimeIndexMethod(HArgs& args) {
    HCGIArgs& request = Args();
    int32_t libraries = 0, templates = 0;
    int32_t resume = HDBIndexRepair::Instance().RepairAll(args.GetAt(0).AsInt(), libraries, templates);
    SetArgumentValue(request, "LibCount", LongValue(libraries));
    SetArgumentValue(request, "TmpCount", LongValue(templates));
    return m_answer(resume);
}

// ---- rights

const HValue& HDBDatabaseCommand::SetAccessMethod(HArgs& args) {
    SetDatabaseAccess(Args(), args.GetAt(0).AsInt(), args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::AddAccessMethod(HArgs& args) {
    AddDatabaseAccess(Args(), args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::DeleteAccessMethod(HArgs& args) {
    Args();
    DeleteDatabaseAccess(args.GetAt(0).AsInt(), args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SetAdvancedAccessMethod(HArgs& args) {
    SetAdvancedDatabaseAccess(Args(), args.GetAt(0).AsInt(), args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::AddAdvancedAccessMethod(HArgs& args) {
    AddAdvancedDatabaseAccess(Args(), args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::DeleteAdvancedAccessMethod(HArgs& args) {
    Args();
    DeleteAdvancedDatabaseAccess(args.GetAt(0).AsInt(), args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::EnableCreateFolderMethod(HArgs&) {
    Args();
    return m_answer.TrueOrEmpty(CanCreateFolder() != 0);
}

const HValue& HDBDatabaseCommand::EnableCreateLibraryMethod(HArgs&) {
    Args();
    return m_answer.TrueOrEmpty(CanCreateDatabase() != 0);
}

// ---- default display

const HValue& HDBDatabaseCommand::AddDefaultMethod(HArgs& args) {
    HCGIArgs& request = Args();
    std::vector<std::string> keys;
    request.SetNameFilter("UID");
    while (request.HasNextNamed()) keys.push_back(ValueText(request.NextNamed().GetValue()));
    if (keys.empty()) return HValue::Empty();
    HDBDefault* defaults = DefaultsForChange(args.GetAt(0).AsInt());
    for (const std::string& key : keys)
        if (!key.empty()) defaults->AddEntry(key.c_str());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SetDefaultMethod(HArgs& args) {
    HDBTolvaDefaultCGIParameter form(Args());
    DefaultsForChange(args.GetAt(0).AsInt())->SetEntry(DefaultEntryKey(args.GetAt(1)).c_str(), form);
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::DeleteDefaultMethod(HArgs& args) {
    Args();
    // Fetched for writing: the settings are changed in the store the request commits.
    if (HDBDefault* defaults = GetDefault(GetDatabaseInner(args.GetAt(0).AsInt(), false))) {
        defaults->RemoveEntry(DefaultEntryKey(args.GetAt(1)).c_str());
        StampMTime(defaults);
    }
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::DefaultSortIDMethod(HArgs& args) {
    Args();
    return m_answer(GetDefaultSID(args.GetAt(0).AsInt()));
}

const HValue& HDBDatabaseCommand::DefaultReverseMethod(HArgs& args) {
    Args();
    return m_answer(GetDefaultRev(args.GetAt(0).AsInt()));
}

const HValue& HDBDatabaseCommand::DefaultViewIDMethod(HArgs& args) {
    Args();
    return m_answer(GetDefaultVID(args.GetAt(0).AsInt()));
}

const HValue& HDBDatabaseCommand::DefaultFieldLayoutIDMethod(HArgs& args) {
    Args();
    return m_answer(GetDefaultFVID(args.GetAt(0).AsInt()));
}

const HValue& HDBDatabaseCommand::SetDefaultViewIDMethod(HArgs& args) {
    DefaultsForChange(IntArgument(Args(), "DID"))->SetVID("", args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SetDefaultFieldLayoutIDMethod(HArgs& args) {
    DefaultsForChange(IntArgument(Args(), "DID"))->SetFVID("", args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBDatabaseCommand::SetDefaultQueryIDMethod(HArgs& args) {
    DefaultsForChange(IntArgument(Args(), "DID"))->SetQID("", args.GetAt(0).AsInt());
    return HValue::Empty();
}
