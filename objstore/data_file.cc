// Exact reads on a store file.
#include "objstore/data_file.h"

#include <cstring>

#include "tktools/byte_order.h"

// Moves counted strings between memory and the open store file at its current position: four
// little-endian length bytes, then the text without a terminator. Reads pass through ReadExact, so
// a short read raises instead of passing for a complete value.
void CDataFile::ReadExact(void* destination, int32_t n) {
    if (n <= 0) return;
    if (m_file->Read(destination, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
        throw HFileException(kDataFile, 20, kFileCauseEndOfFile);
}

void CDataFile::WriteString(const char* text, int32_t length) {
    if (!text) length = 0;
    else if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    unsigned char bytes[4];
    // Null text is stored as length 0; "abc" becomes 03 00 00 00 and then its three bytes.
    PutLE32(bytes, static_cast<uint32_t>(length));
    m_file->Write(bytes, 4);
    if (length > 0) m_file->Write(text, static_cast<uint32_t>(length));
}

void CDataFile::ReadString(HBaseString& out) {
    unsigned char bytes[4];
    ReadExact(bytes, 4);
    int32_t length = static_cast<int32_t>(GetLE32(bytes));
    if (length == 0) {
        out.Assign("", 0);
        return;
    }
    // A length the file cannot hold is damage, refused before anything is reserved.
    if (length < 0 || length > m_file->GetLength() - m_file->GetPosition())
        throw HToolsException(HToolsCode::kStoredDataOverrun, kDataFile, 40);
    char* p = out.GetBuffer(length);
    ReadExact(p, length);
    out.ReleaseBuffer(length);
}
