// The command-line job's work on a library: its column list under a draft key, the import and
// the optimisation, reaching the library model through HCommandLineLibrary.
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "server/command_line.h"
#include "server/csv_objects.h"
#include "server/drafts.h"
#include "tktools/directory.h"

namespace {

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
    if (PrepareFieldList(context, &selection).empty()) return false;
    m_committed = 0;
    HCommandLineLibrary::Require().ImportCSVFile(m_library, m_inputFile.c_str(), m_fieldNames != 0, m_delete != 0,
                                                 selection, m_committed);
    return true;
}

void CommandLineJob::OptimiseLibrary() { HCommandLineLibrary::Require().OptimiseLibrary(m_library); }
