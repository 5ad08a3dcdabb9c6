// Exact reads on a store file.
#include "objstore/data_file.h"

void CDataFile::ReadExact(void* destination, int32_t n) {
    if (n <= 0) return;
    if (m_file->Read(destination, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
        throw HFileException(kDataFile, 20, kFileCauseEndOfFile);
}
