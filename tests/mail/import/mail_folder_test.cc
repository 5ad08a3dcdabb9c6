// The mail folder between the halves of an import: its paths, the file names, the order the
// writer meets the files in, and what counts as pending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "mail/mail_data.h"
#include "tests/mail/import/import_run_fixture.h"
#include "tests/support/days_and_zones.h"

namespace importtest {
namespace {

using MailFolderTest = ImportTest;

TEST_F(MailFolderTest, FolderAndFileNames) {
    HDBMailFolder folder(library);
    EXPECT_EQ(folder.GetMailFolderPath(), nullptr);
    ASSERT_EQ(folder.MakeMailFolder(), 1);
    const std::string expected = program + "tva/file/DB/" + std::to_string(library) + "/mail";
    EXPECT_EQ(folder.GetMailFolderPath(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(folder.SiblingPath("mail-failed", false), program + "tva/file/DB/" + std::to_string(library) + "/mail-failed");

    HDateTime when{};
    when.Set(2026, 1, 2, 3, 4, 5, 0);
    EXPECT_EQ(BuildMailFilePath("/x/mail", when, "AbC9", 12), "/x/mail/20260102030405-AbC9-12");

    // A level that cannot be made (a file stands where the library's folder goes) fails.
    HDBMailFolder blocked(library + 1);
    std::ofstream(program + "tva/file/DB/" + std::to_string(library + 1)) << "x";
    EXPECT_EQ(blocked.MakeMailFolder(), 0);
    EXPECT_EQ(blocked.GetMailFolderPath(), nullptr);
    EXPECT_EQ(CountPendingFiles(library + 1), 0);
}

// The message index is not padded, yet files of one run come in fetch order; other names by
// their bytes; folders and unfinished transfers are not pending files.
TEST_F(MailFolderTest, FilesInFetchOrderAndPendingCount) {
    HDBMailFolder folder(library);
    ASSERT_EQ(folder.MakeMailFolder(), 1);
    const std::string path = folder.GetMailFolderPath();
    for (const char* name : {"20261214000000-K-10", "20261214000000-K-9", "20261214000000-K-0", "20261213235959-Z-2",
                             "20261214000000-K-100", "20261214000000-K-11.part", "b", "B"})
        std::ofstream(path + "/" + name) << "x";
    std::filesystem::create_directory(path + "/sub");
    std::vector<std::string> names;
    for (HDBFileIterator it(path.c_str()); it.HasNext();) names.emplace_back(it.Next());
    EXPECT_EQ(names, (std::vector<std::string>{"20261213235959-Z-2", "20261214000000-K-0", "20261214000000-K-9",
                                               "20261214000000-K-10", "20261214000000-K-100",
                                               "20261214000000-K-11.part", "B", "b"}));
    HDBFileIterator withFolders(path.c_str(), true);
    int folders = 0;
    for (; !withFolders.IsEnd(); withFolders.Advance()) folders += withFolders.IsDirectory() ? 1 : 0;
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(withFolders.CurrentName(), nullptr);
    EXPECT_EQ(CountPendingFiles(library), 7);
}

}  // namespace
}  // namespace importtest

namespace importtest {
namespace {

// What the settings page lists of a mail left on the server: the decoded From and Subject as
// they stand and the date in local time; a missing header keeps what was there, a date that
// does not parse empties it.
TEST(MailRecordNotReceived, FillFromHeaders) {
    ScopedZone zone{"JST-9"};
    struct Case {
        const char* what;
        std::string header;
        const char* from;
        const char* subject;
        int hour;  // -1: no date
    };
    const Case cases[] = {
        {"all three", "From: \"A\" <a@example.com>\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n"
                      "Date: Mon, 14 Dec 2026 01:02:03 +0000\r\n\r\n",
         "\"A\" <a@example.com>", "\x83\x65\x83\x58\x83\x67", 10},
        {"no headers", "X-Other: 1\r\n\r\n", "kept from", "kept subject", 8},
        {"a date of another shape", "Date: yesterday\r\n\r\n", "kept from", "kept subject", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMailData mail;
        ASSERT_EQ(mail.SetSource(c.header.data(), c.header.size(), 3), 1);
        HDBMailRecordNotReceived entry;
        entry.SetFrom("kept from");
        entry.SetSubject("kept subject");
        HDateTime before{};
        before.Set(2026, 12, 1, 8, 0, 0, 0);
        entry.SetDate(before);
        entry.SetSize(3072 * 1024 + 1);
        entry.FillFromHeaders(mail);
        EXPECT_STREQ(entry.GetFrom(), c.from);
        EXPECT_STREQ(entry.GetSubject(), c.subject);
        EXPECT_EQ(entry.GetDate().GetHour(), c.hour);
        EXPECT_EQ(entry.GetSizeKB(), 3072u);
    }
}

}  // namespace
}  // namespace importtest
