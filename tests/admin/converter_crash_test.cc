// A few cuts of a conversion (tests/admin/converter_crash.h): the kill at each store's commit
// point and just after it, at the marker's removal, and a few power cuts; every cut is in the
// slow suite.
#include "tests/admin/converter_crash.h"

namespace {

using convertcrash::ConverterCrashTest;

TEST_F(ConverterCrashTest, KilledAtEachCommitPointAndTheMarker) {
    std::vector<int> cuts;
    for (size_t i = 0; i < stepNames.size(); ++i) {
        if (stepNames[i] == "status" || stepNames[i] == "convert-marker-removed") cuts.push_back(static_cast<int>(i));
    }
    // Two library commits, the template's, the main store's twice and the log's twice.
    ASSERT_GE(cuts.size(), 8u);
    // Each commit just done: the step after its commit point.
    for (size_t i = 0, n = cuts.size(); i < n; ++i)
        if (cuts[i] + 1 < static_cast<int>(stepNames.size()) && stepNames[cuts[i]] == "status") cuts.push_back(cuts[i] + 1);
    for (int cut : cuts) {
        EXPECT_TRUE(KillAt(cut)) << StepName(cut);
        ExpectFinishedAsUninterrupted("killed before " + StepName(cut));
    }
}

TEST_F(ConverterCrashTest, PowerCutAtAFewSteps) {
    RestoreSaved();
    const int total = RunUntilPowerCut({program + "tva/data", program + "tva/data/db"}, -1, [&] { return RunConversion(0); });
    ASSERT_GT(total, 8);
    for (int cut : {total / 5, total / 3, total / 2, 2 * total / 3, total - 1}) {
        EXPECT_TRUE(PowerCutAt(cut)) << cut;
        ExpectFinishedAsUninterrupted("power cut before file step " + std::to_string(cut) + " of " + std::to_string(total));
    }
}

}  // namespace
