// What the draft files of the searches share: reading a draft file's bytes, and walking them
// line by line.
#pragma once

#include <string>

struct DraftContext;

// The file path of a draft key text; false for a null text or one that fails the key check
// (which could name something outside the draft folder).
bool DraftKeyFilePath(const DraftContext& context, const char* keyText, std::string& path);
// A new key of the request's current slot; a guest's is noted in his session, so that the key
// is his.
std::string NewDraftKey(const DraftContext& context);
// Writes the draft file of the key text, whole or not at all. Nothing for an empty key or one
// that fails the key check; raises HServerException kInvalidArgument when the draft folders
// cannot be made. A file that cannot be written is not reported.
void WriteDraftFile(const DraftContext& context, const char* keyText, const std::string& bytes);

// The bytes of the file; false (bytes empty) when it cannot be opened for reading.
bool ReadDraftFileBytes(const char* path, std::string& bytes);

// The lines of a draft file's bytes, each without its LF or CR LF; a last piece without LF is a
// line of its own.
class HDraftLineReader {
public:
    explicit HDraftLineReader(const std::string& bytes) : m_bytes(bytes) {}
    // The next line; false after the last.
    bool Next(std::string& line);

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};
