// The stand-ins `db` installs for services not built yet: each refuses or leaves a system-log
// entry for what it drops, and none reports work it did not do.
#include "app/stand_ins.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/map.h"
#include "server/data_stores.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

class StandInTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        inner = MakeRootLibrary("Orders", library);
    }
    // "Operation DID DatabaseName detail" of every system-log entry, oldest first; the detail is
    // "MailError/Factor" or the "LogKey".
    std::vector<std::string> Syslog() {
        std::vector<std::string> out;
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HCalendar* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
        if (logs == nullptr) return out;
        for (int32_t n = 1; n <= root->GetProperty("LastNumber").AsInt(); ++n) {
            HObject* e = logs->Get(LongValue(n));
            auto text = [&](const char* name) {
                const HValue& v = e->GetProperty(name);
                return std::string(v.IsEmpty() ? "" : v.AsString());
            };
            std::string detail = text("LogKey").empty() ? text("MailError") + "/" + text("Factor") : text("LogKey");
            out.push_back(text("Operation") + " " + text("DID") + " " + text("DatabaseName") + " " + detail);
        }
        return out;
    }
    int32_t library = 0;
    HObject* inner = nullptr;
};

// One entry per dropped notification (a failed notification mail, not built), each naming the
// library.
TEST_F(StandInTest, EveryDropLeavesOneSystemLogEntry) {
    HDBNotifier& notifier = HDBNotifier::Require();
    ASSERT_EQ(&notifier, &process.notifier);
    const std::string lib = std::to_string(library);
    HDWordArray changed;
    struct Case {
        std::function<void()> call;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {[&] { notifier.SendAddNotification(library, 1); }, "13 " + lib + " Orders 903/Add"},
        {[&] { notifier.SendEditNotification(library, 1, changed); }, "13 " + lib + " Orders 903/Edit"},
        {[&] { notifier.SendDeleteNotification(library, 1, 10); }, "13 " + lib + " Orders 903/Delete"},
        {[&] { notifier.SendDeleteAllNotification(library); }, "13 " + lib + " Orders 903/DeleteAll"},
        {[&] { notifier.SendReplaceNotification(library, 0, "a", "b", 2, 0); }, "13 " + lib + " Orders 903/Replace"},
        {[&] { notifier.SendReLookupNotification(library, 4); }, "13 " + lib + " Orders 903/ReLookup"},
        {[&] { notifier.SendCopyNotification(library, 77, 3); }, "13 " + lib + " Orders 903/Copy"},
        {[&] { notifier.SendCommentNotification(library, 1, 2); }, "13 " + lib + " Orders 903/Comment"},
        {[&] { notifier.SendImportNotification(library, 12); }, "13 " + lib + " Orders 903/Import"},
        {[&] { notifier.SendMailImportNotification(library, 5); }, "13 " + lib + " Orders 903/MailImport"},
        // A library gone since keeps its number; the change it reports is not failed for it.
        {[&] { notifier.SendAddNotification(4242, 1); }, "13 4242  903/Add"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedCode(c.call), 0) << c.entry;
        expected.push_back(c.entry);
        EXPECT_EQ(Syslog(), expected);
    }
    // Removing a library's settings still removes them.
    GetOrCreateChild(inner, "Notification", "Object");
    notifier.RemoveNotificationConf(inner);
    EXPECT_EQ(inner->GetObject("Notification"), nullptr);
    EXPECT_EQ(Syslog().size(), expected.size());
}

}  // namespace
