// A record copy run left part way (tests/e2e/record_copy_stopped_http.py): the record list and the
// top page say it with its count, the operation log has its lines for what it copied, an earlier
// step sent again copies nothing, and the words' link finishes it with every source record copied
// once; steps that belong to no run (another definition's id, a key that is none, a count the run
// never had) refused with nothing copied, and a run whose destination was deleted said as such
// and ended (tests/e2e/record_copy_forged_http.py); as a CGI program and from a warm parent.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

void Drive(const char* script, const std::string& base) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/" + script, base, "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdTest, RecordCopyStoppedPartWayIsSaidAndFinishedOnce) { Drive("record_copy_stopped_http.py", Url("")); }

TEST_F(LighttpdWarmTest, RecordCopyStoppedPartWayIsSaidAndFinishedOnce) {
    Drive("record_copy_stopped_http.py", Url(""));
}

TEST_F(LighttpdTest, RecordCopyStepsOfNoRunAreRefusedAndARunIntoADeletedLibraryIsEnded) {
    Drive("record_copy_forged_http.py", Url(""));
}

TEST_F(LighttpdWarmTest, RecordCopyStepsOfNoRunAreRefusedAndARunIntoADeletedLibraryIsEnded) {
    Drive("record_copy_forged_http.py", Url(""));
}

}  // namespace
