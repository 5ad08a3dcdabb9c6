// Who may do what (tests/e2e/gate_table_http.py): every page of the templates folder asked for by
// a guest, a user without rights, a reader and a manager through lighttpd, on an installation
// whose every store is made through the pages; every answer read by xmllint (or the CSV reader).
// With the leak check at the end of each request that the other served tests skip, so that every
// page's road is checked for leaks (in the warm mode by the slow tests).
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LeakCheckedLighttpdTest;

TEST_F(LeakCheckedLighttpdTest, GateTableOverEveryPage) { e2e::ExpectGateTable(Url("")); }

}  // namespace
