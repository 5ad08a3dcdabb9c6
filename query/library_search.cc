// The library search: found numbers, the draft and its file, and the walk of the slices.
#include "query/library_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "model/access.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "objstore/created_objects.h"
#include "objstore/relation.h"
#include "query/draft_files.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

DraftContext& RequestDraftContext() { return HDBLibraryServices::Require().GetDraftContext(); }

// A line as the draft file's reader takes it: the leading decimal number, 0 without one. A
// number beyond 32 bits wraps (no file this program writes holds one).
int32_t LineNumber(const std::string& line) { return static_cast<int32_t>(std::strtoll(line.c_str(), nullptr, 10)); }

}  // namespace

// ---- HDBLibrarySearchIDs

void* HDBLibrarySearchIDs::QueryKind(int32_t kind) { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }

const HValue& HDBLibrarySearchIDs::GetAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return HValue::Empty();
    return m_answer(m_ids[static_cast<size_t>(index)]);
}

HVectorIterator* HDBLibrarySearchIDs::GetIterator() {
    m_position = 0;
    return this;
}

const HValue& HDBLibrarySearchIDs::Next() {
    if (m_position >= m_ids.size()) return HValue::Empty();
    return m_answer(m_ids[m_position++]);
}

bool HDBLibrarySearchIDs::Contains(int32_t library) const {
    for (int32_t id : m_ids)
        if (id == library) return true;
    return false;
}

void HDBLibrarySearchIDs::AddUnique(int32_t library) {
    if (!Contains(library)) m_ids.push_back(library);
}

// ---- HDBLibrarySearchDraft

HDBLibrarySearchDraft::HDBLibrarySearchDraft() {
    m_key = NewDraftKey(RequestDraftContext());
}

HDBLibrarySearchDraft::HDBLibrarySearchDraft(const char* keyText) : m_key(keyText != nullptr ? keyText : "") { Load(); }

const HValue& HDBLibrarySearchDraft::GetProperty(const char* name) {
    if (IsName(name, "LibCount")) return m_answer(m_libCount);
    if (IsName(name, "Count")) return m_answer(m_count);
    return HValue::Empty();
}

HObject* HDBLibrarySearchDraft::GetObject(const char* name) {
    if (IsName(name, "dids")) return &m_found;
    return IsName(name, "unsearched") ? &m_unsearched : nullptr;
}

std::string HDBLibrarySearchDraft::Serialize() const {
    std::string out = std::to_string(m_libCount) + "\n" + std::to_string(m_count) + "\n";
    for (int32_t id : m_found.Numbers()) out += std::to_string(id) + "\n";
    for (int32_t id : m_unsearched.Numbers()) out += std::to_string(-static_cast<int64_t>(id)) + "\n";
    return out;
}

void HDBLibrarySearchDraft::Parse(const std::string& bytes) {
    m_libCount = 0;
    m_count = 0;
    m_found.Clear();
    m_unsearched.Clear();
    HDraftLineReader lines(bytes);
    std::string first, second;
    if (!lines.Next(first) || !lines.Next(second)) return;
    m_libCount = LineNumber(first);
    m_count = LineNumber(second);
    for (std::string line; lines.Next(line);) {
        const int32_t number = LineNumber(line);
        if (number < 0 && number != INT32_MIN)
            m_unsearched.AddUnique(-number);
        else
            m_found.AddUnique(number);
    }
}

void HDBLibrarySearchDraft::Load() {
    std::string path, bytes;
    // No key names no file: nothing to ask the request for.
    if (!m_key.empty() && DraftKeyFilePath(RequestDraftContext(), m_key.c_str(), path))
        ReadDraftFileBytes(path.c_str(), bytes);
    Parse(bytes);
}

void HDBLibrarySearchDraft::Save() { WriteDraftFile(RequestDraftContext(), m_key.c_str(), Serialize()); }

// ---- The searcher

HDBLibrarySearcher& GetLibrarySearcher() {
    HCreatedObjects& created = HDBLibraryServices::Require().GetCreatedObjects();
    if (HDBLibrarySearcher* searcher = created.Find<HDBLibrarySearcher>()) return *searcher;
    return *created.Add(std::make_unique<HDBLibrarySearcher>());
}

HDBLibrarySearchDraft* GetLibrarySearchDraft(const char* keyText) { return GetLibrarySearcher().GetDraft(keyText); }

HDBLibrarySearchDraft* HDBLibrarySearcher::GetDraft(const char* keyText) {
    const std::string key = keyText != nullptr ? keyText : "";
    for (HDBLibrarySearchDraft* draft : m_drafts)
        if (draft->GetKeyText() == key) return draft;
    HDBLibrarySearchDraft* draft = GetRequestCreatedObjects().Add(std::make_unique<HDBLibrarySearchDraft>(key.c_str()));
    m_drafts.push_back(draft);
    return draft;
}

HDBLibrarySearcher::HDBLibrarySearcher() : m_clock([] { return time(nullptr); }) {}

std::vector<int32_t> HDBLibrarySearcher::ScopeLibraries(const HDBLibrarySearchScope& scope) {
    HDBFolder* folder = GetFolder(scope.folderId);
    std::vector<int32_t> libraries;
    if (scope.wholeBranch) {
        HDBLibraryIterator* it = NewLibraryIterator(folder);
        while (it->HasMore()) libraries.push_back(static_cast<int32_t>(it->Next()->GetID()));
        RemoveCreatedObject(it);
    } else {
        HCollection* own = AsCollection(folder->FindRelation("Databases", RelationKind::MemberList));
        for (HIterator* it = own != nullptr ? own->GetIterator() : nullptr; it != nullptr && it->HasMore();)
            if (HObject* entry = it->Next()) libraries.push_back(static_cast<int32_t>(entry->GetID()));
    }
    // By number, an order that a library deleted or moved between two slices does not change:
    // a slice goes on after the resume number even when that library has left the scope.
    std::sort(libraries.begin(), libraries.end());
    libraries.erase(std::unique(libraries.begin(), libraries.end()), libraries.end());
    return libraries;
}

int32_t HDBLibrarySearcher::Start(const char* text, const char* keyText, const HDBLibrarySearchScope& scope) {
    HCollection* all = AsCollection(GetOrCreateChild(GetDBRoot(), "Databases", "List"));
    m_draft = GetLibrarySearchDraft(keyText);
    const std::vector<int32_t> libraries = ScopeLibraries(scope);
    // From the root, every library counts, also those that no folder reaches.
    const bool everything = scope.wholeBranch && GetFolder(scope.folderId) == GetRootFolder();
    m_draft->SetLibCount(everything && all != nullptr ? all->GetCount() : static_cast<int32_t>(libraries.size()));
    return Walk(text, libraries, 0, scope);
}

int32_t HDBLibrarySearcher::Continue(const char* text, int32_t resume, const char* keyText,
                                     const HDBLibrarySearchScope& scope) {
    m_draft = GetLibrarySearchDraft(keyText);
    // A search whose draft is gone (or never was) has no place to go on from: it starts again,
    // so that nothing of the scope goes unexamined.
    if (m_draft->GetLibCount() == 0 && m_draft->GetCount() == 0) return Start(text, keyText, scope);
    const std::vector<int32_t> libraries = ScopeLibraries(scope);
    // The place of the resume number in the order, whether or not that library is still in the
    // scope (deleted, moved away, no longer readable): every library after it is examined.
    const size_t from = static_cast<size_t>(std::lower_bound(libraries.begin(), libraries.end(), resume) - libraries.begin());
    return Walk(text, libraries, from, scope);
}

int32_t HDBLibrarySearcher::Walk(const char* text, const std::vector<int32_t>& libraries, size_t from,
                                 const HDBLibrarySearchScope& scope) {
    if (!scope.records && !scope.names && !scope.descriptions) return 0;
    m_searchItems.m_names.RemoveAll();
    if (scope.names || scope.descriptions) {
        m_searchText = text != nullptr ? text : "";
        Parse();
        if (scope.names) m_searchItems.m_names.AddTail(HString("Name"));
        if (scope.descriptions) m_searchItems.m_names.AddTail(HString("Memo"));
    }
    const time_t start = m_clock();
    for (size_t i = from; i < libraries.size(); ++i) {
        const int32_t library = libraries[i];
        if (m_clock() - start > kSliceSeconds) {
            m_draft->Save();
            return library;
        }
        m_draft->CountExamined();
        if (Examine(library, text, scope)) m_draft->Found().AddUnique(library);
        HDBLibraryServices::Require().CloseLibraryStore(library);
    }
    m_draft->Save();
    return 0;
}

bool HDBLibrarySearcher::Examine(int32_t library, const char* text, const HDBLibrarySearchScope& scope) {
    HObject* entry = GetDatabaseEntry(library);
    HObject* folder = AsTarget(entry)->FindRelation("Parent", RelationKind::Member);
    if (folder == nullptr || CanRead(folder) == 0) return false;
    // A library whose store cannot be opened has nothing to show, not even under a name that
    // matches; the others are still searched, and the answer names it as not searched.
    if (ReadInnerIfOpens(library) == nullptr) {
        m_draft->Unsearched().AddUnique(library);
        return false;
    }
    if ((scope.names || scope.descriptions) && Match(entry) != 0) return true;
    return scope.records && HasMatchingRecord(library, text);
}

bool HDBLibrarySearcher::HasMatchingRecord(int32_t library, const char* text) {
    if (CanReadRecordsOfDatabase(library, true) == 0) return false;
    HObject* rowSet = OpenRecordRowSet(GetDatabaseInner(library, true), library, nullptr, true, 0, 0, nullptr, text,
                                       kRightRead, true);
    if (rowSet == nullptr) return false;
    rowSet->SetProperty("Rows", LongValue(1));
    HCollection* rows = AsCollection(rowSet);
    HIterator* it = rows != nullptr ? rows->GetIterator() : nullptr;
    return it != nullptr && it->HasMore();
}
