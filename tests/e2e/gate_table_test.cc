// Who may do what (tests/e2e/gate_table_http.py): every page of the templates folder asked for by
// a guest, a user without rights, a reader and a manager through lighttpd, on an installation
// whose every store is made through the pages; every answer read by xmllint (or the CSV reader).
#include <string>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, GateTableOverEveryPage) { e2e::ExpectGateTable(Url("")); }

}  // namespace
