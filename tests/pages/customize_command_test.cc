// The header background rule of "Customize": the documented bytes for an address that cannot
// leave the url() token, and nothing at all for any address that could end the token, the rule
// or the style element, or whose scheme the links refuse.
#include <gtest/gtest.h>

#include <string>

#include "pages/customize_command.h"
#include "server/response_buffer.h"

namespace {

std::string RuleFor(const std::string& address) {
    HResponse page;
    page.BeginOutputBuffering(true, 0);
    WriteHeaderBackgroundRule(page, address);
    return page.GetPageText();
}

TEST(HeaderBackground, WritesTheRuleForAPlainAddress) {
    EXPECT_EQ(RuleFor("img/h.png"), ".tv_headbar{background-image: url(img/h.png);}\n");
    for (const std::string address : {"https://example.test/a/b.png?x=1&y=2#top", "/static/head.png",
                                      "HTTP://example.test/h.png", "ftp://example.test/h.png",
                                      // "画像.png" in Shift_JIS: no trail byte is one of the refused bytes.
                                      "\x89\xe6\x91\x9c.png"})
        EXPECT_EQ(RuleFor(address), ".tv_headbar{background-image: url(" + address + ");}\n") << address;
}

TEST(HeaderBackground, WritesNothingForAnAddressThatCouldLeaveTheRule) {
    const std::string hostile[] = {
        "",
        "img/h.png);}body{display:none",
        "img/h.png);}</style><script>alert(1)</script>",
        "x.png</style>",
        "x.png<!--",
        "x>.png",
        "\"x.png",
        "'x.png",
        "x(.png",
        "a\\29.png",
        // "表" in Shift_JIS ends in the backslash byte; refused like any backslash.
        "\x95\x5c.png",
        "a b.png",
        " img/h.png",
        "\timg/h.png",
        "img/h.png\n",
        "img\r.png",
        std::string("img\0.png", 8),
        "img\x7f.png",
        "\x1b.png",
        "javascript:alert(1)",
        "JaVaScRiPt:alert(1)",
        "vbscript:x",
        "data:image/png;base64,AAAA",
    };
    for (const std::string& address : hostile) EXPECT_EQ(RuleFor(address), "") << address;
}

}  // namespace
