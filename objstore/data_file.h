// Exact reads directly on a store file, for the header fields of object records.
#pragma once

#include <cstdint>

#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"

inline constexpr char kDataFile[] = "DataFile";

class CDataFile {
public:
    explicit CDataFile(HFile* file) : m_file(file) {}

    // Fewer than n bytes raise HFileException cause 14.
    void ReadExact(void* destination, int32_t n);
    // An int32 length (little-endian), then the bytes; length -1 means up to the NUL.
    void WriteString(const char* text, int32_t length = -1);
    void WriteString(const HBaseString& text) { WriteString(text.GetText(), text.GetLength()); }
    // A negative length, or one longer than the rest of the file, raises HToolsException code 3.
    void ReadString(HBaseString& out);

private:
    HFile* m_file;
};
