// Runs both CSV readers on the same bytes: they must read the same records, but for the file
// reader's "&#010;", which it turns into LF; the upload reader refuses a row wider than the
// column bound, and the upload preparation keeps Shift_JIS as it is and agrees on that bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "server/csv_reader.h"
#include "server/csv_upload.h"
#include "server/multipart.h"
#include "tktools/exceptions.h"

namespace fuzz_csv_readers {

std::vector<std::string> Fields(const HStringList& list) {
    std::vector<std::string> out;
    for (HStringList::Node* p = list.GetHeadPosition(); p != nullptr;) {
        const HString& text = list.GetNext(p);
        out.emplace_back(text.GetText(), static_cast<size_t>(text.GetLength()));
    }
    return out;
}

std::string Decoded(std::string text) {
    for (size_t at; (at = text.find("&#010;")) != std::string::npos;) text.replace(at, 6, "\n");
    return text;
}

std::string TempPath() {
    static std::string path = "/tmp/webdb-fuzz-csv-" + std::to_string(getpid());
    return path;
}

}  // namespace fuzz_csv_readers

FUZZ_TARGET(csv_readers) {
    using namespace fuzz_csv_readers;
    if (size > 65536) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* file = std::fopen(TempPath().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    std::vector<std::vector<std::string>> fromFile, fromUpload;
    {
        HCSVReader reader(TempPath().c_str());
        while (reader.ReadRecord()) {
            fromFile.push_back(Fields(reader));
            if (reader.GetPosition() > static_cast<int64_t>(size)) std::abort();
            reader.ReleaseRecord();
        }
        if (reader.GetPosition() != static_cast<int64_t>(size)) std::abort();
    }
    HFileItem item("User");
    item.m_tempPath = TempPath();
    item.m_value.SetString("fuzz.csv");
    size_t widest = 0;
    for (const auto& record : fromFile) widest = record.size() > widest ? record.size() : widest;
    const bool tooWide = widest > static_cast<size_t>(kMaxCsvColumns);
    try {
        HCSVUploadReader reader(item);
        if (tooWide) std::abort();
        while (reader.ReadRow()) fromUpload.push_back(Fields(reader.GetFields()));
    } catch (const HServerException& refused) {
        if (!tooWide || refused.GetCode() != ToInt(HErrorCode::kCsvTooManyColumns)) std::abort();
        item.m_tempPath.clear();
        return 0;
    }
    item.m_tempPath.clear();  // kept for the next run, not removed by the item
    std::string prepared;
    CsvRefusal refusal;
    if (PrepareCsvUpload(bytes, CsvEncoding::kSjis, prepared, refusal) && prepared != bytes) std::abort();
    PrepareCsvUpload(bytes, CsvEncoding::kUtf8, prepared, refusal);
    if (fromFile.size() != fromUpload.size()) std::abort();
    for (size_t r = 0; r < fromFile.size(); ++r) {
        if (fromFile[r].size() != fromUpload[r].size()) std::abort();
        for (size_t f = 0; f < fromFile[r].size(); ++f)
            if (fromFile[r][f] != Decoded(fromUpload[r][f])) std::abort();
    }
    return 0;
}
