// Every cut of a conversion (tests/admin/converter_crash.h): a kill before each commit step of
// each slice, and a power cut before each step of its file I/O.
#include "tests/admin/converter_crash.h"

namespace {

using convertcrash::ConverterCrashTest;

TEST_F(ConverterCrashTest, KilledAtEveryStep) {
    for (int cut = 0; cut < static_cast<int>(stepNames.size()); ++cut) {
        EXPECT_TRUE(KillAt(cut)) << StepName(cut);
        ExpectFinishedAsUninterrupted("killed before " + StepName(cut));
    }
}

TEST_F(ConverterCrashTest, PowerCutAtEveryStep) {
    for (int cut = 0;; ++cut) {
        if (!PowerCutAt(cut)) break;
        ExpectFinishedAsUninterrupted("power cut before file step " + std::to_string(cut));
        ASSERT_LT(cut, 5000);
    }
}

}  // namespace
