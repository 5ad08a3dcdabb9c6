// The search across libraries of the library list: by a text in the libraries' names and
// descriptions, and by a text in their records. A search runs in slices of about five seconds,
// one per request; its progress and the libraries found so far live in a draft file named by a
// draft key, and each slice answers the library at which the next one continues.
// Everything here belongs to one request: the searcher, its started flag and the drafts it
// handed out are kept in the request's created objects.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "model/library_iterator.h"
#include "objstore/dispatch.h"
#include "objstore/search.h"
#include "tktools/collection.h"

class HDBFolder;

// The found library numbers, without duplicates, in the order found. Templates walk it as a
// vector (kind 3) of long values.
class HDBLibrarySearchIDs : public HObject, public HVector, public HVectorIterator {
public:
    void* QueryKind(int32_t kind) override;
    int32_t GetCount() override { return static_cast<int32_t>(m_ids.size()); }
    bool IsEmpty() override { return m_ids.empty(); }
    // The number at the index as a long; the shared empty value outside.
    const HValue& GetAt(int32_t index) override;
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_position < m_ids.size(); }
    const HValue& Next() override;

    bool Contains(int32_t library) const;
    // Appends the number unless it is there already.
    void AddUnique(int32_t library);
    const std::vector<int32_t>& Numbers() const { return m_ids; }
    void Clear() { m_ids.clear(); }

private:
    std::vector<int32_t> m_ids;
    size_t m_position = 0;
    HAnswer m_answer;
};

// The state of one library search: its key, "LibCount" (libraries in the scope), "Count"
// (libraries examined so far), the found libraries ("dids") and those in a readable folder whose
// store could not be opened, so not searched ("unsearched").
class HDBLibrarySearchDraft : public HDBObjectCreator {
public:
    // A new key of the current draft slot, both counts 0.
    HDBLibrarySearchDraft();
    // The key text (copied) and the content of its file (Load).
    explicit HDBLibrarySearchDraft(const char* keyText);

    // "LibCount", "Count" (longs); any other name the empty value.
    const HValue& GetProperty(const char* name) override;
    // "dids": the found libraries; "unsearched": those not searched.
    HObject* GetObject(const char* name) override;

    // Replaces the content with the key's file. A key that cannot name a file (empty, or one
    // that could leave the draft folder), a missing or unreadable file, or a file without its
    // first two lines reads as an empty search.
    void Load();
    // Writes the key's file whole or not at all; nothing for an empty key or one that fails the
    // key check. HServerException kInvalidArgument when the draft folders cannot be made.
    void Save();

    // The file's bytes ("%d\n%d\n", then one found number per line, and one line of the negated
    // number of each library not searched), and the content read back from bytes (the file
    // format in one place).
    std::string Serialize() const;
    void Parse(const std::string& bytes);

    const std::string& GetKeyText() const { return m_key; }
    int32_t GetLibCount() const { return m_libCount; }
    int32_t GetCount() const { return m_count; }
    void SetLibCount(int32_t count) { m_libCount = count; }
    void CountExamined() { ++m_count; }
    HDBLibrarySearchIDs& Found() { return m_found; }
    HDBLibrarySearchIDs& Unsearched() { return m_unsearched; }

private:
    std::string m_key;
    int32_t m_libCount = 0;
    int32_t m_count = 0;
    HDBLibrarySearchIDs m_found;
    HDBLibrarySearchIDs m_unsearched;
    HAnswer m_answer;
};

// The request's draft of the key text: the first draft of this request with exactly that key,
// else a new one loaded from its file and kept in the request's created objects. kNotWired
// without a system object.
HDBLibrarySearchDraft* GetLibrarySearchDraft(const char* keyText);

// What a slice searches.
struct HDBLibrarySearchScope {
    int32_t folderId = 0;      // the folder whose libraries are searched
    bool wholeBranch = false;  // also the libraries of every folder below it
    bool records = false;      // a library is found by a record holding the text
    bool names = false;        // by its "Name" holding every term
    bool descriptions = false; // by its "Memo" holding every term (terms may spread over both)
};

// The walk over the libraries of a scope, one slice per request. Get one with
// GetLibrarySearcher; the searcher belongs to the request.
class HDBLibrarySearcher : public HDBObjectCreator, public HSearch {
public:
    // How long a slice may run, in seconds: it stops once more than this has passed.
    static constexpr time_t kSliceSeconds = 5;

    HDBLibrarySearcher();

    // A new search of the key's draft: sets "LibCount" (the entries of the library list for a
    // whole-branch search from the root folder, else the libraries of the scope) and walks from
    // the first library. Answers the library to continue at, or 0 when the walk ended (the
    // draft is saved either way). HServerException kObjectMissing for an unknown folder.
    virtual int32_t Start(const char* text, const char* keyText, const HDBLibrarySearchScope& scope);
    // The next slice: walks on from the resume number's place in the scope's order, whether or
    // not that library is still there, in the scope or readable. A draft that holds no search
    // (its file gone) starts it again (Start). Same answer as Start.
    virtual int32_t Continue(const char* text, int32_t resume, const char* keyText,
                             const HDBLibrarySearchScope& scope);

    // The request's draft of the key text (GetLibrarySearchDraft).
    HDBLibrarySearchDraft* GetDraft(const char* keyText);
    // The clock of the slices (seconds); the system clock unless a test sets another.
    void SetClock(std::function<time_t()> clock) { m_clock = std::move(clock); }

private:
    // The libraries of the scope in walk order: by number.
    static std::vector<int32_t> ScopeLibraries(const HDBLibrarySearchScope& scope);
    int32_t Walk(const char* text, const std::vector<int32_t>& libraries, size_t from,
                 const HDBLibrarySearchScope& scope);
    // Whether the library is found; false for one whose folder the user may not read, and for
    // one whose store cannot be opened (noted in the draft as not searched).
    bool Examine(int32_t library, const char* text, const HDBLibrarySearchScope& scope);
    bool HasMatchingRecord(int32_t library, const char* text);

    HDBLibrarySearchDraft* m_draft = nullptr;
    // The drafts handed out in this request, owned by its created objects.
    std::vector<HDBLibrarySearchDraft*> m_drafts;
    std::function<time_t()> m_clock;
};

// The request's searcher, made on first use (kNotWired without a system object).
HDBLibrarySearcher& GetLibrarySearcher();
