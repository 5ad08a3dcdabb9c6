// The architecture guide names files that readers go and open: each one must be there, or the
// guide leads nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path GuideSourceRoot() {
    const char* dir = std::getenv("WEBDB_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path("../..");
}

// Every `code span` of the text that looks like a path of the repository: a first part that is
// a top-level folder, and a file name with an extension or a trailing slash.
std::vector<std::string> NamedPaths(const std::string& text, const fs::path& root) {
    std::vector<std::string> paths;
    static const std::regex span("`([A-Za-z0-9_./<>-]+)`");
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const size_t slash = name.find('/');
        if (slash == std::string::npos || slash == 0 || name.find('<') != std::string::npos) continue;
        if (!fs::is_directory(root / name.substr(0, slash))) continue;
        paths.push_back(name);
    }
    return paths;
}

TEST(ArchitectureGuide, EveryFileItNamesExists) {
    const fs::path root = GuideSourceRoot();
    std::ifstream in(root / "docs/architecture.md");
    ASSERT_TRUE(in) << "docs/architecture.md not found under " << root;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> paths = NamedPaths(text.str(), root);
    EXPECT_GT(paths.size(), 20u) << "the guide's file names were not found: was its form changed?";
    for (const std::string& path : paths) EXPECT_TRUE(fs::exists(root / path)) << path;
}

TEST(ArchitectureGuide, PathsAreTakenOnlyFromCodeSpansOfRepositoryFolders) {
    const fs::path root = GuideSourceRoot();
    const std::vector<std::string> paths =
        NamedPaths("`server/a.h` and/or `b/c` and `tva/data/` and `db/<number>.qel` and `objstore/`", root);
    EXPECT_EQ(paths, (std::vector<std::string>{"server/a.h", "objstore/"}));
}

// The guide's life of a request says how often a long walk commits: after as many batches as
// the store code holds at most (in words), or sooner when somebody waits.
TEST(ArchitectureGuide, LongWalkCommitsAsTheStoreCodeSays) {
    const fs::path root = GuideSourceRoot();
    std::ifstream header(root / "model/library_store.h"), guide(root / "docs/architecture.md");
    ASSERT_TRUE(header && guide);
    std::stringstream code, text;
    code << header.rdbuf();
    text << guide.rdbuf();
    std::smatch held;
    const std::string source = code.str();
    ASSERT_TRUE(std::regex_search(source, held, std::regex(R"(kBatchesHeldAtMost = (\d+);)")));
    static const char* const kWords[] = {"", "one", "two", "three", "four", "five", "six", "seven", "eight",
                                         "nine", "ten", "eleven", "twelve"};
    const int batches = std::stoi(held[1]);
    ASSERT_LT(batches, 13);
    std::string guideText = text.str();
    for (char& c : guideText)
        if (c == '\n') c = ' ';
    guideText = std::regex_replace(guideText, std::regex(" +"), " ");
    EXPECT_NE(guideText.find(std::string("after ") + kWords[batches] + " batches"), std::string::npos);
    EXPECT_NE(guideText.find("when another request waits"), std::string::npos);
    EXPECT_EQ(guideText.find("commits each batch"), std::string::npos);
}

}  // namespace
