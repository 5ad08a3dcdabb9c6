// The file I/O layer's power-loss double (what it keeps and drops), and the atomic rewrite under
// a power cut at each of its steps.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/replace_file.h"
#include "tests/support/power_loss_io.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileIO;

std::vector<std::string> Names(const TempFolder& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteThroughLayer(int fd, const std::string& bytes) {
    ASSERT_EQ(FileIO().Write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Each case changes the watched folder through the layer, then the power goes; what is left.
TEST(PowerLossDouble, KeepsWhatWasSyncedAndDropsEverythingElse) {
    struct Case {
        const char* what;
        std::function<void(const TempFolder&)> change;
        std::vector<std::string> names;
        std::string old;  // the bytes of "old" after the cut
        std::string made;  // the bytes of "new" after the cut, when it is there
    } cases[] = {
        {"unsynced write", [](const TempFolder& dir) {
             int fd = FileIO().Open((dir / "old").c_str(), O_WRONLY, 0);
             WriteThroughLayer(fd, "XY");
             FileIO().Close(fd);
         }, {"old"}, "old bytes", ""},
        {"synced write", [](const TempFolder& dir) {
             int fd = FileIO().Open((dir / "old").c_str(), O_WRONLY, 0);
             WriteThroughLayer(fd, "XY");
             FileIO().Sync(fd);
             WriteThroughLayer(fd, "Z");  // after the sync: dropped
             FileIO().Close(fd);
         }, {"old"}, "XYd bytes", ""},
        // Positioned writes and data syncs reach a double as the seeks, writes and syncs it watches.
        {"positioned write, data synced", [](const TempFolder& dir) {
             int fd = FileIO().Open((dir / "old").c_str(), O_WRONLY, 0);
             ASSERT_EQ(FileIO().WriteAt(fd, "BY", 2, 4), 2);
             FileIO().DataSync(fd);
             ASSERT_EQ(FileIO().WriteAt(fd, "Q", 1, 0), 1);  // after the sync: dropped
             FileIO().Close(fd);
         }, {"old"}, "old BYtes", ""},
        {"new file, folder not synced", [](const TempFolder& dir) {
             int fd = FileIO().Open((dir / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             WriteThroughLayer(fd, "made");
             FileIO().Sync(fd);
             FileIO().Close(fd);
         }, {"old"}, "old bytes", ""},
        {"new file, folder synced, bytes not", [](const TempFolder& dir) {
             int fd = FileIO().Open((dir / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             WriteThroughLayer(fd, "made");
             FileIO().Close(fd);
             platform::SyncFolder(dir.path().string());
         }, {"new", "old"}, "old bytes", ""},
        {"rename, folder not synced", [](const TempFolder& dir) {
             FileIO().Rename((dir / "old").c_str(), (dir / "new").c_str(), false);
         }, {"old"}, "old bytes", ""},
        {"rename, folder synced", [](const TempFolder& dir) {
             FileIO().Rename((dir / "old").c_str(), (dir / "new").c_str(), false);
             platform::SyncFolder(dir.path().string());
         }, {"new"}, "", "old bytes"},
        {"unlink, folder not synced", [](const TempFolder& dir) { FileIO().Unlink((dir / "old").c_str()); },
         {"old"}, "old bytes", ""},
        {"link, folder synced", [](const TempFolder& dir) {
             FileIO().Link((dir / "old").c_str(), (dir / "new").c_str());
             platform::SyncFolder(dir.path().string());
         }, {"new", "old"}, "old bytes", "old bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        WriteFileBytes(dir / "old", "old bytes");
        {
            HPowerLossScope power({dir.path().string()});
            c.change(dir);
            power.io().PowerCut();
            // Nothing reaches the disk once the power is off.
            EXPECT_EQ(FileIO().Unlink((dir / "old").c_str()), -1);
        }
        EXPECT_EQ(Names(dir), c.names);
        if (!c.old.empty()) {
            EXPECT_EQ(ReadFileBytes(dir / "old"), c.old);
        }
        if (std::filesystem::exists(dir / "new")) {
            EXPECT_EQ(ReadFileBytes(dir / "new"), c.made);
        }
    }
}

// The atomic rewrite leaves the old content or the new one, whichever step the power cut comes
// before; once it returned, the new content stays.
// The system's positioned write: one call at the offset, the descriptor's position untouched.
TEST(FileIO, PositionedWriteLeavesThePositionAlone) {
    TempFolder dir;
    int fd = FileIO().Open((dir / "f").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    WriteThroughLayer(fd, "abcdef");
    ASSERT_EQ(FileIO().Seek(fd, 2, SEEK_SET), 2);
    ASSERT_EQ(FileIO().WriteAt(fd, "XY", 2, 4), 2);
    EXPECT_EQ(FileIO().Seek(fd, 0, SEEK_CUR), 2);
    EXPECT_EQ(FileIO().DataSync(fd), 0);
    FileIO().Close(fd);
    EXPECT_EQ(ReadFileBytes(dir / "f"), "abcdXY");
}

TEST(HReplacingFile, PowerCutAtAnyStepLeavesTheOldOrTheNewContent) {
    TempFolder dir;
    std::string target = dir / "settings";
    std::string old(10000, 'o'), fresh = "new content";
    WriteFileBytes(target, old);
    auto rewrite = [&] { return platform::ReplaceFileContent(target, fresh, 0644) == 0; };
    int steps = RunUntilPowerCut({dir.path().string()}, -1, rewrite);
    ASSERT_GT(steps, 2);
    int sawOld = 0, sawNew = 0;
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE("cut before step " + std::to_string(k));
        WriteFileBytes(target, old);
        ASSERT_EQ(RunUntilPowerCut({dir.path().string()}, k, rewrite), k < steps ? -1 : steps);
        std::string now = ReadFileBytes(target);
        EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
        sawOld += now == old;
        sawNew += now == fresh;
        EXPECT_EQ(Names(dir), std::vector<std::string>{"settings"});
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

}  // namespace
