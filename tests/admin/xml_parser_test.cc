// The XML parser and document builder: one input per failure code, the edge cases of the subset,
// files against texts, and a builder reused after failures.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "admin/xml_parser.h"
#include "tests/support/xml_tree_text.h"

namespace {

using namespace std::string_literals;

// An empty tree does not tell a failure from an empty result, so tests that expect an empty tree
// must look at the code too.
struct ParseOutcome {
    int32_t code = -1;  // -1: a document (or none, for empty input)
    std::string tree;
};

// On failure parseText throws before it hands over a document, so the catch has nothing to
// release. For empty input the document is null, and the null is passed on to releaseDocument.
ParseOutcome ParseXml(DocumentBuilder* builder, const std::string& text) {
    ParseOutcome outcome;
    try {
        Document* document = builder->parseText(text.data(), static_cast<int32_t>(text.size()));
        if (document) outcome.tree = xml_tree_text::TreeText(document);
        builder->releaseDocument(document);
    } catch (const XMLParserException& e) {
        outcome.code = e.getCode();
    }
    return outcome;
}

// GoogleTest makes a new fixture, and so a new builder, for each test. The cases of one table
// share that builder, so every case after the first also runs on a builder already used.
struct XmlParse : ::testing::Test {
    XmlParse() : builder(CreateDocumentBuilder()) {}
    ~XmlParse() override { ReleaseDocumentBuilder(builder); }
    ParseOutcome Parse(const std::string& text) { return ParseXml(builder, text); }
    DocumentBuilder* builder;
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Several inputs of the last group stop right after the byte that is too many. "<" with 1,025 name
// bytes must give 12, not the 6 of an input ending inside a tag, so the bound has to be checked
// while bytes are read. The 1,001 attributes all have the name b: the bound counts attributes as
// written, not distinct names.
TEST_F(XmlParse, EachFailureHasItsCode) {
    const std::string d = "<?xml version=\"1.0\"?>";
    struct Case {
        const char* name;
        // Inputs with a NUL are built with an explicit length, because a plain literal would end
        // at the NUL. The length must count every byte: "<\0a/>" is 5.
        std::string input;
        int32_t code;
    } cases[] = {
        {"blank before the declaration", " " + d + "<a/>", 1},
        {"byte-order mark", "\xEF\xBB\xBF" + d + "<a/>", 1},
        {"no declaration", "<a/>", 1},
        {"declaration never closed", "<?xml version=\"1.0\"", 1},
        {"slash in a tag name not closing", d + "<a/b>", 2},
        {"slash among attributes not closing", d + "<a b=\"1\" /x>", 2},
        {"text after the last markup", d + "<a/> x ", 2},
        {"blank after <", d + "< a/>", 3},
        {"< in a tag name", d + "<a<b>", 3},
        {"empty end tag", d + "<a></>", 3},
        {"blank in an end tag", d + "<a></a >", 3},
        {"NUL starting a tag", d + std::string("<\0a/>", 5), 3},
        {"blank in an attribute name", d + "<a b c=\"1\"/>", 4},
        {"< where an attribute begins", d + "<a <b/>", 4},
        {"CR LF between attributes", d + "<a b=\"1\"\r\n c=\"2\"/>", 4},
        {"single quotes", d + "<a b='1'/>", 5},
        {"blank after =", d + "<a b= \"1\"/>", 5},
        {"slash in a value", d + "<a date=\"2024/01/02\"/>", 5},
        {"NUL in a value", d + std::string("<a b=\"x\0\"/>", 11), 5},
        {"end inside a tag", d + "<a", 6},
        {"end after <", d + "<", 6},
        {"end inside a value", d + "<a b=\"1", 6},
        {"end inside a comment", d + "<!-- x", 6},
        {"end inside an end tag", d + "<a></a", 6},
        {"end tag in other case", d + "<users></USERS>", 8},
        {"end tag of the outer element", d + "<a><b></a>", 8},
        {"DOCTYPE", d + "<!DOCTYPE lolz [<!ENTITY lol \"lol\">]><lolz>&lol;</lolz>", 9},
        {"CDATA", d + "<a><![CDATA[x]]></a>", 9},
        {"double dash inside a comment", d + "<!-- a -- b -->", 10},
        {"end tag with nothing open", d + "</a>", 11},
        {"end tag after the root closed", d + "<a></a></a>", 11},
        {"depth 1,001", d + Repeat("<a>", 1001), 12},
        {"1,001 attributes", d + "<a" + Repeat(" b=\"1\"", 1001) + "/>", 12},
        {"name of 1,025 bytes", d + "<" + std::string(1025, 'n'), 12},
        {"attribute name of 1,025 bytes", d + "<a " + std::string(1025, 'n'), 12},
        {"value of 64 KiB and one byte", d + "<a b=\"" + std::string(65537, 'v'), 12},
        {"text of 64 KiB and one byte", d + "<a>" + std::string(65537, 't'), 12},
        {"comment of 64 KiB and one byte", d + "<!--" + std::string(65537, 'c'), 12},
    };
    for (auto& c : cases) EXPECT_EQ(Parse(c.input).code, c.code) << c.name;
    // The builder is ready for the next parse after every failure.
    EXPECT_EQ(Parse(d + "<a/>").tree, "e(a)[]{}");
}

// Together with the code 12 cases above, this fixes the edge from both sides: 1,000 levels pass
// and 1,001 fail, 65,536 bytes of text pass and 65,537 fail. The case with two tags of 1,000
// attributes shows that the count starts again with each tag.
TEST_F(XmlParse, BoundsAreInclusive) {
    const std::string d = "<?x?>";
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"depth 1,000", d + Repeat("<a>", 1000)},
        {"1,000 attributes", d + "<a" + Repeat(" b=\"1\"", 1000) + "/>"},
        {"1,000 attributes written again", d + "<a" + Repeat(" b=\"1\"", 1000) + "/><a" + Repeat(" c=\"1\"", 1000) + "/>"},
        {"name of 1,024 bytes", d + "<" + std::string(1024, 'n') + "/>"},
        {"value of 64 KiB", d + "<a b=\"" + std::string(65536, 'v') + "\"/>"},
        {"text of 64 KiB", d + "<a>" + std::string(65536, 't') + "</a>"},
    };
    for (auto& c : cases) EXPECT_EQ(Parse(c.input).code, -1) << c.name;
}

TEST_F(XmlParse, TreesOfTheSubset) {
    struct Case {
        const char* name;
        std::string input;
        // An element is e(name)[attributes]{children}, with a comma after each attribute. T"..."
        // is a text and C"..." a comment. For example, v="&lt;" stays v=&lt; in the brackets,
        // while the text "&lt;&amp;lt;" becomes "<&lt;" in the braces.
        std::string tree;
    } cases[] = {
        {"declaration ending in two question marks", "<?xml version=\"1.0\"?" "?><a/>", "e(a)[]{}"},
        {"the line break after the declaration", "<?xml?>\n<a>x</a>\n", "T\"\n\"e(a)[]{T\"x\"}"},
        {"LF between attributes", "<?x?><a\n b=\"1\"\n\tc=\"2\"\n/>", "e(a)[b=1,c=2,]{}"},
        {"name followed by />", "<?x?><a/><b />", "e(a)[]{}e(b)[]{}"},
        {"unclosed root", "<?x?><a><b>t</b><c>", "e(a)[]{e(b)[]{T\"t\"}e(c)[]{}}"},
        {"blank text kept", "<?x?><a> <b/>\t</a>", "e(a)[]{T\" \"e(b)[]{}T\"\t\"}"},
        {"entities in text only", "<?x?><a v=\"&lt;\">&lt;&amp;lt;&quot;&gt;</a>", "e(a)[v=&lt;,]{T\"<&lt;\">\"}"},
        {"comment", "<?x?><a><!-- x - y -->z</a>", "e(a)[]{C\" x - y \"T\"z\"}"},
        {"comment splitting a text", "<?x?><a>ab<!--c-->de</a>", "e(a)[]{T\"ab\"C\"c\"T\"de\"}"},
        {"attribute written twice", "<?x?><a b=\"1\" b=\"2\"/>", "e(a)[b=2,]{}"},
        {"attributes without blanks between", "<?x?><a b=\"1\"c=\"2\"/>", "e(a)[b=1,c=2,]{}"},
        {"= and quote in names", "<?x?><a=b c\"d=\"1\"></a=b>", "e(a=b)[c\"d=1,]{}"},
        {"several roots", "<?x?><a/><b/>", "e(a)[]{}e(b)[]{}"},
        {"bytes of any encoding", "<?x?><\x83\x5C>\x82\xA0</\x83\x5C>", "e(\x83\x5C)[]{T\"\x82\xA0\"}"},
        {"NUL in text", "<?x?><a>x\0y</a>"s, "e(a)[]{T\"x\0y\"}"s},
        {"declaration only", "<?x?>", ""},
    };
    for (auto& c : cases) {
        ParseOutcome outcome = Parse(c.input);
        // The code is checked beside the tree because the case with only a declaration expects an
        // empty tree, which a failed parse would give as well.
        EXPECT_EQ(outcome.code, -1) << c.name;
        EXPECT_EQ(outcome.tree, c.tree) << c.name;
    }
}

// A zero length, a negative length and a null pointer each give a null document without an
// exception, even when the text itself would parse. Callers must therefore check for null before
// they use the result.
TEST_F(XmlParse, EmptyInputGivesNoDocumentAndNoError) {
    EXPECT_EQ(builder->parseText("", 0), nullptr);
    EXPECT_EQ(builder->parseText("<?x?>", -1), nullptr);
    EXPECT_EQ(builder->parseText(nullptr, 5), nullptr);
}

// Code that wants the root of a parsed document cannot ask for the document element. It has to
// walk the document's children and skip what is no element: here the line feed after the
// declaration, then the comment.
TEST_F(XmlParse, ParsedDocumentHasNoDocumentElementButAFirstElementChild) {
    std::string text = "<?x?>\n<!--c--><root/>";
    Document* document = builder->parseText(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(document->getDocumentElement(), nullptr);
    const Node* root = document->getFirstChild();
    while (root && root->getNodeType() != Node::ELEMENT_NODE) root = root->getNextSibling();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getNodeName(), "root");
    EXPECT_EQ(root->getOwnerDocument(), document);
    // Released last, because root points into this document.
    builder->releaseDocument(document);
}

TEST_F(XmlParse, FilesDropTheCarriageReturnBeforeALineFeed) {
    auto dir = std::filesystem::path(::testing::TempDir()) / "xml_parser_files";
    std::filesystem::create_directories(dir);
    // Binary mode writes the carriage returns as given, and the temporary stream closes before the
    // path is returned, so parseFile finds the whole file.
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string crlf = "<?x?>\r\n<a b=\"1\"\r\n c=\"2\">x\ry\r\n</a>\r\n";
    std::string path = write("crlf.xml", crlf);
    Document* document = builder->parseFile(path.c_str());
    // The pair after the declaration arrives as one line feed, and the pair between the attributes
    // no longer fails. In the text the lone carriage return between x and y stays, while the one
    // before the line feed goes. The break after the end tag leaves no node, being blank text
    // after the last markup.
    EXPECT_EQ(xml_tree_text::TreeText(document), "T\"\n\"e(a)[b=1,c=2,]{T\"x\ry\n\"}");
    builder->releaseDocument(document);
    // The text keeps every byte, so the same bytes fail there.
    EXPECT_EQ(Parse(crlf).code, 4);

    path = write("cut.xml", "<?x?><a");
    try {
        builder->parseFile(path.c_str());
        ADD_FAILURE() << "no failure";
    } catch (const XMLParserException& e) {
        EXPECT_EQ(e.getCode(), 6);
    }
    try {
        builder->parseFile((dir / "missing.xml").c_str());
        ADD_FAILURE() << "no failure";
    } catch (const XMLParserException& e) {
        // A file that is not there gives 0, a code apart from those of the text's content.
        EXPECT_EQ(e.getCode(), 0);
    }
    std::filesystem::remove_all(dir);
}

// Calls the handler directly, without a parser, to pin the order it demands: setDocument,
// startElement, then each attributeName followed by its attributeValue, then endEmptyElement.
TEST(XmlEventHandler, EventsWithoutADocumentOrOutOfPlace) {
    DOMEventHandler handler;
    // Gives the code of the exception that the call throws, or -1 when it returns normally.
    auto code = [&](auto&& call) {
        try {
            call();
        } catch (const XMLParserException& e) {
            return e.getCode();
        }
        return -1;
    };
    // With no document set, the events answer 7. Once there is one, the same endEmptyElement
    // answers 11, because no element is open.
    EXPECT_EQ(code([&] { handler.startElement("a"); }), 7);
    EXPECT_EQ(code([&] { handler.characters("a"); }), 7);
    EXPECT_EQ(code([&] { handler.endEmptyElement(); }), 7);
    DocumentImpl document;
    handler.setDocument(&document);
    EXPECT_EQ(code([&] { handler.attributeName("a"); }), 11);  // outside a start tag
    EXPECT_EQ(code([&] { handler.attributeValue("v"); }), 11);  // no attribute waits
    EXPECT_EQ(code([&] { handler.endEmptyElement(); }), 11);
    handler.startElement("e");
    handler.attributeName("a");
    EXPECT_EQ(code([&] { handler.attributeName("b"); }), 11);  // a waits for its value
    // The refused name b has not replaced a, so this value goes to a, as the tree below shows.
    handler.attributeValue("v");
    handler.endEmptyElement();
    EXPECT_EQ(xml_tree_text::TreeText(&document), "e(e)[a=v,]{}");
    // The document is declared after the handler and so is destroyed first. Detaching it keeps the
    // handler from holding a pointer to a dead object.
    handler.setDocument(nullptr);
}

}  // namespace
