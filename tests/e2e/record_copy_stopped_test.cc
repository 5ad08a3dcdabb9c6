// A record copy run left part way (tests/e2e/record_copy_stopped_http.py): the record list and the
// top page say it with its count, the operation log has its lines for what it copied, an earlier
// step sent again copies nothing, and the words' link finishes it with every source record copied
// once; as a CGI program and from a warm parent.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;
using e2e::LighttpdWarmTest;

void StopAndFinish(const std::string& base) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/record_copy_stopped_http.py", base, "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

TEST_F(LighttpdTest, RecordCopyStoppedPartWayIsSaidAndFinishedOnce) { StopAndFinish(Url("")); }

TEST_F(LighttpdWarmTest, RecordCopyStoppedPartWayIsSaidAndFinishedOnce) { StopAndFinish(Url("")); }

}  // namespace
