// Who may do what (tests/e2e/gate_table_http.py): every page of the templates folder asked for by
// a guest, a user without rights, a reader and a manager through lighttpd, on an installation
// whose every store is made through the pages; every answer read by xmllint (or the CSV reader).
// In both serving modes, and with the leak check at the end of each request that the other
// served tests skip, so that every page's road is checked for leaks in each mode.
#include <string>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LeakCheckedLighttpdTest;

TEST_P(LeakCheckedLighttpdTest, GateTableOverEveryPage) { e2e::ExpectGateTable(Url("")); }

INSTANTIATE_TEST_SUITE_P(Modes, LeakCheckedLighttpdTest, ::testing::Values("cgi", "warm"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
