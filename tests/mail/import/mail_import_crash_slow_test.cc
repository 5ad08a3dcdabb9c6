// Every other kill point of an import.
#include <gtest/gtest.h>

#include "tests/mail/import/import_crash.h"

namespace importtest {
namespace {

TEST_P(ImportCrashTest, NoMailLostNorHalfImported) { KillAndRecover(); }

INSTANTIATE_TEST_SUITE_P(Every, ImportCrashTest, ::testing::ValuesIn(kOtherKills));

}  // namespace
}  // namespace importtest
