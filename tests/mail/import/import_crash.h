// Imports killed (SIGKILL) at a step and then run again until nothing is left: no mail is lost,
// none is imported from half a transfer, and none twice.
#pragma once

#include <algorithm>
#include <map>

#include "tests/mail/import/import_run_fixture.h"

namespace importtest {

struct KillStep {
    const char* step;
    bool powerCut = false;  // the mail folder also loses what was not synced
};

inline std::ostream& operator<<(std::ostream& out, const KillStep& step) {
    return out << step.step << (step.powerCut ? " with a power cut" : "");
}

class ImportCrashTest : public DovecotImportTest, public ::testing::WithParamInterface<KillStep> {
protected:
    void KillAndRecover() {
        const KillStep& kill = GetParam();
        AddMails(3);
        s_powerCut = kill.powerCut;
        EXPECT_EQ(Import(kill.step).error, -1) << "the import was not killed at " << kill.step;
        s_powerCut = false;
        for (int run = 0; run < 4; ++run) {
            ImportOutcome again = Import();
            ASSERT_EQ(again.error, 0);
            if (again.received == 0 && dovecot.MessagesLeft() == 0 && FilesIn("mail").empty()) break;
        }
        EXPECT_EQ(dovecot.MessagesLeft(), 0u);
        EXPECT_TRUE(FilesIn("mail").empty());
        std::map<std::string, int> times;
        for (const std::string& subject : Subjects()) ++times[subject];
        std::vector<std::string> bodies = Values(content);
        for (int i = 0; i < 3; ++i) {
            int n = times["subject " + std::to_string(i)];
            EXPECT_GE(n, 1) << "mail " << i << " lost";
            EXPECT_LE(n, 1) << "mail " << i << " imported again";
        }
        EXPECT_EQ(times.size(), 3u);
        for (const std::string& body : bodies)
            EXPECT_TRUE(body == "body 0" || body == "body 1" || body == "body 2") << "a partial mail: " << body;
    }
};

// The steps of one import, in order; "before-commit" is after the writer, "file-action" the
// first file action after the stores were committed.
inline const KillStep kRepresentativeKills[] = {
    {"mail-part-open"},
    {"mail-before-dele"},
    {"file-action"},
    {"mail-quit", true},
    {"mail-marked", true},
};
inline const KillStep kOtherKills[] = {
    {"mail-part-written"}, {"mail-marked"},        {"mail-renamed"},       {"mail-after-dele"},
    {"mail-quit"},         {"before-commit"},      {"mail-renamed", true}, {"mail-after-dele", true},
};

}  // namespace importtest
