// A record form sent after its session ended (tests/e2e/form_after_session_http.py): the login
// page says that nothing was saved and carries what was typed back to the form, which saves it
// once after the login; a wrong login saves nothing. CGI and warm alike: the session's end is a
// file that one request leaves for the next.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

template <class Served>
class FormAfterSession : public Served {
protected:
    void SendAfterTheSessionEnded() {
        auto run = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/form_after_session_http.py", this->Url(""), this->root.string()},
                            {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "ok\n");
    }
};
using FormAfterSessionTest = FormAfterSession<e2e::LighttpdTest>;
using FormAfterSessionWarmTest = FormAfterSession<e2e::LighttpdWarmTest>;

TEST_F(FormAfterSessionTest, TypedValuesComeBackThroughTheLogin) { SendAfterTheSessionEnded(); }
TEST_F(FormAfterSessionWarmTest, TypedValuesComeBackThroughTheLogin) { SendAfterTheSessionEnded(); }

}  // namespace
