// "CSVFile" and its rows, the draft column selection and the import's field properties.
#include "server/csv_objects.h"

#include <cstdio>
#include <cstring>

#include "platform/replace_file.h"
#include "server/csv_upload.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

// ---- HDBCSVRow

HVectorIterator* HDBCSVRow::GetIterator() {
    m_position = m_fields.GetHeadPosition();
    return this;
}

const HValue& HDBCSVRow::Next() {
    // Past the end: the list's own error for a step beyond its last node.
    const HString& text = m_fields.GetNext(m_position);
    m_answer.SetString(text);
    return m_answer;
}

// ---- HDBCSVRows

void HDBCSVRows::SetFile(const char* path) {
    m_reader.Close();
    m_path = path != nullptr ? path : "";
}

HIterator* HDBCSVRows::GetIterator() {
    m_reader.Close();
    m_reader.Open(m_path.c_str());
    // The pages write a row per column: a draft that is no checked CSV file must not make them huge.
    m_reader.SetFieldLimit(kMaxCsvColumns);
    return this;
}

bool HDBCSVRows::HasMore() {
    if (m_reader.ReadRecord()) return true;
    m_reader.Close();
    return false;
}

HObject* HDBCSVRows::Next() {
    m_reader.ReleaseRecord();
    return &m_row;
}

// ---- HDBCSVFieldDraft

HDBCSVFieldDraft::HDBCSVFieldDraft(const DraftContext& context, const char* key, bool dontLoad)
    : m_context(context), m_key(key != nullptr ? key : "") {
    if (dontLoad) return;
    std::string path;
    GetFilePath(path);
    if (path.empty()) return;
    HStdioFile file;
    HFileException status;
    if (!file.Open(path.c_str(), OpenRead | OpenText, &status)) return;
    HString line;
    // CR LF line ends read as LF ones.
    while (file.ReadString(line, 0)) Add(line.GetText());
}

HDBCSVFieldDraft::~HDBCSVFieldDraft() {
    try {
        std::string path;
        GetFilePath(path);
        if (path.empty()) return;
        std::string content;
        for (HStringList::Node* p = m_names.GetHeadPosition(); p != nullptr;) {
            content += m_names.GetNext(p).GetText();
            content += '\n';
        }
        // Whole or not at all: a reader never sees half a selection.
        platform::ReplaceFileContent(path, content, 0644);
    } catch (...) {
        // A destructor must not throw; the selection is then simply not kept.
    }
}

void HDBCSVFieldDraft::GetFilePath(std::string& out) const {
    out.clear();
    if (!IsValidDraftKeyText(m_key)) return;
    DraftKey key(m_context, m_key.c_str());
    std::string path;
    if (!key.EnsureFolders() || !key.GetFilePath(path)) return;
    out = path + ".fid";
}

void HDBCSVFieldDraft::Add(const char* name) {
    if (name != nullptr && !Contains(name)) m_names.AddTail(name);
}

void HDBCSVFieldDraft::Remove(const char* name) {
    if (name == nullptr) return;
    for (HStringList::Node* p = m_names.GetHeadPosition(); p != nullptr;) {
        HStringList::Node* here = p;
        if (std::strcmp(m_names.GetNext(p).GetText(), name) == 0) m_names.RemoveAt(here);
    }
}

bool HDBCSVFieldDraft::Contains(const char* name) const {
    return name != nullptr && m_names.Find(name) != nullptr;
}

bool HDBCSVFieldDraft::ContainsId(int32_t number) const {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    return Contains(text);
}

const char* HDBCSVFieldDraft::GetAt(int32_t index) const {
    if (index < 0) return nullptr;
    HStringList::Node* node = m_names.FindIndex(index);
    return node != nullptr ? m_names.GetAt(node).GetText() : nullptr;
}

// ---- HDBCSVFieldProperties

HDBCSVFieldProperty* HDBCSVFieldProperties::Find(int32_t key) const {
    for (Node* p = GetHeadPosition(); p != nullptr;) {
        HDBCSVFieldProperty* item = GetNext(p);
        if (item->m_key == key) return item;
    }
    return nullptr;
}

HDBCSVFieldProperty* HDBCSVFieldProperties::GetOrAdd(int32_t key) {
    if (HDBCSVFieldProperty* item = Find(key)) return item;
    HDBCSVFieldProperty* item = NewItem();
    item->m_key = key;
    return item;
}
