// The form view pages over HTTP (tests/e2e/form_view_pages_http.py): from an empty program
// directory a manager lays out, styles and converts a form view through the pages; the record
// page and form follow it, refusals change nothing. The list view made from the form view is
// then read, not written, in the store the pages made: its columns in the form's order without
// the divider, and the count's condition format carried over.
#include <sstream>
#include <string>

#include "model/condition_formats.h"
#include "model/views.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tktools/collection.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FormViewPagesLayOutStyleConvertAndRefuse) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/form_view_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream out(run.out);
    std::string ok, word, fields;
    int32_t library = 0, view = 0, counted = 0;
    out >> ok >> word >> library >> view >> fields >> counted;
    ASSERT_EQ(ok + " " + word, "ok converted") << run.out;

    e2e::WithModel(root, false, [&] {
        HDBViews* views = GetViewsOfDatabase(library);
        HDBView* list = views != nullptr ? views->GetView(view) : nullptr;
        ASSERT_NE(list, nullptr) << "no view " << view;
        HVector* columns = AsVector(list->GetObject("FIDs"));
        std::string shown;
        for (int32_t i = 0; columns != nullptr && i < columns->GetCount(); ++i)
            shown += (i > 0 ? "," : "") + std::string(columns->GetAt(i).AsString());
        EXPECT_EQ(shown, fields);
        HDBConditionFormats* conditions = list->GetFieldFormatConditions(counted);
        ASSERT_NE(conditions, nullptr);
        std::string names;
        for (HIterator* walk = conditions->GetIterator(); walk->HasMore();)
            if (auto* condition = dynamic_cast<HDBConditionFormat*>(walk->Next())) names += condition->GetName() + std::string(";");
        EXPECT_EQ(names, "\x91\xbd\x82\xa2;");  // "多い;"
    });
}

}  // namespace
