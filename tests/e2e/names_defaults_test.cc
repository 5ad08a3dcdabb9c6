// Names and words a team reads, and the defaults a new design starts from
// (tests/e2e/names_defaults_http.py), through lighttpd on an installation made through the pages:
// renamed users shown by their new names and totalled as one person each, the totaling list's
// words, a refused account's words, the administrator's header, rows added on a rights page, the
// input of new date fields.
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, NamesAndDefaultsAsATeamMeetsThem) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/names_defaults_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
