// Reading draft files.
#include "query/draft_files.h"

#include "platform/replace_file.h"
#include "server/drafts.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

bool DraftKeyFilePath(const DraftContext& context, const char* keyText, std::string& path) {
    if (keyText == nullptr || !IsValidDraftKeyText(keyText)) return false;
    DraftKey key(context, keyText);
    return key.GetOwnFilePath(path);
}

std::string NewDraftKey(const DraftContext& context) {
    DraftKey key(context, nullptr);
    key.RememberForGuest();
    return key.GetKeyText();
}

void WriteDraftFile(const DraftContext& context, const char* keyText, const std::string& bytes) {
    if (keyText == nullptr || *keyText == '\0' || !IsValidDraftKeyText(keyText)) return;
    DraftKey key(context, keyText);
    std::string path;
    std::string folder;
    // Both lookups must succeed before EnsureFolders runs, so a key that yields no path or no slot
    // folder ends here without an exception.
    if (!key.GetOwnFilePath(path) || !key.GetSlotFolder(folder)) return;
    if (!key.EnsureFolders()) throw HServerException(HErrorCode::kInvalidArgument);
    platform::ReplaceFileContent(path, bytes, 0644);
}

bool ReadDraftFileBytes(const char* path, std::string& bytes) {
    bytes.clear();
    if (path == nullptr || *path == '\0') return false;
    HStdioFile file;
    HFileException status;
    if (!file.Open(path, OpenRead, &status)) return false;
    char buffer[4096];
    for (;;) {
        // A read may bring fewer bytes than the buffer holds, so just the n bytes read are
        // appended; 0 ends the loop.
        const uint32_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return true;
}

// The bytes "a\r\n\nb" give "a", "" and "b". A closing LF adds no empty line: after "5\n" the
// position equals the size and the next call answers false.
bool HDraftLineReader::Next(std::string& line) {
    if (m_at >= m_bytes.size()) return false;
    const size_t end = m_bytes.find('\n', m_at);
    const size_t stop = end == std::string::npos ? m_bytes.size() : end;
    line.assign(m_bytes, m_at, stop - m_at);
    // One CR at most is taken off, so "7\r\r\n" leaves "7\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_at = end == std::string::npos ? m_bytes.size() : end + 1;
    return true;
}
