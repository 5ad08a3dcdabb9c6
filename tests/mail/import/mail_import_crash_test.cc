// A representative few of the kill points of an import; the rest run in the slow suite.
#include <gtest/gtest.h>

#include "tests/mail/import/import_crash.h"

namespace importtest {
namespace {

TEST_P(ImportCrashTest, NoMailLostNorHalfImported) { KillAndRecover(); }

INSTANTIATE_TEST_SUITE_P(Representative, ImportCrashTest, ::testing::ValuesIn(kRepresentativeKills));

}  // namespace
}  // namespace importtest
