// "Database": the checks run before a library is created or its managers are saved.
#include "pages/database_command.h"

#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/library_names.h"
#include "model/user_directory.h"
#include "pages/access_settings.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "pages/form_readers.h"
#include "script/html_sanitizer.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/server_global.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

using HMethodTable = HMethodRow<HDBDatabaseCommand>;

int32_t IntArgument(HCGIArgs& request, const std::string& name) {
    return ArgumentValue(request, name.c_str()).AsInt();
}

// The rich text of "MemoHtml" as it may be stored: filtered, empty when it cannot be read.
HValue SanitizedMemoHtml(HCGIArgs& request) {
    HHtmlSanitizer sanitizer;
    HString html(ArgumentValue(request, "MemoHtml").AsString());
    HValue out;
    out.SetString(sanitizer.Sanitize(html) != 0 ? sanitizer.GetOutput().GetText() : "");
    return out;
}

}  // namespace

#define DATABASE_METHOD_ROWS(X)                       \
    X("Add", NotBuiltMethod)                          \
    X("CheckNames", CheckNamesMethod)                 \
    X("Delete", NotBuiltMethod)                       \
    X("SetGeneral", SetGeneralMethod)                 \
    X("Optimize", NotBuiltMethod)                     \
    X("SetManager", SetManagerMethod)                 \
    X("CheckManager", CheckManagerMethod)             \
    X("UpdateTimeStamp", UpdateTimeStampMethod)       \
    X("Search", NotBuiltMethod)                       \
    X("UpdateCreateTimeIndex", UpdateCreateTimeIndexMethod) \
    X("CheckIndex", CheckIndexMethod)                 \
    X("RepairIndex", RepairIndexMethod)               \
    X("CheckCreateTimeIndex", NotBuiltMethod)         \
    X("RepairCreateTimeIndex", RepairCreateTimeIndexMethod)

#define DATABASE_ROW(name, fn) {name, &HDBDatabaseCommand::fn},

const HValue& HDBDatabaseCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodTable kRows[] = {DATABASE_METHOD_ROWS(DATABASE_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

HCGIArgs& HDBDatabaseCommand::Args() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return m_system->GetRequest().GetArgs();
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
    if (IntArgument(request, "User") >= 1 || IntArgument(request, std::to_string(user)) >= 1) return HValue::Empty();
    for (int32_t group : users.GetUserGroups(user))
        if (IntArgument(request, std::to_string(group)) > 0) return HValue::Empty();
    throw HServerException(HErrorCode::kManagerLockout);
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
    StampMTime(inner);
    HString name;
    SetTrimmedText(name, ArgumentValue(request, "Name").AsString());
    const HValue& memo = ArgumentValue(request, "Memo");
    for (HObject* each : {entry, inner}) {
        each->SetProperty("Name", name.GetText());
        each->SetProperty("Memo", memo);
    }
    inner->SetProperty("MemoHtml", SanitizedMemoHtml(request));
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
