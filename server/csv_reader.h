// CSV records as the system reads them: one scanning core shared by the file reader (command-line
// import, the "CSVFile" template object) and the upload reader (user and group import).
//
// The format: fields separated by ',', records by CR, LF or CR LF; a field that begins with '"'
// is quoted, holds ',', CR and LF, and writes '"' as '""'; bytes after its closing quote up to
// the next ',' are dropped; a quote inside an unquoted field is an ordinary byte. Bytes are taken
// as they stand (Shift_JIS). An empty line is a record of one empty field; a last record needs
// no line end, and a ',' that ends the data adds no empty field after it.
//
// The two readers differ in one thing: the file reader turns "&#010;" into LF (the system's own
// export writes a line break inside a cell so), the upload reader keeps the bytes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>

#include "tktools/cfxcoll.h"
#include "tktools/cfxfile.h"

class HFileItem;
class HRequest;

// The scanning core. Scans one record of data[position, size) into fields.
struct CsvScan {
    enum class Result {
        kRecord,    // a record was read; next is where the next one starts
        kNeedMore,  // the data end inside a record that more bytes could still change
        kEnd,       // no record starts at position
    };
    Result result;
    size_t next;
    size_t fieldCount = 0;  // of a kRecord: its fields, also those past maxFields
};

// atEnd: no bytes follow data[size), so the record ends with them. fields is emptied first and
// holds the record's fields when the result is kRecord (a part of them otherwise); past
// maxFields they are only counted, so a row of a million empty cells is never held.
CsvScan ScanCsvRecord(const char* data, size_t size, size_t position, bool atEnd, bool decodeLineBreaks,
                      HStringList& fields, size_t maxFields = SIZE_MAX);

// The file reader: the fields of the current record are the list's strings, in order.
class HCSVReader : public HStringList {
public:
    // Opens the path when one is given.
    explicit HCSVReader(const char* path = nullptr);
    ~HCSVReader();
    HCSVReader(const HCSVReader&) = delete;
    HCSVReader& operator=(const HCSVReader&) = delete;

    // False when already open or the file cannot be opened for reading.
    bool Open(const char* path);
    void Close();
    // Makes the next record current; true while a record is held (the same one again until
    // ReleaseRecord), false at the end of the file or when not open. A read error ends the file.
    // Past the field limit HServerException kCsvTooManyColumns.
    bool ReadRecord();
    void ReleaseRecord() { m_held = false; }

    // From here on a record of more than limit fields raises kCsvTooManyColumns from ReadRecord
    // instead of being held (the walk of a draft that was never checked as CSV stays small).
    void SetFieldLimit(size_t limit) { m_fieldLimit = limit; }

    bool IsOpen() const { return m_file.IsOpen(); }
    int64_t GetLength() const { return m_length; }
    // The bytes consumed by the records read so far.
    int64_t GetPosition() const { return m_position; }

private:
    // Reads more of the file into the buffer; false at the end of the file.
    bool Fill();

    HFile m_file;
    int64_t m_length = 0;
    int64_t m_position = 0;
    bool m_held = false;
    static constexpr size_t kChunk = 65536;
    // Bytes read from the file; the next record starts at m_start.
    std::string m_buffer;
    size_t m_start = 0;
    bool m_fileEnd = false;
    size_t m_fieldLimit = SIZE_MAX;
};

// The upload reader: one uploaded file, whole in memory, row by row.
class HCSVUploadReader {
public:
    // The upload's file name must end in ".csv" (any case), else HServerException 10303. A file
    // that cannot be read gives no rows. A row of more than kMaxCsvColumns columns refuses the
    // whole file (kCsvTooManyColumns, before any row is read), telling the request where.
    explicit HCSVUploadReader(const HFileItem& item, HRequest* request = nullptr);

    // 1 when a row was read into the fields, 0 when the data are exhausted.
    int32_t ReadRow();
    HStringList& GetFields() { return m_fields; }

private:
    std::string m_data;
    bool m_readable = false;
    size_t m_position = 0;
    HStringList m_fields;
};
