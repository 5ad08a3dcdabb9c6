/*
 * Builds multipart/form-data bodies byte by byte, runs each through a whole request and compares
 * the arguments, file items and temporary files that come out. Post replaces the fixture's server,
 * points its uploads at a private folder and runs the request; the results are then read from
 * m_server, so item pointers from one Post must not be used after the next. The cases go from
 * well-formed bodies to cut, silent and wrongly declared ones, and then to who owns a temporary
 * file when it is moved or the process is stopped.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/signals.h"
#include "tests/server/request_fixture.h"
#include "tests/support/power_loss_io.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<StoredArg>;
// A delimiter line in the body is this value with two more hyphens in front, "------xYz09". The
// mixed case lets a test send the same letters in another case as plain content.
const std::string kBoundary = "----xYz09";

// The data goes in unescaped, so it may hold any bytes. The line end after it belongs to the next
// boundary and must not show up in the stored file.
std::string FilePart(const std::string& field, const std::string& fileName, const std::string& type,
                     const std::string& data) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
           fileName + "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n";
}

// Without a filename the part is a plain field and becomes an argument, not a file item.
std::string TextPart(const std::string& field, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
}

// The two hyphens at the end mark the last boundary; tests leave this out to send a body that
// never finishes.
std::string Closing() { return "--" + kBoundary + "--\r\n"; }

// Binary mode keeps CR, LF and NUL bytes as they are. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a multipart POST with its upload folder in a private temporary directory.
class MultipartTest : public ::testing::Test {
protected:
    // The process id keeps parallel test processes apart, and a folder left by an earlier process
    // with the same id is cleared first. The folder is not created here: the upload code has to
    // make the whole path itself.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("up" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        m_tempFolder = (m_dir / "tva" / "tmp").string();
    }
    void TearDown() override {
        // The server goes first, so its items can still delete their temporary files before the
        // folder is removed.
        m_server.reset();
        fs::remove_all(m_dir);
    }
    // A fresh server (and request) whose uploads go to the test's folder.
    HServer& NewServer() {
        // This destroys the previous server with its items, and the folder must be set before the
        // request runs because uploads are written during the run.
        m_server = std::make_unique<HServer>();
        Uploads().SetTempFolder(m_tempFolder);
        return *m_server;
    }
    RequestRun Post(const std::string& body, const char* length = nullptr,
                    const std::string& type = "multipart/form-data; boundary=" + kBoundary) {
        // A null length declares the body's true size; tests pass a text of their own to declare a
        // wrong one. The strings must outlive env, which holds their pointers while the request
        // runs.
        std::string len = length ? length : std::to_string(body.size());
        ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", type.c_str()},
                          {"CONTENT_LENGTH", len.c_str()}});
        return RunRequest(NewServer(), body);
    }
    HMultiPart& Uploads() { return m_server->GetRequest().GetUploads(); }
    HCGIArgs& Arguments() { return m_server->GetRequest().GetArgs(); }
    size_t TempFileCount() const {
        fs::path tmp = m_dir / "tva" / "tmp";
        // Before the first upload the folder does not exist, which counts as no files; iterating
        // over it would throw.
        if (!fs::exists(tmp)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()));
    }
    fs::path m_dir;
    std::string m_tempFolder;
    std::unique_ptr<HServer> m_server;
};

TEST_F(MultipartTest, FilesAndFields) {
    std::string big(10000, 'q');  // lines longer than 4096 bytes stay whole
    // The newline splits the data into runs of 5000 and 4999 bytes, both longer than 4096.
    big[5000] = '\n';
    std::string body = "preamble\r\n" + TextPart("title", "line one\r\nline two") +
                       FilePart("0", "C:\\Documents and Settings\\my report.txt", "text/plain", "a\r\nb") +
                       FilePart("1", "/home/u/x y z.bin", "application/octet-stream", std::string("\0\r\n\r", 4) + big) +
                       TextPart("n", "42") + TextPart("empty", "") + Closing();
    RequestRun run = Post(body);
    EXPECT_EQ(run.error, 0);
    EXPECT_FALSE(Uploads().UploadFailed());
    // The preamble leaves no trace. File names lose their path, whether it is written with
    // backslashes or slashes, and spaces become underscores. "42" arrives as a long, while an
    // empty field stays a string.
    EXPECT_EQ(ListArgs(*m_server), (Args{{"title", kString, "line one\r\nline two"},
                                {"0", kString, "my_report.txt"},
                                {"1", kString, "x_y_z.bin"},
                                {"n", kLong, "42"},
                                {"empty", kString, ""}}));
    HFileItem* first = Uploads().GetFileByIndex(0);
    HFileItem* second = Uploads().GetFileByIndex(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Uploads().GetFileByIndex(2), nullptr);
    EXPECT_EQ(ReadFile(first->m_tempPath), "a\r\nb");
    EXPECT_EQ(first->m_size, 4);
    EXPECT_EQ(first->m_dataLength, 4);
    EXPECT_EQ(first->m_mainType, "text");
    EXPECT_EQ(first->m_subType, "plain");
    EXPECT_EQ(ReadFile(second->m_tempPath), std::string("\0\r\n\r", 4) + big);
    EXPECT_STREQ(second->m_value.AsString(), "x_y_z.bin");
    // Unpredictable names: process id and a random number, never the same twice.
    EXPECT_EQ(fs::path(first->m_tempPath).filename().string().size(), 15u);
    EXPECT_NE(first->m_tempPath, second->m_tempPath);
    // Whatever nobody moved away is deleted with the items.
    EXPECT_EQ(TempFileCount(), 2u);
    Uploads().RemoveAll();
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(MultipartTest, EdgeCases) {
    struct {
        const char* name;
        std::string body;
        // In the "extension" row f_ext is missing from the expected list: it changes the file item
        // and is not passed on as an argument.
        Args args;
        // In the Shift_JIS row 0x5C is the second byte of a character, not a path separator. Only
        // the backslash after "dir" cuts the name; cutting at the later one would leave ".txt".
        std::vector<std::string> files;  // contents of the items' temporary files, in order
    } cases[] = {
        {"empty file", FilePart("f", "e.txt", "text/plain", "") + Closing(), {{"f", kString, "e.txt"}}, {""}},
        {"boundary in other case is content",
         FilePart("f", "c.txt", "text/plain", "--" + std::string("----XYZ09") + "\r\nrest") + Closing(),
         {{"f", kString, "c.txt"}},
         {"------XYZ09\r\nrest"}},
        {"extension from a .type field",
         FilePart("f", "noext", "application/octet-stream", "d") + TextPart("f_ext", "jpg.type/image/jpeg") + Closing(),
         {{"f", kString, "noext"}},
         {"d"}},
        {"filename before name", "--" + kBoundary +
             "\r\nContent-Disposition: form-data; filename=\"a.txt\"; name=\"up\"\r\n\r\nx\r\n" + Closing(),
         {{"up", kString, "a.txt"}},
         {"x"}},
        {"Shift_JIS name with a 0x5C trail byte",
         FilePart("f", "dir\\\x95\x5C.txt", "text/plain", "z") + Closing(),
         {{"f", kString, "\x95\x5C.txt"}},
         {"z"}},
        {"text parts only", TextPart("a", "1") + TextPart("a", "two words") + Closing(),
         {{"a", kLong, "1"}, {"a", kString, "two words"}}, {}},
        {"no boundary at all", "just text\r\n", {}, {}},
        // Bare LF line ends: only the line end before the boundary goes, never a byte of data.
        {"LF line ends keep the last byte",
         "--" + kBoundary + "\nContent-Disposition: form-data; name=\"t\"\n\nab\n--" + kBoundary +
             "\nContent-Disposition: form-data; name=\"f\"; filename=\"l.txt\"\n\nxy\n--" + kBoundary + "--\n",
         {{"t", kString, "ab"}, {"f", kString, "l.txt"}},
         {"xy"}},
    };
    for (const auto& c : cases) {
        RequestRun run = Post(c.body);
        EXPECT_EQ(run.error, 0) << c.name;
        EXPECT_FALSE(Uploads().UploadFailed()) << c.name;
        EXPECT_EQ(ListArgs(*m_server), c.args) << c.name;
        // The counts must agree before the loop below indexes both lists.
        ASSERT_EQ(Uploads().GetCount(), c.files.size()) << c.name;
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(ReadFile(Uploads().GetAt(i).m_tempPath), c.files[i]) << c.name;
    }
}

// The quotes are header syntax and not part of the boundary. If they were kept, no delimiter line
// would match and the argument "a" would be missing.
TEST_F(MultipartTest, QuotedBoundaryParameter) {
    RequestRun run = Post(TextPart("a", "1") + Closing(), nullptr,
                          "multipart/form-data; boundary=\"" + kBoundary + "\"");
    EXPECT_EQ(run.error, 0);
    EXPECT_FALSE(Uploads().UploadFailed());
    EXPECT_EQ(ListArgs(*m_server), (Args{{"a", kLong, "1"}}));
}

TEST_F(MultipartTest, TypeFieldExtendsTheFileName) {
    Post(FilePart("f", "noext", "application/octet-stream", "d") + TextPart("f_ext", "jpg.type/image/jpeg") +
         Closing());
    ASSERT_EQ(Uploads().GetCount(), 1u);
    // The field's value is split at its first slash: "jpg.type" is appended to "noext" after a
    // dot, and "image/jpeg" replaces the content type sent with the file.
    EXPECT_STREQ(Uploads().GetAt(0).m_value.AsString(), "noext.jpg.type");
    EXPECT_EQ(Uploads().GetAt(0).m_contentType, "image/jpeg");
}

TEST_F(MultipartTest, BodyCutShortMarksTheUploadFailed) {
    const std::string whole = TextPart("t", "kept") + FilePart("0", "a.txt", "text/plain", "first") +
                              FilePart("1", "b.txt", "text/plain", std::string(20000, 'b')) + Closing();
    // This is a position in the second file's header, so 3000 bytes further on lies well inside
    // its 20000 bytes of data.
    const size_t secondFile = whole.find("name=\"1\"");
    struct {
        const char* name;
        std::string body;
        std::string length;  // empty: the body's own length
        size_t items;
    } cases[] = {
        {"stream ends inside the second file", whole.substr(0, secondFile + 3000), "", 1},
        {"declared length ends inside it", whole, std::to_string(secondFile + 3000), 1},
        {"length larger than the body, body cut", whole.substr(0, secondFile + 3000), "99999999", 1},
        {"no closing boundary", whole.substr(0, whole.size() - Closing().size()), "", 1},
    };
    for (const auto& c : cases) {
        RequestRun run = Post(c.body, c.length.empty() ? nullptr : c.length.c_str());
        EXPECT_EQ(run.error, 0) << c.name;
        EXPECT_TRUE(Uploads().UploadFailed()) << c.name;
        // Only the finished first file stays. In the last row all the data has arrived, but
        // without a boundary after it the second file does not count as complete.
        EXPECT_EQ(Uploads().GetCount(), c.items) << c.name;
        EXPECT_EQ(TempFileCount(), c.items) << c.name;  // the cut file's temporary is gone
        ASSERT_NE(Arguments().FindValue("t"), nullptr) << c.name;
        EXPECT_STREQ(Arguments().FindValue("t")->AsString(), "kept");
    }
}

TEST_F(MultipartTest, LyingLengthsNeverReadPastTheBody) {
    const std::string body = TextPart("a", "1") + Closing();
    // 3 bytes end before the first boundary: no part at all; 20 end inside the first part.
    const char* lengths[] = {"-1", "0", "3", "20", "99999999999999999999"};
    // Paired with lengths by index. The last length does not fit in 64 bits, and like "-1" it must
    // end without an error or a failed upload.
    const bool failed[] = {false, false, false, true, false};
    for (int i = 0; i < 5; ++i) {
        RequestRun run = Post(body, lengths[i]);
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(Uploads().UploadFailed(), failed[i]) << lengths[i];
    }
}

TEST_F(MultipartTest, SilentClientMidFileFailsTheUpload) {
    const int saved = GetRequestInputTimeout();
    SetRequestInputTimeout(50);
    std::string body = TextPart("t", "kept") + FilePart("0", "a.txt", "text/plain", "partial");
    body.resize(body.size() - 2);  // still inside the file's data
    std::string type = "multipart/form-data; boundary=" + kBoundary;
    // The declared length is far above what is sent, so the server is still expecting data when
    // the input goes quiet. Post is not used because the request reads from a descriptor here.
    ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", type.c_str()}, {"CONTENT_LENGTH", "100000"}});
    SilentClientInput input(body);
    RequestRun run = RunRequest(NewServer(), input.fd());
    SetRequestInputTimeout(saved);
    EXPECT_EQ(run.error, 0);
    EXPECT_TRUE(Uploads().UploadFailed());
    EXPECT_EQ(Uploads().GetCount(), 0u);
    EXPECT_EQ(TempFileCount(), 0u);
    EXPECT_EQ(ListArgs(*m_server), (Args{{"t", kString, "kept"}}));
}

TEST_F(MultipartTest, MovedFileBelongsToItsNewPlace) {
    Post(FilePart("0", "a.txt", "text/plain", "data") + Closing());
    HFileItem* item = Uploads().GetFileByIndex(0);
    ASSERT_NE(item, nullptr);
    fs::path target = m_dir / "kept.txt";
    std::ofstream(target) << "old";
    EXPECT_TRUE(item->MoveTo(target.string()));
    // The first move took the temporary file away, so a second one has nothing to move and returns
    // false. RemoveAll must then leave the moved file alone.
    EXPECT_FALSE(item->MoveTo(target.string()));
    Uploads().RemoveAll();
    EXPECT_EQ(ReadFile(target.string()), "data");
}

// The hook is a plain function, so its settings live in globals. The count needs no reset: each
// case runs in a forked child that starts from the parent's untouched 0.
int g_createdCount = 0;
int g_stopAt = 0;
int g_stopSignal = SIGTERM;
void StopAfterCreated() {
    // With g_stopAt 2 the first file passes and the signal is raised right after the second, when
    // two temporaries exist.
    if (++g_createdCount == g_stopAt) ::raise(g_stopSignal);
}

// The web server's SIGTERM and the request's time limit may come at any instruction, also right
// after an upload's file was made, and the time limit also once a commit has begun (SIGTERM is
// ignored then): the process still removes every upload temporary on its way out.
TEST_F(MultipartTest, StoppedRightAfterAnUploadFileIsMadeLeavesNoFile) {
    struct {
        const char* name;
        int signal;
        bool commitBegun;
    } cases[] = {
        {"web server's stop", SIGTERM, false},
        {"time limit", platform::kTimeLimitSignal, false},
        {"time limit while SIGTERM is ignored", platform::kTimeLimitSignal, true},
    };
    for (const auto& c : cases) {
        for (int stopAt : {1, 2}) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (c.commitBegun) platform::IgnoreTerminationSignal();
                g_stopAt = stopAt;
                g_stopSignal = c.signal;
                SetAfterUploadCreatedHook(StopAfterCreated);
                // If the signal does not end the child inside Post, it leaves with status 0 and
                // the check for a signal fails. Using _exit keeps the child from running the
                // fixture's TearDown.
                Post(FilePart("0", "a.txt", "text/plain", "one") + FilePart("1", "b.txt", "text/plain", "two") + Closing());
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ", " << stopAt << ": " << status;
            // Parent and child use the same folder, since its name was built from the parent's
            // process id before the fork.
            EXPECT_EQ(TempFileCount(), 0u) << c.name << ", stopped after file " << stopAt;
        }
    }
}

// Moving an upload into place replaces the old file in one rename after the upload's bytes are
// synced: a power cut before any step leaves the old file or the upload, never nothing.
TEST_F(MultipartTest, APowerCutWhileMovingAnUploadLeavesTheOldFileOrTheUpload) {
    Post(FilePart("0", "a.txt", "text/plain", "data") + Closing());
    HFileItem* item = Uploads().GetFileByIndex(0);
    ASSERT_NE(item, nullptr);
    fs::path target = m_dir / "kept.txt";
    std::vector<std::string> folders = {m_dir.string(), m_tempFolder};
    auto move = [&] { return item->MoveTo(target.string()); };
    // Each round cuts the power one step later, until the move gets through all its steps. A
    // result of 0 or more means it finished, and then the target must hold the new data.
    for (int k = 0;; ++k) {
        fs::remove(target);  // a cut may leave it as a second name of the upload
        std::ofstream(target) << "old";
        int steps = RunUntilPowerCut(folders, k, move);
        ASSERT_NE(steps, -2) << k;
        std::string now = ReadFile(target.string());
        // A missing target reads as an empty string and fails here, as does a partly written one.
        EXPECT_TRUE(now == "old" || now == "data") << "cut before step " << k << ": " << now;
        if (steps >= 0) {
            EXPECT_EQ(now, "data");
            break;
        }
    }
}

TEST_F(MultipartTest, TemporaryFolderThatCannotBeMadeIsAFileError) {
    // Joining the strings without a separator puts this file beside m_dir, not in it, so TearDown
    // does not remove it and the test must do so itself.
    std::ofstream(m_dir.string() + "file") << "x";  // a file where a folder should be
    m_tempFolder = m_dir.string() + "file/tmp";
    RequestRun run = Post(FilePart("0", "a.txt", "text/plain", "data") + Closing());
    // A folder that cannot be made ends the request with an error, unlike a body cut short, which
    // only marks the upload as failed.
    EXPECT_EQ(run.error, 3);
    fs::remove(m_dir.string() + "file");
}

}  // namespace
