// Hostile documents: each gives its code, and the parse's peak memory (getrusage, in a child
// process of its own) stays within a bound of the input's size. The figures go to the log.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "admin/xml_parser.h"
#include "tests/support/child_answer.h"

namespace {

// The parse's code (-1: a document) of one input, and what the parse added to the peak resident
// size, in KiB.
struct HostileOutcome {
    int32_t code = -2;
    long growthKiB = -1;
};

int32_t ParseCode(DocumentBuilder* builder, const std::string& text) {
    try {
        Document* document = builder->parseText(text.data(), static_cast<int32_t>(text.size()));
        builder->releaseDocument(document);
        return -1;
    } catch (const XMLParserException& e) {
        return e.getCode();
    }
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

HostileOutcome ParseInChild(const std::string& text) {
    const std::string answer = AnswerFromChild([&] {
        DocumentBuilder* builder = CreateDocumentBuilder();
        const long before = PeakKiB();
        const int32_t code = ParseCode(builder, text);
        const long growth = PeakKiB() - before;
        ReleaseDocumentBuilder(builder);
        return std::to_string(code) + " " + std::to_string(growth);
    });
    HostileOutcome outcome;
    if (std::sscanf(answer.c_str(), "%d %ld", &outcome.code, &outcome.growthKiB) != 2) outcome = {};
    return outcome;
}

std::string Times(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kDeclaration = "<?xml version=\"1.0\"?>";

std::string BillionLaughs() {
    std::string out = kDeclaration + "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    out += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        out += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) out += "&lol" + std::to_string(i - 1) + ";";
        out += "\">";
    }
    return out + "]><lolz>&lol9;</lolz>";
}

// A users document of n users, as the groupware sends them.
std::string UsersDocument(int n) {
    std::string out = kDeclaration + "\n<users>\n";
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        out += "  <user>\n    <foreign_key>u" + k + "</foreign_key>\n    <name>User &amp; " + k +
               "</name>\n    <password>pw" + k + "</password>\n    <email>u" + k +
               "@example.com</email>\n    <groups><group>g1</group><group>g2</group></groups>\n  </user>\n";
    }
    return out + "</users>\n";
}

TEST(XmlHostile, EachGivesItsCodeWithinBoundedMemory) {
    // A refused document keeps within 2 MiB of what parsing a one-element document adds (the
    // allocator's first arenas, larger under the sanitizers and differing between machines);
    // a tree costs a bounded number of bytes per node (its nodes, about 200 bytes each, and the
    // sanitizers' red zones around them: 320 bytes for each '<' of the input, which starts at
    // most one element and one text) and three bytes for each byte of text it keeps. A bound per
    // input byte would let a document of long texts take a hundred times its size.
    HostileOutcome least = ParseInChild(kDeclaration + "<a/>");
    ASSERT_EQ(least.code, -1);
    ASSERT_GE(least.growthKiB, 0);
    const long kFixed = least.growthKiB + 2048;
    constexpr long kTree = -1;
    struct Case {
        const char* name;
        std::function<std::string()> input;
        int32_t code;
        long boundKiB;  // what the parse may add to the peak (kTree: the bound of a tree, above)
    } cases[] = {
        {"billion laughs", BillionLaughs, 9, kFixed},
        {"1 MB of entities in 32 KiB texts",
         [] { return kDeclaration + "<r>" + Times("<t>" + Times("&amp;amp;", 3640) + "</t>", 32) + "</r>"; }, -1, kTree},
        {"depth 1,001", [] { return kDeclaration + Times("<d>", 1001); }, 12, kFixed},
        {"depth 100,000", [] { return kDeclaration + Times("<d>", 100000); }, 12, kFixed},
        {"1,001 attributes", [] { return kDeclaration + "<a" + Times(" b=\"1\"", 1001) + "/>"; }, 12, kFixed},
        {"1,001 distinct attributes",
         [] {
             std::string out = kDeclaration + "<a";
             for (int i = 0; i < 1001; ++i) out += " n" + std::to_string(i) + "=\"1\"";
             return out + "/>";
         },
         12, kFixed},
        {"a 10 MB value", [] { return kDeclaration + "<a b=\"" + std::string(10 << 20, 'v') + "\"/>"; }, 12, kFixed},
        {"a 10 MB text", [] { return kDeclaration + "<a>" + std::string(10 << 20, 't') + "</a>"; }, 12, kFixed},
        {"a 2 KB name", [] { return kDeclaration + "<" + std::string(2048, 'n') + "/>"; }, 12, kFixed},
        {"1 MB of empty siblings", [] { return kDeclaration + "<r>" + Times("<a/>", 250000) + "</r>"; }, -1, kTree},
        {"a users document of 1,000 users", [] { return UsersDocument(1000); }, -1, kTree},
        {"UTF-8", [] { return kDeclaration + "<users><user><name>\xE5\xB1\xB1\xE7\x94\xB0</name></user></users>"; }, -1, kFixed},
        {"EUC-JP", [] { return kDeclaration + "<users><user><name>\xBB\xB3\xC5\xC4</name></user></users>"; }, -1, kFixed},
        {"NUL in a text", [] { return kDeclaration + std::string("<a>x\0y</a>", 10); }, -1, kFixed},
        {"NUL in a name", [] { return kDeclaration + std::string("<a\0>", 4); }, 3, kFixed},
    };
    for (auto& c : cases) {
        std::string input = c.input();
        HostileOutcome outcome = ParseInChild(input);
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_GE(outcome.growthKiB, 0) << c.name;
        const long tags = static_cast<long>(std::count(input.begin(), input.end(), '<'));
        long bound = c.boundKiB >= 0 ? c.boundKiB
                                     : kFixed + (3 * static_cast<long>(input.size()) + 320 * tags) / 1024;
        EXPECT_LE(outcome.growthKiB, bound) << c.name;
        std::printf("%-36s input %9zu B  code %3d  peak growth %7ld KiB  bound %7ld KiB\n", c.name, input.size(),
                    outcome.code, outcome.growthKiB, bound);
    }
}

TEST(XmlHostile, ADocumentCutAtEveryByteGivesATreeOrACode) {
    std::string whole = UsersDocument(3);
    whole.insert(whole.find("<users>"), "<!-- list -->");
    DocumentBuilder* builder = CreateDocumentBuilder();
    std::set<int32_t> seen;
    for (size_t n = 1; n <= whole.size(); ++n) {
        int32_t code = ParseCode(builder, whole.substr(0, n));
        seen.insert(code);
        // Cut in the declaration: 1; in markup: 6; in text after the last markup: 2; else a tree.
        if (n < kDeclaration.size())
            EXPECT_EQ(code, 1) << n;
        else
            EXPECT_TRUE(code == -1 || code == 2 || code == 6) << n << ": " << code;
    }
    EXPECT_EQ(seen, (std::set<int32_t>{-1, 1, 2, 6}));
    EXPECT_EQ(ParseCode(builder, whole), -1);
    ReleaseDocumentBuilder(builder);
}

}  // namespace
