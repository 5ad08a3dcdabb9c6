// Exact reads directly on a store file, for the header fields of object records.
#pragma once

#include <cstdint>

#include "tktools/cfxfile.h"

inline constexpr char kDataFile[] = "DataFile";

class CDataFile {
public:
    explicit CDataFile(HFile* file) : m_file(file) {}

    // Fewer than n bytes raise HFileException cause 14.
    void ReadExact(void* destination, int32_t n);

private:
    HFile* m_file;
};
