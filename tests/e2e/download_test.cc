// "Download" and "Export" through lighttpd, asked with curl: the bytes that arrive are the
// stored file's, the headers are exactly the system's, and a path part that could leave its
// folder gets no file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/wiring.h"
#include "model/fields.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/server/store_fixture.h"
#include "tktools/encoding.h"

namespace {

using e2e::LighttpdTest;
using e2e::ReadAll;

// The header lines of a response saved by curl -D, without the ones the web server adds on its
// own (date, server name, how the body is framed).
std::vector<std::string> AppHeaders(const std::string& saved) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < saved.size()) {
        size_t end = saved.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        std::string line = saved.substr(at, end - at);
        at = end + 2;
        for (const char* added :
             {"Date:", "Server:", "Content-Length:", "Transfer-Encoding:", "Connection:", "Accept-Ranges:"})
            if (line.rfind(added, 0) == 0) line.clear();
        // The session made for the guest has a new identifier every time.
        const std::string session = "Set-Cookie: DBSESSID=";
        if (line.rfind(session, 0) == 0) line = session + "<id>" + line.substr(line.find(';'));
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

class DownloadThroughServer : public LighttpdTest {
protected:
    void SetUp() override {
        LighttpdTest::SetUp();
        MakeTestStore((root / "tva/data/db.odb").string(), {"DB"});
        std::ofstream(pages.Pages() + "/Down37.html", std::ios::binary)
            << "'$r = $Command.Download $t $a $b $c $d\n";
        std::ofstream(pages.Pages() + "/Export37.html", std::ios::binary)
            << "'$r = $Command.Export $n $k $e\n";
        std::ofstream(pages.Pages() + "/Add37.html", std::ios::binary) << "'$n = $Command.Database.Add\n[$n]\n";
        auto made = Curl({Url("/db?page=Add37&rw=di&Name=Plans&Cols=1&Type1=File&Name1=Attachment")}).out;
        size_t at = made.find('[');
        ASSERT_NE(at, std::string::npos) << made;
        library = std::stoi(made.substr(at + 1));
        // A record whose attachment is a file of every byte value, line ends included.
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open(GetStoreFilePath(root.string() + "/", library).c_str(), kStoreReadWrite, &status), 1);
        HObject* inner = store.GetRootChild("Database");
        fid = static_cast<int32_t>(ListFields(inner).at(0)->GetID());
        CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue("report v1.pdf"));
        ASSERT_EQ(store.Commit(1), 1);
        store.Close(nullptr);
        std::mt19937 random(37);
        std::string bytes;
        for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
        bytes += "\r\n\n\r";
        attachment = root / "tva/file/DB" / std::to_string(library) / std::to_string(fid) / "1";
        std::filesystem::create_directories(attachment.parent_path());
        std::ofstream(attachment, std::ios::binary) << bytes;
    }
    // The response to a form posted with these fields (a query keeps its URL encoding, a form
    // is decoded): its headers and body in files of the test's folder.
    std::pair<std::vector<std::string>, std::filesystem::path> Fetch(const std::string& form) {
        auto headers = pages.Root() / "headers.txt";
        auto body = pages.Root() / "body.bin";
        Curl({"-D", headers.string(), "-o", body.string(), "--data", form, Url("/db")});
        return {AppHeaders(ReadAll(headers)), body};
    }
    static bool Same(const std::filesystem::path& a, const std::filesystem::path& b) {
        return e2e::Run("/usr/bin/cmp", {"-s", a.string(), b.string()}, {}).status == 0;
    }

    HProcess process;  // the application's stored classes, to write the record
    int32_t library = 0, fid = 0;
    std::filesystem::path attachment;
};

TEST_F(DownloadThroughServer, TheAttachmentArrivesWholeWithExactHeaders) {
    const std::string parts = "&a=DB&b=" + std::to_string(library) + "&c=" + std::to_string(fid) + "&d=1";
    auto [headers, body] = Fetch("page=Down37&ct=1&t=application/pdf" + parts);
    EXPECT_TRUE(Same(body, attachment));
    EXPECT_EQ(headers, (std::vector<std::string>{"HTTP/1.1 200 OK", "X-Torvik-Forward: 1", "X-TorvikLogin: 1",
                                                 "Set-Cookie: DBSESSID=<id>; HttpOnly; SameSite=Lax",
                                                 "Content-Disposition: attachment; filename=report v1.pdf; filename*=UTF-8''report%20v1.pdf",
                                                 "X-Content-Type-Options: nosniff", "X-Frame-Options: SAMEORIGIN", "Cache-Control: no-store",
                                                 "Content-Type: application/pdf"}));
    // A type that tries to start a header of its own stays on its line.
    auto [typed, typedBody] = Fetch("page=Down37&ct=1&t=text/html%0D%0ASet-Cookie:%20a=1" + parts);
    EXPECT_TRUE(Same(typedBody, attachment));
    EXPECT_EQ(typed.back(), "Content-Type: text/html  Set-Cookie: a=1");
}

// An attachment with a Japanese name: the record page links it under its name, lighttpd hands
// that link to db, and the answer names the file in Shift_JIS and in UTF-8.
TEST_F(DownloadThroughServer, AJapaneseNameComesBackAsTheFilesName) {
    const std::string sjisName = "\x8e\x91\x97\xbf v2.pdf";  // 資料 v2.pdf
    e2e::MakeAdminPassword(root, "kanri-pw");  // past the first-visit page
    {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open(GetStoreFilePath(root.string() + "/", library).c_str(), kStoreReadWrite, &status), 1);
        AsRecord(GetRecord(store.GetRootChild("Database"), 1))->SetValue(fid, TextValue(sjisName.c_str()));
        ASSERT_EQ(store.Commit(1), 1);
    }
    const std::string page = Curl({Url("/db?page=DBRecord&DID=" + std::to_string(library) + "&RID=1")}).out;
    const size_t download = page.find("page=DBDownload");
    ASSERT_NE(download, std::string::npos) << page;
    const size_t start = page.rfind("href=\"", download) + 6;
    std::string link = page.substr(start, page.find('"', download) - start);
    for (size_t at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1)) link.replace(at, 5, "&");
    // Resolved as a browser resolves it against the page's "/db".
    if (link.rfind('/', 0) != 0) link = "/" + link;
    ASSERT_EQ(link.rfind("/db/", 0), 0u) << "the link names the file after the program's path: " << link;
    // As a browser sends it: read from the Shift_JIS page, the path percent-encoded in UTF-8; and
    // as the page's own bytes, percent-encoded in Shift_JIS, which the server's route must pass
    // too although they are no UTF-8.
    auto percentEncoded = [](const std::string& text) {
        std::string sent;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80 && byte != ' ') {
                sent.push_back(c);
                continue;
            }
            static const char kHex[] = "0123456789ABCDEF";
            sent += {'%', kHex[byte >> 4], kHex[byte & 15]};
        }
        return sent;
    };
    for (const std::string& sent : {percentEncoded(SjisToUtf8Replacing(link)), percentEncoded(link)}) {
        const auto headers = pages.Root() / "headers.txt";
        const auto body = pages.Root() / "body.bin";
        Curl({"-D", headers.string(), "-o", body.string(), Url(sent)});
        EXPECT_TRUE(Same(body, attachment)) << sent;
        const auto lines = AppHeaders(ReadAll(headers));
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        EXPECT_NE(all.find("\nContent-Disposition: attachment; filename=" + sjisName +
                           "; filename*=UTF-8''%E8%B3%87%E6%96%99%20v2.pdf\n"),
                  std::string::npos)
            << sent << "\n" << all;
    }
}

TEST_F(DownloadThroughServer, HostilePartsGetNoFile) {
    std::ofstream(root / "tva/data/secret", std::ios::binary) << "secret";
    const std::string lib = std::to_string(library), field = std::to_string(fid);
    for (const std::string& parts : std::vector<std::string>{
             "&a=..&b=data&c=secret", "&a=DB&b=..%2F..%2Fdata&c=secret", "&a=DB&b=.&c=" + lib + "&d=" + field,
          "&a=DB&b=" + lib + "%2F" + field + "&c=1", "&a=DB&b=" + lib + "%5C" + field + "&c=1",
          "&a=DB&b=" + lib + "&c=" + field + "%0A&d=1", "&a=DB&b=" + lib + "&c=&d=1",
          // And what is not there: a record, a field, a library.
          "&a=DB&b=" + lib + "&c=" + field + "&d=9", "&a=DB&b=" + lib + "&c=99&d=1", "&a=DB&b=99&c=" + field + "&d=1"}) {
        auto [headers, body] = Fetch("page=Down37&ct=1&t=text/plain" + parts);
        std::string text = ReadAll(body);
        // db sends no file: the error page answers that it is not there.
        ASSERT_FALSE(headers.empty()) << parts;
        EXPECT_EQ(headers[0], "HTTP/1.1 404 Not Found") << parts << "\n" << text;
        EXPECT_NE(std::find(headers.begin(), headers.end(), "X-Torvik-Error: 504"), headers.end()) << parts;
        EXPECT_EQ(text.find("secret"), std::string::npos) << parts;
        EXPECT_FALSE(Same(body, attachment)) << parts;
        for (const std::string& line : headers) EXPECT_EQ(line.find("Content-Disposition"), std::string::npos) << parts;
    }
}

TEST_F(DownloadThroughServer, ExportSendsTheStoreFile) {
    auto [headers, body] = Fetch("page=Export37&ct=1&n=" + std::to_string(library) + "&k=1&e=.qel");
    EXPECT_TRUE(Same(body, GetStoreFilePath(root.string() + "/", library)));
    EXPECT_EQ(headers, (std::vector<std::string>{"HTTP/1.1 200 OK", "X-Torvik-Forward: 1", "X-TorvikLogin: 1",
                                                 "Set-Cookie: DBSESSID=<id>; HttpOnly; SameSite=Lax",
                                                 "Content-Disposition: attachment; filename=Plans.qel; filename*=UTF-8''Plans.qel",
                                                 "X-Content-Type-Options: nosniff", "X-Frame-Options: SAMEORIGIN", "Cache-Control: no-store",
                                                 "Content-Type: application/octet-stream"}));
    auto [missing, missingBody] = Fetch("page=Export37&ct=1&n=9999&k=0");
    EXPECT_NE(std::find(missing.begin(), missing.end(), "X-Torvik-Error: 401"), missing.end());
}

}  // namespace
