// The command-line job's work on a library: its column list under a draft key, the import and
// the optimisation, reaching the library model through HCommandLineLibrary.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "server/command_line.h"
#include "server/csv_objects.h"
#include "server/drafts.h"
#include "tktools/exceptions.h"
#include "tktools/directory.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The record information the import takes back from its columns, after the fields.
const char* const kCommandLineInfoColumns[] = {"RNumber", "Creator", "CTime", "Modifier", "MTime"};

}  // namespace

std::string CommandLineJob::PrepareFieldList(const DraftContext& context, HDBCSVFieldDraft* selection) {
    DraftKey key(context, nullptr);
    if (key.GetSlot() == 0 || key.GetKeyText().empty()) return {};
    std::string path, folder;
    if (!key.GetFilePath(path) || !key.GetSlotFolder(folder)) return {};
    if (IsDirectory(folder.c_str()) == 0 && !key.EnsureFolders()) return {};
    std::vector<int32_t> fields;
    if (!HCommandLineLibrary::Require().GetFieldNumbers(m_library, fields)) return {};
    std::vector<std::string> names;
    for (int32_t field : fields) names.push_back(std::to_string(field));
    for (const char* info : kCommandLineInfoColumns) names.emplace_back(info);
    std::string content;
    for (const std::string& name : names) content += name + "\n";
    if (platform::ReplaceFileContent(path, content, 0644) != 0) return {};
    if (selection != nullptr)
        for (const std::string& name : names) selection->Add(name.c_str());
    return key.GetKeyText();
}

bool CommandLineJob::Import(const DraftContext& context) {
    // No key and no file: the selection lives for this import only.
    HDBCSVFieldDraft selection(context, "", true);
    const std::string keyText = PrepareFieldList(context, &selection);
    if (keyText.empty()) return false;
    // A file that cannot be read goes on to the import, which refuses it as it always has.
    std::string data, prepared;
    m_refusal = {};
    const bool readable = ReadWholeFile(m_inputFile, data);
    if (readable && !PrepareCsvUpload(data, m_encoding, prepared, m_refusal)) throw HServerException(m_refusal.code);
    // A converted file is imported from a Shift_JIS copy beside the key's column list, removed
    // again whatever the import does.
    std::string path = m_inputFile;
    if (readable && prepared != data) {
        if (!DraftKey(context, keyText.c_str()).GetFilePath(path)) return false;
        path += ".csv";
        if (platform::ReplaceFileContent(path, prepared, 0600) != 0) throw HServerException(HErrorCode::kFileWriteFailed);
    }
    data.clear();
    prepared.clear();
    m_committed = 0;
    m_imported = 0;
    m_continued = -1;
    try {
        m_imported = HCommandLineLibrary::Require().ImportCSVFile(m_library, path.c_str(), m_fieldNames != 0,
                                                                  m_delete != 0, selection, m_committed, m_continued);
    } catch (...) {
        if (path != m_inputFile) std::remove(path.c_str());
        throw;
    }
    if (path != m_inputFile) std::remove(path.c_str());
    return true;
}

void CommandLineJob::OptimiseLibrary() { HCommandLineLibrary::Require().OptimiseLibrary(m_library); }
