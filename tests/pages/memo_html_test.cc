// The "MemoHtml" argument of the memo pages: what the HTML filter reads is stored as it gives it
// back; what it cannot read is refused with the filter's own code, never made an empty memo.
#include "pages/memo_html.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/cgi_args.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

// The memo as the pages read it from a request that sends text (none: no argument), or the code
// it is refused with.
struct Read {
    std::optional<std::string> memo;
    int32_t refused = 0;
};

Read MemoOf(const char* sent) {
    HCGIArgs request;
    if (sent != nullptr) request.Add("MemoHtml").SetValue(TextValue(sent));
    Read out;
    try {
        out.memo = FilteredMemoHtml(request);
    } catch (const HServerException& e) {
        out.refused = e.GetCode();
    }
    return out;
}

TEST(MemoHtml, WhatTheFilterReadsIsKeptFilteredAndNothingSentStoresNothing) {
    EXPECT_EQ(MemoOf(nullptr).memo, std::nullopt);
    EXPECT_EQ(MemoOf("").memo, std::nullopt);
    EXPECT_EQ(MemoOf("").refused, 0);
    EXPECT_EQ(MemoOf(" \r\n").memo, " \r\n") << "blank text is readable: kept as the filter gives it";
    EXPECT_EQ(MemoOf("<b>kept</b><script>alert(1)</script>").memo, "<b>kept</b>");
    EXPECT_EQ(MemoOf("a < b").memo, "a &lt; b");
}

// Each malformed construct with the code the filter gives it: the page says that, not "saved".
TEST(MemoHtml, MarkupTheFilterCannotReadIsRefusedWithItsCode) {
    const struct {
        const char* sent;
        HErrorCode code;
    } cases[] = {
        {"<p>note <a href=\"x", HErrorCode::kHtmlAttribute},  // ends inside a quoted value
        {"notes <b", HErrorCode::kHtmlTag},                    // ends inside a tag
        {"<![if !supportLists]>x", HErrorCode::kHtmlCData},  // a pasted word processor's list
        {"<p>x</p><!-- never closed", HErrorCode::kHtmlComment},
        {"<%= total %>", HErrorCode::kHtmlTag},
        {"</>", HErrorCode::kHtmlTag},
        {"<p\x88\x9f>x", HErrorCode::kHtmlTag},  // a tag name with Japanese in it ("亜")
        {"<?php echo 1 ?>", HErrorCode::kHtmlProcessingInstruction},
        // Broken characters are refused before the filter, as in any memo.
        {"<b>\x81</b>", HErrorCode::kTextNotWholeCharacters},
    };
    for (const auto& c : cases) {
        const Read read = MemoOf(c.sent);
        EXPECT_EQ(read.refused, static_cast<int32_t>(c.code)) << c.sent;
        EXPECT_EQ(read.memo, std::nullopt) << c.sent;
    }
}

}  // namespace
