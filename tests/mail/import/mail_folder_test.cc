// The mail folder between the halves of an import: its paths, the file names, the order the
// writer meets the files in, and what counts as pending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/mail/import/import_run_fixture.h"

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
