// "Command": the methods that send stored files whole ("Download", "Export") and those that keep
// the columns chosen for a CSV export, in request arguments while the page is edited and in a
// draft file between pages.
#include <fcntl.h>

#include <string>
#include <vector>

#include "model/library_root.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/fields.h"
#include "model/records.h"
#include "model/templates.h"
#include "objstore/object.h"
#include "pages/form_readers.h"
#include "pages/page_objects.h"
#include "platform/replace_file.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/request.h"
#include "server/server.h"
#include "tktools/cfxfile.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

// The record-information columns of an export, in the order the draft file lists them.
constexpr const char* kInfoColumns[] = {"RNumber", "Creator", "CTime", "Modifier", "MTime"};
// The same columns as a view names them among its shown record information.
constexpr const char* kViewInfoNames[] = {"RNumber", "Creater", "CTime", "Modifier", "MTime"};

HObject* PointerObject(const HValue& value) {
    return value.GetType() == kValuePointer ? static_cast<HObject*>(value.GetPointer()) : nullptr;
}

// The values of a value list ("FIDs", "RIs"), or nothing when the object holds none.
std::vector<HValue> ListValues(HObject* owner, const char* name) {
    std::vector<HValue> values;
    HObject* child = owner != nullptr ? owner->GetObject(name) : nullptr;
    auto* list = child != nullptr ? static_cast<HVector*>(child->QueryKind(kKindVector)) : nullptr;
    if (list == nullptr) return values;
    for (int32_t i = 0; i < list->GetCount(); ++i) values.push_back(list->GetAt(i));
    return values;
}

// The whole text of a value: a NUL inside a string is kept, so that a check can refuse it.
std::string WholeText(const HValue& value) {
    if (value.GetType() == kValueString) return std::string(value.GetString(), static_cast<size_t>(value.GetStringLength()));
    return ValueText(value);
}

bool IsSelected(HCGIArgs& request, const std::string& column) {
    return ArgumentValue(request, column.c_str()).AsInt() != 0;
}

void Select(HCGIArgs& request, const std::string& column) { SetArgumentValue(request, column.c_str(), LongValue(1)); }

// The columns of the view the page shows: the template's reference "vw" (a view) and "in" (its
// library's content root).
void SelectDefaultExportColumns(HCGIArgs& request) {
    HScript& script = GetScript();
    HObject* inner = script.GetObjectVariable("in");
    HObject* view = script.GetObjectVariable("vw");
    if (view == nullptr) {
        if (inner != nullptr)
            for (int32_t fid : MemberIds(inner->GetObject("Fields"))) Select(request, std::to_string(fid));
        return;
    }
    int32_t type = view->GetProperty("Type").AsInt();
    std::vector<HValue> fids;
    if (type == 0 || type == 2 || type == 3) {
        fids = ListValues(view, "FIDs");
        std::vector<HValue> shown = ListValues(view, "RIs");
        for (size_t i = 0; i < std::size(kViewInfoNames); ++i)
            for (const HValue& name : shown)
                if (ValueText(name) == kViewInfoNames[i]) Select(request, kInfoColumns[i]);
    } else {
        HValue fvid(view->GetProperty("FVID"));
        if (fvid.IsEmpty() && inner != nullptr) fvid = inner->GetProperty("FVID");
        HCollection* formViews = inner != nullptr ? AsCollection(inner->GetObject("FormViews")) : nullptr;
        HObject* formView = formViews != nullptr && !fvid.IsEmpty() ? formViews->GetByID(fvid.AsInt()) : nullptr;
        if (formView != nullptr) {
            fids = ListValues(formView, "FIDs");
            for (const char* column : kInfoColumns)
                if (!formView->GetProperty(column).IsEmpty()) Select(request, column);
        }
    }
    auto isField = [&](int32_t fid) {
        for (int32_t each : MemberIds(inner != nullptr ? inner->GetObject("Fields") : nullptr))
            if (each == fid) return true;
        return false;
    };
    if (type == 2) {
        const HValue& date = view->GetProperty("DateFID");
        std::string name = ValueText(date);
        if (name == "CTime" || name == "MTime")
            Select(request, name);
        else if (date.GetType() == kValueLong && isField(date.AsInt()))
            Select(request, std::to_string(date.AsInt()));
    } else if (type == 3) {
        const HValue& category = view->GetProperty("CategoryFID");
        if (!category.IsEmpty() && isField(category.AsInt())) Select(request, std::to_string(category.AsInt()));
    }
    for (const HValue& fid : fids) Select(request, std::to_string(fid.AsInt()));
}

// The record-info column a text names (case ignored), or null.
const char* InfoColumnOf(const HValue& value) {
    std::string text = ValueText(value);
    for (const char* column : kInfoColumns)
        if (IsName(text.c_str(), column)) return column;
    return nullptr;
}

}  // namespace

// ---- whole files

const HValue& HDBCommand::DownloadMethod(HArgs& args) {
    Request();
    const int32_t count = args.GetCount();
    if (count < 3) throw HServerException(HErrorCode::kDownloadMissing);
    std::string type = ValueText(args.GetAt(0));
    if (type.empty()) type = "text/plain";
    const std::string folder = m_system->GetProgramDirectory() + "tva/file";
    std::vector<std::string> parts;
    for (int32_t i = 1; i < count && i <= 4; ++i) parts.push_back(WholeText(args.GetAt(i)));
    // Each part names one entry of its folder, or nothing is sent.
    std::string path;
    if (!BuildPathBelow(folder, parts, path)) throw HServerException(HErrorCode::kDownloadMissing);
    // An attachment is sent only while its library, field and record are there and the record
    // names a file: what is left of a deleted one is not there to its address. The stored value
    // is the file's name.
    std::string name;
    if (count >= 5) {
        int32_t library = args.GetAt(2).AsInt();
        HCollection* list = AsCollection(GetDatabaseList());
        HObject* inner = list != nullptr && list->GetByID(library) != nullptr ? GetDatabaseInner(library, true) : nullptr;
        HRecord* record = inner != nullptr ? AsRecord(GetRecord(inner, args.GetAt(4).AsInt())) : nullptr;
        HDBField* field = record != nullptr ? GetFieldById(inner, args.GetAt(3).AsInt()) : nullptr;
        // A field its reader may not see is not there to him either, as on the record page.
        if (field == nullptr || field->IsReadable() == 0) throw HServerException(HErrorCode::kDownloadMissing);
        name = ValueText(record->GetValue(args.GetAt(3).AsInt()));
        if (name.empty()) throw HServerException(HErrorCode::kDownloadMissing);
    }
    HFile file;
    HFileException status;
    if (!IsFileBelow(path, folder) || !file.Open(path.c_str(), OpenRead | OpenBinary | ShareDenyWrite, &status))
        throw HServerException(HErrorCode::kDownloadMissing);
    if (m_system->m_server != nullptr) m_system->m_server->PrintContentDisposition(name.c_str());
    m_system->WriteFileResponse(type, file);
    return HValue::Empty();
}

const HValue& HDBCommand::ExportMethod(HArgs& args) {
    HRequest& request = Request();
    const int32_t number = args.GetAt(0).AsInt();
    const int32_t kind = args.GetAt(1).AsInt();
    HFile file;
    HFileException status;
    if (!file.Open(GetStoreFilePath(number).c_str(), OpenRead | OpenBinary | ShareDenyWrite, &status))
        throw HServerException(HErrorCode::kStoreOpenFailed);
    if (kind != 0) {
        HObject* named = nullptr;
        if (kind == 1) {
            HCollection* list = AsCollection(GetDatabaseList());
            named = list != nullptr ? list->GetByID(number) : nullptr;
        } else if (HDBTemplates* templates = GetTemplates()) {
            named = templates->GetTemplate(number);
        }
        std::string name = named != nullptr ? ValueText(named->GetProperty("Name")) : "";
        std::string extension = ValueText(args.GetAt(2));
        name += extension.empty() ? ".txt" : extension;
        if (m_system->m_server != nullptr) m_system->m_server->PrintContentDisposition(name.c_str());
    }
    m_system->WriteFileResponse("application/octet-stream", file);
    if (request.GetArgs().FindByName("tid") == nullptr) HDBOperationLog::Require().WriteExportQel(number);
    return HValue::Empty();
}

// ---- export columns

const HValue& HDBCommand::GetExportFieldMethod(HArgs& args) {
    HCGIArgs& request = Args();
    if (args.GetCount() < 1) return HValue::Empty();
    std::string text = ValueText(args.GetAt(0));
    DraftKey key(m_system->GetDrafts().GetDraftContext(), text.c_str());
    std::string path;
    if (!key.GetOwnFilePath(path)) return HValue::Empty();
    HStdioFile file;
    HFileException status;
    if (!file.Open(path.c_str(), OpenRead | OpenText, &status)) return HValue::Empty();
    for (HString line; file.ReadString(line, 0);)
        if (!line.IsEmpty()) Select(request, line.GetText());
    file.Close();
    return HValue::Empty();
}

const HValue& HDBCommand::SetExportFieldMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HObject* fields = PointerObject(args.GetAt(0));
    if (fields == nullptr) return HValue::Empty();
    std::string text = ValueText(ArgumentValue(request, "FSID"));
    DraftKey key(m_system->GetDrafts().GetDraftContext(), text.c_str());
    std::string path;
    // Another user's key is ignored: its slot may hold his upload.
    if (key.GetKeyText().empty() || !key.GetOwnFilePath(path)) return HValue::Empty();
    if (!key.EnsureFolders()) throw HServerException(HErrorCode::kInvalidArgument);
    std::string content;
    for (int32_t fid : MemberIds(fields))
        if (IsSelected(request, std::to_string(fid))) content += std::to_string(fid) + "\n";
    for (const char* column : kInfoColumns)
        if (IsSelected(request, column)) content += std::string(column) + "\n";
    // The selection replaces the file whole: a reader never finds half of it.
    platform::HReplacingFile file;
    if (file.Open(path, 0644) != 0 || file.Write(content.data(), content.size()) != 0 || file.Commit() != 0)
        throw HServerException(HErrorCode::kFileWriteFailed);
    return HValue::Empty();
}

const HValue& HDBCommand::UpdateExportFieldMethod(HArgs&) {
    HCGIArgs& request = Args();
    const bool add = request.FindByName("Add") != nullptr;
    const bool remove = !add && request.FindByName("Remove") != nullptr;
    if (!add && !remove) {
        if (ArgumentValue(request, "Draft").AsInt() == 0) SelectDefaultExportColumns(request);
        return HValue::Empty();
    }
    std::vector<HValue> values;
    request.SetNameFilter(add ? "AID" : "RID");
    while (request.HasNextNamed()) values.push_back(request.NextNamed().GetValue());
    std::vector<int32_t> numbers;
    for (const HValue& value : values) {
        if (value.GetType() == kValueLong) {
            numbers.push_back(value.AsInt());
        } else if (const char* column = InfoColumnOf(value)) {
            if (add)
                Select(request, column);
            else
                request.Remove(column);
        }
    }
    for (int32_t number : numbers) {
        if (add)
            Select(request, std::to_string(number));
        else
            request.Remove(std::to_string(number));
    }
    return HValue::Empty();
}

const HValue& HDBCommand::ExportFieldCountMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HObject* fields = PointerObject(args.GetAt(0));
    if (fields == nullptr) return HValue::Empty();
    int32_t count = 0;
    for (int32_t fid : MemberIds(fields)) count += IsSelected(request, std::to_string(fid)) ? 1 : 0;
    for (const char* column : kInfoColumns) count += IsSelected(request, column) ? 1 : 0;
    return m_answer(count);
}
