// A copy run while other requests add records to its destination through `db`: several browsers
// (threads, each sending its requests one after another) add records to "Dst" while the run
// copies the source's records step after step, each step ending at its tenth attachment; a
// step that meets the store busy is posted again, as the page would; one step meets it for sure
// (the destination's file held by another process's lock all through it). Numbers stay unique,
// nothing answered is lost, and the only refusal is the busy error 102.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "tests/e2e/record_copy_world.h"

namespace e2e {

class RecordCopyRaceWorld : public RecordCopyWorld {
protected:
    void SetUp() override {
        RecordCopyWorld::SetUp();
        MailCopyNotifications();
    }
    // sources records (a multiple of ten) copied while adderCount browsers add addsEach each.
    void RunWhileAdding(int sources, int adderCount, int addsEach) {
        WithModel(dir.Root(), true, [&] { AddSourceRecords(kSourceRecords + 1, sources); });
        const int32_t definition = AddUsual();
        std::vector<CookieJar> jars;
        for (int a = 0; a < adderCount; ++a) jars.push_back(LoggedInBrowser(dir.Program(), "RcKey", "boss", "pw", boss));
        // adder → the answer of each add, in order.
        std::vector<std::vector<std::string>> answers(adderCount);
        std::vector<std::thread> adders;
        const std::string program = dir.Program();
        for (int a = 0; a < adderCount; ++a)
            adders.emplace_back([&, a] {
                for (int i = 0; i < addsEach; ++i)
                    answers[a].push_back(BracketedAnswer(SendWithCookies(
                        program, jars[a], "GET",
                        "page=RcAddRecord&rw=in" + Num("DID", dst) + "&" + std::to_string(dTitle) + "=add-" +
                            std::to_string(a) + "-" + std::to_string(i))));
            });
        std::vector<std::string> steps;
        std::string carried;
        int busy = 0;
        std::string heldAnswer;
        for (int i = 0; i < 40 && (steps.empty() || !Split(steps.back())[0].empty()); ++i) {
            std::string answer;
            if (i == 1) {
                // The second step while another holds the destination's file as a reader does.
                const std::string store = (dir.Root() / ("tva/data/db/" + std::to_string(dst) + ".qel")).string();
                const int held = ::open(store.c_str(), O_RDONLY | O_CLOEXEC);
                EXPECT_TRUE(held >= 0 && ::flock(held, LOCK_SH) == 0) << store;
                heldAnswer = answer = Step(definition, carried);
                if (held >= 0) ::close(held);
            } else {
                answer = Step(definition, carried);
            }
            if (answer == "E102") {
                ++busy;
                continue;
            }
            steps.push_back(answer);
            const std::vector<std::string> parts = Split(answer);
            if (parts.size() != 5) {
                ADD_FAILURE() << answer;  // the adders are still joined
                break;
            }
            carried = "&Count=" + parts[1] + "&Head=" + parts[2] + "&HID=" + parts[3];
        }
        for (std::thread& t : adders) t.join();
        EXPECT_EQ(heldAnswer, "E102") << "the step that met the held store";
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(Split(steps.back())[1], std::to_string(sources)) << ::testing::PrintToString(steps);
        EXPECT_EQ(steps.size(), static_cast<size_t>(sources / 10)) << "ten attachments a step";

        const std::vector<CopiedRecord> records = DstRecords();
        std::map<int32_t, std::string> byNumber;
        for (const CopiedRecord& r : records) byNumber[r.number] = r.title;
        size_t added = 0;
        for (int a = 0; a < adderCount; ++a)
            for (int i = 0; i < addsEach; ++i) {
                const std::string& answer = answers[a][i];
                const std::string title = "add-" + std::to_string(a) + "-" + std::to_string(i);
                if (answer == "E102") {
                    ++busy;
                    continue;
                }
                ASSERT_FALSE(answer.empty() || !std::isdigit(static_cast<unsigned char>(answer[0]))) << title << ": " << answer;
                EXPECT_EQ(byNumber[std::atoi(answer.c_str())], title) << "the number the add was answered";
                ++added;
            }
        EXPECT_EQ(records.size(), kOldRecords + sources + added) << "nothing more, nothing lost";
        std::set<int> copiedSources;
        std::set<std::string> numbering;
        for (const CopiedRecord& r : records) {
            if (r.doc.empty()) continue;
            EXPECT_TRUE(copiedSources.insert(SourceOf(r)).second) << "source record " << SourceOf(r) << " copied twice";
            EXPECT_EQ(ReadAll(AttachmentPath(dst, dDoc, r.number)), BytesOf(SourceOf(r))) << r.number;
            EXPECT_TRUE(numbering.insert(r.seq).second) << r.seq;
        }
        EXPECT_EQ(copiedSources.size(), static_cast<size_t>(sources));
        EXPECT_EQ(CopyNotifications(), 1);
        std::cout << "busy refusals: " << busy << "\n";
    }
};

}  // namespace e2e
