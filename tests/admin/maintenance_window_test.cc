// The maintenance window's file and its hours: what is in force when, what a file of any shape
// reads as, and that a crash while saving leaves the old or the new file.
#include "admin/maintenance_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/replace_file.h"
#include "tktools/exceptions.h"

namespace {

// Takes any numbers unchecked, so that tests can build invalid windows such as 25:00 or -1. The
// key defaults to a non-empty one because a window without a key is never in force.
HMaintenanceWindow Window(int sh, int sm, int eh, int em, std::string key = "k") {
    HMaintenanceWindow w;
    w.start = HTime{static_cast<int8_t>(sh), static_cast<int8_t>(sm), 0, 0};
    w.end = HTime{static_cast<int8_t>(eh), static_cast<int8_t>(em), 0, 0};
    w.key = std::move(key);
    return w;
}

// Carries 59 and 99 below the minute, so 10:30 counts as inside a window that ends at 10:30 only
// when the comparison stops at the minute.
HTime At(int h, int m) { return HTime{static_cast<int8_t>(h), static_cast<int8_t>(m), 59, 99}; }

// An end before the start means a window across midnight: 22:00 to 02:00 holds at 23:15 and 01:59
// but not at noon. An end of 24:00 covers 23:59 and does not reach 00:00.
TEST(MaintenanceWindow, InForceByTheMinute) {
    struct Case {
        const char* why;
        HMaintenanceWindow window;
        HTime now;
        bool inForce;
    } cases[] = {
        {"at the start", Window(10, 0, 10, 30), At(10, 0), true},
        {"the end's whole minute", Window(10, 0, 10, 30), At(10, 30), true},
        {"a minute after", Window(10, 0, 10, 30), At(10, 31), false},
        {"before", Window(10, 0, 10, 30), At(9, 59), false},
        {"until midnight", Window(23, 0, 24, 0), At(23, 59), true},
        {"not past midnight", Window(23, 0, 24, 0), At(0, 0), false},
        {"no key", Window(10, 0, 10, 30, ""), At(10, 10), false},
        {"across midnight, late", Window(22, 0, 2, 0), At(23, 15), true},
        {"across midnight, early", Window(22, 0, 2, 0), At(1, 59), true},
        {"across midnight, noon", Window(22, 0, 2, 0), At(12, 0), false},
        {"invalid start", Window(25, 0, 26, 0), At(25, 30), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInMaintenanceWindow(c.window, c.now), c.inForce) << c.why;
}

// The lines are title, key, hours and message. A missing hours line gives -1 throughout, but a tag
// missing from an existing line gives 0, and "sh=2" at the end of the text reads as 20. Letters
// give -1 for that number alone. The NUL case passes its length because the literal would
// otherwise end at the first NUL; there NUL cuts only its own line.
TEST(MaintenanceWindow, FileReadAsFarAsItGoes) {
    struct Case {
        const char* why;
        std::string bytes;
        int sh, sm, eh, em;
        const char* key;
        const char* message;
    } cases[] = {
        {"as written", "Maintenance : File\r\nabc\r\nsh=22sm=30eh=23em=45\r\nback soon\r\n", 22, 30, 23, 45, "abc", "back soon"},
        {"LF only", "Maintenance : File\nabc\nsh=01sm=02eh=03em=04\nm\n", 1, 2, 3, 4, "abc", "m"},
        {"tags in any order", "t\nk\nem=45eh=23sm=30sh=22\n", 22, 30, 23, 45, "k", ""},
        {"a digit past the line", "t\nk\nsh=2", 20, 0, 0, 0, "k", ""},
        {"missing lines", "Maintenance : File\r\n", -1, -1, -1, -1, "", ""},
        {"empty key line", "t\r\n\r\nsh=01sm=00eh=02em=00\r\n", 1, 0, 2, 0, "", ""},
        {"NUL ends the text", std::string("t\nk\0ey\nsh=01sm=00eh=02em=00\nmsg\0rest\n", 36), 1, 0, 2, 0, "k", "msg"},
        {"letters for digits", "t\nk\nsh=zzsm=00eh=02em=00\n", -1, 0, 2, 0, "k", ""},
        {"nothing", "", -1, -1, -1, -1, "", ""},
    };
    for (const Case& c : cases) {
        HMaintenanceWindow w = ParseMaintenanceFile(c.bytes);
        EXPECT_EQ(w.start.hour, c.sh) << c.why;
        EXPECT_EQ(w.start.minute, c.sm) << c.why;
        EXPECT_EQ(w.end.hour, c.eh) << c.why;
        EXPECT_EQ(w.end.minute, c.em) << c.why;
        EXPECT_EQ(w.key, c.key) << c.why;
        EXPECT_EQ(w.message, c.message) << c.why;
    }
    // A megabyte line costs its reading, nothing more.
    HMaintenanceWindow big = ParseMaintenanceFile("t\n" + std::string(1 << 20, 'k') + "\nsh=01sm=00eh=02em=00\n");
    EXPECT_EQ(big.key.size(), 1u << 20);
    EXPECT_EQ(big.end.hour, 2);
}

// Each CR and each LF in the message becomes one space, so CR LF leaves two. Without that, a
// message could add lines to the file, whose parts are told apart by line.
TEST(MaintenanceWindow, SavedTextIsFourLinesWhateverTheMessage) {
    HMaintenanceWindow w = Window(9, 5, 17, 0, "key");
    w.message = "a\r\nb\nc\rd";
    const std::string text = FormatMaintenanceFile(w);
    EXPECT_EQ(text, "Maintenance : File\r\nkey\r\nsh=09sm=05eh=17em=00\r\na  b c d\r\n");
    HMaintenanceWindow back = ParseMaintenanceFile(text);
    EXPECT_EQ(back.key, "key");
    EXPECT_EQ(back.message, "a  b c d");
    EXPECT_EQ(back.start.Compare(w.start), 0);
    EXPECT_EQ(back.end.Compare(w.end), 0);
}

// 10414 stands for an end that is not after the start, 10405 for an invalid start and 10404 for an
// invalid end. 24:01 to 24:30 is wrong at both ends and gives 10405, so the start is judged first.
// 24:00 is the latest valid time.
TEST(MaintenanceWindow, RefusedWindowsWriteNothing) {
    const std::string folder = ::testing::TempDir() + "maint_refused_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/maint";
    HDBMaintenance window(path);
    struct Case {
        HMaintenanceWindow w;
        int code;
    } cases[] = {
        {Window(9, 0, 9, 0), 10414},   {Window(10, 0, 9, 0), 10414}, {Window(24, 1, 24, 30), 10405},
        {Window(-1, -1, 9, 0), 10405}, {Window(9, 0, 24, 1), 10404}, {Window(9, 60, 10, 0), 10405},
    };
    for (const Case& c : cases) {
        // Stays 0 when Save throws nothing, which matches none of the expected codes.
        int code = 0;
        try {
            window.Save(c.w);
        } catch (const HServerException& e) {
            code = e.GetCode();
        }
        EXPECT_EQ(code, c.code);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(folder);
}

// A SIGKILL at any moment of a save leaves the old file or the new one, never a cut one.
TEST(MaintenanceWindow, KilledWhileSavingLeavesOldOrNew) {
    const std::string folder = ::testing::TempDir() + "maint_kill_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/maint";
    HMaintenanceWindow older = Window(1, 0, 2, 0, "old");
    HMaintenanceWindow newer = Window(3, 0, 4, 0, "new");
    // The long message stretches each write, which gives the kill a better chance to land in the
    // middle of one.
    newer.message = std::string(200000, 'm');
    const std::string oldText = FormatMaintenanceFile(older), newText = FormatMaintenanceFile(newer);
    for (int delay = 0; delay < 400; delay += 20) {
        // Puts the old text back each round, since the previous child may have left the new one.
        ASSERT_EQ(platform::ReplaceFileContent(path, oldText, 0644), 0);
        pid_t child = ::fork();
        if (child == 0) {
            // The child saves until it is killed and so never returns into the test framework.
            for (;;) platform::ReplaceFileContent(path, newText, 0644);
        }
        ::usleep(delay);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Read only after waitpid, when no writer is left, so a cut file could not be a save still
        // under way.
        std::ifstream in(path, std::ios::binary);
        std::string now((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(now == oldText || now == newText) << "delay " << delay << ": " << now.size() << " bytes";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
