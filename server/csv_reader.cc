// The CSV scanning core and its two readers.
#include "server/csv_reader.h"

#include <cstring>
#include <strings.h>

#include "server/csv_upload.h"
#include "server/multipart.h"
#include "server/request.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {

// Cuts CSV bytes into fields, one record per call, with a state machine that both readers share.
// HCSVReader feeds it from a buffer that Fill extends whenever a scan reports kNeedMore;
// HCSVUploadReader has its data whole in memory and checks the column counts before it hands out
// the first row. A scan that needs more bytes keeps no state and starts the record again from its
// beginning. In HCSVReader a record stays current until ReleaseRecord, so a walk has to alternate
// ReadRecord with that call.
enum class State { kStart, kPlain, kQuoted, kAfterQuote };

// Adds data[begin, end) as a field: doubled quotes of a quoted field become one, and with
// decodeLineBreaks every "&#010;" becomes LF.
void AddField(HStringList& fields, const char* data, size_t begin, size_t end, bool quoted, bool decodeLineBreaks) {
    const char* text = data + begin;
    size_t length = end - begin;
    bool plain = (!quoted || std::memchr(text, '"', length) == nullptr) &&
                 (!decodeLineBreaks || std::memchr(text, '&', length) == nullptr);
    if (plain) {
        fields.AddTail(text, static_cast<int32_t>(length));
        return;
    }
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // A pair is consumed as a whole, so four quotes in a row give two, not three.
        if (quoted && text[i] == '"' && i + 1 < length && text[i + 1] == '"') {
            out += '"';
            ++i;
        } else if (decodeLineBreaks && text[i] == '&' && length - i >= 6 && std::memcmp(text + i, "&#010;", 6) == 0) {
            out += '\n';
            i += 5;
        } else {
            out += text[i];
        }
    }
    fields.AddTail(out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace

CsvScan ScanCsvRecord(const char* data, size_t size, size_t position, bool atEnd, bool decodeLineBreaks,
                      HStringList& fields, size_t maxFields) {
    fields.RemoveAll();
    if (position >= size) return {atEnd ? CsvScan::Result::kEnd : CsvScan::Result::kNeedMore, position};
    State state = State::kStart;
    size_t start = position;
    size_t count = 0;
    auto add = [&](size_t begin, size_t end, bool quoted) {
        if (++count <= maxFields) AddField(fields, data, begin, end, quoted, decodeLineBreaks);
    };
    for (size_t i = position;;) {
        if (i == size) {
            // Returns position, not i: the caller scans the whole record again, and the fields
            // gathered so far are emptied then.
            if (!atEnd) return {CsvScan::Result::kNeedMore, position};
            // The last record needs no line end; a field still open ends with the data.
            if (state == State::kPlain || state == State::kQuoted) add(start, i, state == State::kQuoted);
            return {CsvScan::Result::kRecord, size, count};
        }
        char c = data[i];
        bool lineEnd = c == '\r' || c == '\n';
        switch (state) {
        case State::kStart:
            // An empty field: in a,,b the second ',' comes here, and so does a line end right
            // after a ','. The state stays kStart for the next field.
            if (c == ',' || lineEnd) {
                add(i, i, false);
            } else if (c == '"') {
                state = State::kQuoted;
                start = i + 1;
            } else {
                state = State::kPlain;
                start = i;
            }
            break;
        case State::kPlain:
            if (c == ',' || lineEnd) {
                add(start, i, false);
                state = State::kStart;
            }
            break;
        case State::kQuoted:
            lineEnd = false;  // a quoted field holds CR and LF
            if (c == '"') {
                // Only the next byte tells whether this quote closes the field or is the first of
                // a pair, so the decision waits for it.
                if (i + 1 == size && !atEnd) return {CsvScan::Result::kNeedMore, position};
                if (i + 1 < size && data[i + 1] == '"') {
                    ++i;  // a doubled quote, reduced when the field is added
                } else {
                    add(start, i, true);
                    state = State::kAfterQuote;
                }
            }
            break;
        case State::kAfterQuote:
            // The field was already added at its closing quote, so this ',' only opens the next
            // one. A line end needs no case here, because the test below the switch ends the
            // record.
            if (c == ',') state = State::kStart;
            break;
        }
        ++i;
        if (lineEnd) {
            if (c == '\r') {
                // A CR as the last byte held may be half of a CR LF. Ending the record now would
                // leave the LF to be read as an empty record.
                if (i == size && !atEnd) return {CsvScan::Result::kNeedMore, position};
                if (i < size && data[i] == '\n') ++i;
            }
            return {CsvScan::Result::kRecord, i, count};
        }
    }
}

// ---- HCSVReader

HCSVReader::HCSVReader(const char* path) {
    if (path != nullptr) Open(path);
}

HCSVReader::~HCSVReader() = default;

bool HCSVReader::Open(const char* path) {
    if (m_file.IsOpen() || path == nullptr) return false;
    HFileException status;
    if (!m_file.Open(path, OpenRead | OpenBinary, &status)) return false;
    m_length = m_file.GetLength();
    m_position = 0;
    m_held = false;
    m_buffer.clear();
    m_start = 0;
    m_fileEnd = false;
    return true;
}

void HCSVReader::Close() {
    if (m_file.IsOpen()) m_file.Close();
    m_length = m_position = 0;
    m_held = false;
    m_buffer.clear();
    m_start = 0;
    m_fileEnd = false;
}

bool HCSVReader::Fill() {
    if (m_fileEnd) return false;
    // Drops the records already consumed, so the unfinished one begins at 0; m_start has to be
    // reset together with this.
    m_buffer.erase(0, m_start);
    m_start = 0;
    // As much again as is held: a record longer than the buffer costs no more than twice its bytes.
    size_t chunk = m_buffer.size() > kChunk ? m_buffer.size() : kChunk;
    size_t held = m_buffer.size();
    m_buffer.resize(held + chunk);
    uint32_t got = 0;
    try {
        got = m_file.Read(m_buffer.data() + held, static_cast<uint32_t>(chunk));
    } catch (const HFileException&) {
        got = 0;  // a read error ends the file
    }
    m_buffer.resize(held + got);
    // Reading nothing makes the next scan run with atEnd, which closes the last record instead of
    // asking for more.
    if (got == 0) m_fileEnd = true;
    return got != 0;
}

bool HCSVReader::ReadRecord() {
    if (!m_file.IsOpen()) return false;
    if (m_held) return true;
    for (;;) {
        CsvScan scan = ScanCsvRecord(m_buffer.data(), m_buffer.size(), m_start, m_fileEnd, true, *this, m_fieldLimit);
        if (scan.result == CsvScan::Result::kNeedMore) {
            // The result is not needed: at the end of the file m_fileEnd is set, and a scan with
            // atEnd never returns kNeedMore, so the loop cannot run on.
            Fill();
            continue;
        }
        if (scan.result == CsvScan::Result::kEnd) return false;
        // m_start has not moved yet, so another call meets the same record and throws again.
        if (scan.fieldCount > m_fieldLimit) {
            RemoveAll();
            throw HServerException(HErrorCode::kCsvTooManyColumns);
        }
        m_position += static_cast<int64_t>(scan.next - m_start);
        m_start = scan.next;
        m_held = true;
        return true;
    }
}

// ---- HCSVUploadReader

HCSVUploadReader::HCSVUploadReader(const HFileItem& item, HRequest* request) {
    const char* name = item.m_value.AsString();
    int32_t dot = StrFindLastChar(name, '.');
    if (dot < 0 || ::strcasecmp(name + dot + 1, "csv") != 0) throw HServerException(HErrorCode::kUploadNotCsv);
    m_readable = item.ReadContents(m_data);
    CsvRefusal refusal;
    // ReadRow scans without a field limit; this check over the whole data is what bounds its rows.
    if (m_readable && !CheckCsvColumns(m_data, refusal)) {
        if (request != nullptr) request->SetCsvRefusal(refusal);
        throw HServerException(refusal.code);
    }
}

int32_t HCSVUploadReader::ReadRow() {
    if (!m_readable) return 0;
    // The data are complete, so atEnd is true and kNeedMore cannot come back.
    CsvScan scan = ScanCsvRecord(m_data.data(), m_data.size(), m_position, true, false, m_fields);
    if (scan.result != CsvScan::Result::kRecord) return 0;
    m_position = scan.next;
    return 1;
}
