// A tool of the browser tests: every file store of a program directory (the "*.odb" stores and
// the libraries' "*.qel" files) checked by the store's own means, read-only.
//
//     store_check PROGRAM_DIR
//
// For each store: its mirror, when it has one, is complete and holds the store's bytes (the two
// status bytes of the crash protocol aside) unless the store marks it stale; every identifier of
// the index loads as an object; every B-tree node holds at most a hundred entries, read from the
// record's own bytes (a node's payload begins with its entry count); a strict dense copy into a
// scratch file succeeds. Prints one line per store ("ok PATH: N objects" or "bad PATH: what
// failed") and exits 1 when any is bad, 2 when there is no store at all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/wiring.h"
#include "tktools/byte_order.h"
#include "objstore/heap_file.h"
#include "objstore/odb_database.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mirror's verdict; empty when it is in step.
std::string MirrorProblem(const fs::path& store) {
    HString name;
    HOdbDatabase::MirrorFileName(store.c_str(), name);
    const fs::path mirror = name.GetText();
    if (!fs::exists(mirror)) return "";
    switch (HOdbDatabase::CheckMirror(store.c_str())) {
    case HMirrorState::kComplete: break;
    case HMirrorState::kBusy: return "mirror held by another process";
    case HMirrorState::kUnusable: return "mirror incomplete";
    }
    std::string a = Bytes(store), b = Bytes(mirror);
    // A store that marks its mirror stale has it rebuilt at its next write open.
    if (a.size() >= 4 && a[kStatusMirrorStale] != 0) return "";
    if (a.size() != b.size()) return "mirror of " + std::to_string(b.size()) + " bytes, store of " + std::to_string(a.size());
    if (a.size() < 4) return "store shorter than its header";
    for (size_t i : {size_t(kStatusCommitRunning), size_t(kStatusMirrorStale)}) a[i] = b[i] = 0;
    if (a != b) return "mirror bytes differ from the store's";
    return "";
}

// The class tags of the B-tree nodes, and the most entries a node of the stored layout holds.
constexpr const char* kNodeTags[] = {"DBIndexNode", "DBIndexRelationNode", "DWordNode", "StringNode",
                                     "TimeStampNode", "DateNode", "LargeRecordNode"};
constexpr uint32_t kNodeEntries = 100;

// The record of id as stored: block size, identifier, tag length, tag, payload. Empty when its
// block does not hold a whole header.
std::vector<unsigned char> RecordBytes(HOdbDatabase& db, uint32_t id) {
    std::vector<unsigned char> block;
    const int32_t position = db.GetIndex().Find(id);
    const int32_t room = position > 0 ? db.GetHeap().ReadBlockData(position, block) : 0;
    if (room < 12) return {};
    block.resize(static_cast<size_t>(room));
    return block;
}

// The verdict on a B-tree node's record; empty when it is no node or within the layout.
std::string NodeProblem(HOdbDatabase& db, uint32_t id) {
    const std::vector<unsigned char> record = RecordBytes(db, id);
    if (record.empty()) return "";
    const uint32_t tagLength = GetLE32(record.data() + 8);
    if (tagLength > record.size() - 12) return "";
    const std::string tag(record.begin() + 12, record.begin() + 12 + tagLength);
    if (std::find(std::begin(kNodeTags), std::end(kNodeTags), tag) == std::end(kNodeTags)) return "";
    if (record.size() < 12 + tagLength + 4) return tag + " " + std::to_string(id) + " shorter than its count";
    const uint32_t entries = GetLE32(record.data() + 12 + tagLength);
    if (entries <= kNodeEntries) return "";
    return tag + " " + std::to_string(id) + " holds " + std::to_string(entries) + " entries";
}

// "ok PATH: N objects" or "bad PATH: why".
std::string Check(const fs::path& store, const fs::path& scratch) {
    std::string problem = MirrorProblem(store);
    if (!problem.empty()) return "bad " + store.string() + ": " + problem;
    HOdbDatabase db(0x10000, 4096);
    HFileException status;
    if (!db.Open(store.c_str(), kStoreReadOnly, &status))
        return "bad " + store.string() + ": does not open (cause " + std::to_string(status.GetCause()) + ")";
    size_t objects = 0;
    try {
        const uint32_t last = db.GetLastID();
        for (uint64_t i = 1; i <= last && problem.empty(); ++i) {
            const uint32_t id = static_cast<uint32_t>(i);
            if (!db.ObjectExists(id)) continue;
            int32_t loaded = 0;
            if (db.LoadObject(id, &loaded) == nullptr) problem = "object " + std::to_string(id) + " does not load";
            if (problem.empty()) problem = NodeProblem(db, id);
            ++objects;
        }
        // The copy reads every record block again, checking each block's size against the heap.
        const fs::path copy = scratch / (store.filename().string() + ".check");
        fs::remove(copy);
        if (problem.empty() && db.CopyCompacted(copy.c_str(), 0) != 1) problem = "the dense copy failed";
        fs::remove(copy);
    } catch (const HException& error) {
        problem = std::string("raised an error at ") + (error.GetSourceFile() ? error.GetSourceFile() : "?") + ":" +
                  std::to_string(error.GetLine());
    }
    db.Close(nullptr);
    if (!problem.empty()) return "bad " + store.string() + ": " + problem;
    return "ok " + store.string() + ": " + std::to_string(objects) + " objects";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_check PROGRAM_DIR\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    // The application's classes registered, so that its stored objects load.
    HProcess process;
    process.server.SetProgramDirectory(root.string() + "/");
    std::vector<fs::path> stores;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".odb" || ext == ".qel")) stores.push_back(entry.path());
    }
    std::sort(stores.begin(), stores.end());
    const fs::path scratch = fs::temp_directory_path() / ("store_check." + std::to_string(::getpid()));
    fs::create_directories(scratch);
    int bad = 0;
    for (const fs::path& store : stores) {
        const std::string line = Check(store, scratch);
        std::printf("%s\n", line.c_str());
        if (line.rfind("ok ", 0) != 0) ++bad;
    }
    fs::remove_all(scratch);
    if (stores.empty()) {
        std::printf("no store below %s\n", root.c_str());
        return 2;
    }
    return bad ? 1 : 0;
}
