// A test's own program directory (as ProgramDir lays it out) served by lighttpd from a warm
// parent, so that a test that runs `db` as a CGI program can send the same requests through the
// parent: the worlds of the crash tests take the door of either.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/cgi_session.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/warm_processes.h"

namespace e2e {

class WarmServed {
public:
    // Serves root with program (a test build of `db`) as its `db`, and waits for the warm parent.
    // run-server.sh makes tva/page a link to the template folder it is given: the templates move
    // beside it first, so that pages the test writes into tva/page later are served too.
    void Start(const std::filesystem::path& root, const std::string& program) {
        const std::filesystem::path templates = root / "served-pages";
        std::filesystem::rename(root / "tva/page", templates);
        // ProgramDir links the build's `db`, which run-server.sh's copy would overwrite.
        std::filesystem::remove(root / "db");
        ASSERT_TRUE(m_server.Start(root, templates.string(), "warm", program)) << "lighttpd did not start";
        m_program = std::filesystem::canonical(root / "db");
        for (int tries = 0; m_parent == 0 && tries < 600; ++tries) {
            m_parent = FindWarmProcesses(m_program).parent;
            if (m_parent == 0) ::usleep(50000);
        }
        ASSERT_NE(m_parent, 0) << "no warm parent came up";
        door = Door{"", m_server.Url("")};
    }
    // Each kill ends one child: the parent that served before the first still serves.
    void ExpectSameParent() const {
        EXPECT_NE(m_parent, 0);
        EXPECT_EQ(FindWarmProcesses(m_program).parent, m_parent) << "the warm parent was replaced";
    }

    Door door;

private:
    LighttpdServer m_server;
    std::filesystem::path m_program;
    pid_t m_parent = 0;
};

}  // namespace e2e
