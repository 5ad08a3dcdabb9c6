// CSV files as template objects ("CSVFile" and its rows), the column selection kept beside a
// draft's file, and the per-field properties the import learns.
#pragma once

#include <cstdint>
#include <string>

#include "objstore/object.h"
#include "server/csv_reader.h"
#include "server/drafts.h"
#include "tktools/collection.h"
#include "tktools/items_template.h"

// One record of a CSV file as a vector of texts (kind 3); the fields are the reader's.
class HDBCSVRow : public HObject, public HVector, public HVectorIterator {
public:
    explicit HDBCSVRow(HStringList& fields) : m_fields(fields) {}

    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    int32_t GetCount() override { return m_fields.GetCount(); }
    bool IsEmpty() override { return m_fields.GetCount() == 0; }
    // Starts at the first field.
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_position != nullptr; }
    // The field's text, valid until the next call; past the end HInvalidArgumentException.
    const HValue& Next() override;

private:
    HStringList& m_fields;
    HStringList::Node* m_position = nullptr;
    HValue m_answer;
};

// "CSVFile": the records of a CSV file as a collection (kind 5) of rows. Every walk starts at
// the first record; the reader closes when a walk reaches the end.
class HDBCSVRows : public HObject, public HCollection, public HIterator {
public:
    HDBCSVRows() : m_row(m_reader) {}

    // Closes the reader; the next walk reads this file.
    void SetFile(const char* path);
    const std::string& GetFile() const { return m_path; }

    void* QueryKind(int32_t kind) override {
        return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
    }
    HIterator* GetIterator() override;
    bool HasMore() override;
    // The row of the record HasMore read.
    HObject* Next() override;

private:
    std::string m_path;
    HCSVReader m_reader;
    HDBCSVRow m_row;
};

// The columns chosen for a CSV export or import under a draft key, kept in the key's draft file
// with ".fid" appended, one name a line. Written back when the selection is destroyed.
class HDBCSVFieldDraft {
public:
    // Reads the key's file unless dontLoad; a missing file is an empty selection.
    HDBCSVFieldDraft(const DraftContext& context, const char* key, bool dontLoad);
    // Writes the selection when the key names a file; never throws.
    virtual ~HDBCSVFieldDraft();
    HDBCSVFieldDraft(const HDBCSVFieldDraft&) = delete;
    HDBCSVFieldDraft& operator=(const HDBCSVFieldDraft&) = delete;

    // The key's draft file + ".fid" when the key is valid and its slot folder exists or can be
    // made; empty otherwise.
    void GetFilePath(std::string& out) const;

    // Names compare byte by byte; Add keeps one of each.
    void Add(const char* name);
    void Remove(const char* name);
    bool Contains(const char* name) const;
    // Whether the decimal text of the number is held.
    bool ContainsId(int32_t number) const;
    // The name at the index, null past the end.
    const char* GetAt(int32_t index) const;
    int32_t GetCount() const { return m_names.GetCount(); }

private:
    const DraftContext& m_context;
    std::string m_key;
    HStringList m_names;
};

// What the import learns of one column: its key (the field number), a value, a second value and
// a list of texts; only the import gives them a meaning.
struct HDBCSVFieldProperty {
    int32_t m_key = 0;
    int32_t m_value = 0;
    int32_t m_secondValue = 0;
    HStringList m_strings;
};

class HDBCSVFieldProperties : public HItems<HDBCSVFieldProperty> {
public:
    // The first item of the key, or null.
    HDBCSVFieldProperty* Find(int32_t key) const;
    // The item of the key, appended when missing.
    HDBCSVFieldProperty* GetOrAdd(int32_t key);
};
