// multipart/form-data bodies: text fields become request arguments, files go to upload
// temporary files that are deleted when nobody moved them away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tktools/value.h"

class HCGIArgs;
class HRequestBody;

// Tests only: called in HUploadTempFile::Open between the file's making and its being known to
// the handler of the signals that end a request early. Null (the default) calls nothing.
void SetAfterUploadCreatedHook(void (*hook)());

// An upload temporary file with a large write buffer, deleted unless closed properly.
class HUploadTempFile {
public:
    static constexpr size_t kBufferSize = 524288;

    HUploadTempFile();
    ~HUploadTempFile();
    HUploadTempFile(const HUploadTempFile&) = delete;
    HUploadTempFile& operator=(const HUploadTempFile&) = delete;

    // Creates a new file with an unpredictable name in the folder; raises HFileException.
    void Open(const std::string& folder);
    void Write(const char* data, size_t n);
    void Flush();
    void Close();
    // Cuts the file to n bytes (after writing the buffer out).
    void SetLength(int64_t n);
    int64_t GetLength();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_path; }

private:
    void WriteOut(const char* data, size_t n);
    void Drain();

    int m_fd = -1;
    std::string m_path;
    std::unique_ptr<char[]> m_buffer;
    size_t m_buffered = 0;
};

class HFileItem {
public:
    explicit HFileItem(std::string_view name) : m_name(name) {}
    ~HFileItem();
    HFileItem(const HFileItem&) = delete;
    HFileItem& operator=(const HFileItem&) = delete;

    bool MoveTo(const std::string& target);
    // The whole upload in memory; false when the file cannot be read.
    bool ReadContents(std::string& out) const;
    void SetContentType(std::string_view type);

    std::string m_name;
    HValue m_value;
    std::string m_contentType, m_mainType, m_subType;
    int32_t m_dataOffset = 0, m_dataLength = 0;
    std::string m_tempPath;
    int32_t m_size = 0;
};

// The uploads of one request (a member of the request object); its text fields and file names
// become arguments of the request's argument store.
class HMultiPart {
public:
    explicit HMultiPart(HCGIArgs& args) : m_args(args) {}
    HMultiPart(const HMultiPart&) = delete;
    HMultiPart& operator=(const HMultiPart&) = delete;

    // Reads `length` bytes of the body from the request input; boundary is "--" + parameter.
    void Read(int64_t length, const std::string& boundary);
    void Read(HRequestBody& body, const std::string& boundary);
    HFileItem* GetFileByIndex(int n);
    HFileItem* FindByName(std::string_view name);

    size_t GetCount() const { return m_items.size(); }
    HFileItem& GetAt(size_t i) { return *m_items[i]; }
    bool UploadFailed() const { return m_uploadFailed != 0; }

    // Where upload temporaries go (the program's "tva/tmp").
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }
    const std::string& GetTempFolder() const { return m_tempFolder; }

    // Deletes every item and its temporary file; clears the failed flag.
    void RemoveAll();

private:
    HCGIArgs& m_args;
    std::vector<std::unique_ptr<HFileItem>> m_items;
    int32_t m_uploadFailed = 0;
    std::string m_tempFolder = "tva/tmp";
};
