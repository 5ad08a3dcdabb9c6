// The installation's identifier and secret when several first requests make them at once: every
// process ends with the same pair, and the folder holds the two files and nothing else.
#include "server/installation_keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tktools/digest.h"

namespace {

// The identifier and the secret as one text.
std::string InstallationKeysOf(const std::string& data) {
    const std::string secret = GetInstallationSecret(data);
    return GetInstallationId(data) + " " + BytesToLowerHex(secret.data(), secret.size());
}

TEST(InstallationKeys, ForkedFirstRequestsAgree) {
    TempFolder folder;
    const std::string data = folder.path().string();
    constexpr int kChildren = 8;
    std::vector<int> pipes;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            std::string answer = InstallationKeysOf(data);
            (void)!write(fds[1], answer.data(), answer.size());
            _exit(0);
        }
        close(fds[1]);
        pipes.push_back(fds[0]);
        children.push_back(pid);
    }
    std::set<std::string> answers;
    for (int i = 0; i < kChildren; ++i) {
        std::string answer;
        char buf[256];
        for (ssize_t n; (n = read(pipes[i], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
        close(pipes[i]);
        int status = 0;
        waitpid(children[i], &status, 0);
        EXPECT_EQ(answer.size(), 32u + 1 + 64u) << answer;
        answers.insert(answer);
    }
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(InstallationKeysOf(data), *answers.begin());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"apisecret", "installid"}));
}

}  // namespace
