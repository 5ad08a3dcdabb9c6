// The parser against python3's xml.dom.minidom on generated documents inside the subset
// (attributes, the four entities, comments, nesting), each also checked by `xmllint --noout`.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "admin/xml_parser.h"
#include "tests/support/python_oracle.h"
#include "tests/support/xml_tree_text.h"

namespace {

// Writes one random document of the subset that both parsers read alike.
class XmlDocumentMaker {
public:
    // The standard fixes the output of mt19937 for a given seed, and the helpers below reduce it
    // with % instead of a library distribution, so one seed gives the same documents on every
    // platform.
    explicit XmlDocumentMaker(uint32_t seed) : m_random(seed) {}

    // The declaration must stand at byte 0, since the parser answers 1 to anything before it.
    // Element is called once at depth 0, which gives the single root that well-formed XML
    // requires.
    std::string Make() {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (Chance(3)) out += "<!-- before -->\n";
        Element(out, 0);
        if (Chance(3)) out += "\n<!--after-->";
        out += "\n";
        return out;
    }

private:
    bool Chance(int oneIn) { return m_random() % static_cast<uint32_t>(oneIn) == 0; }
    // Gives 0 to n - 1. The callers write their array's size by hand, so a piece added to a list
    // is not drawn until the number at the call grows with it.
    int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

    std::string Name() {
        static const char* names[] = {"users", "user", "foreign_key", "name", "email", "groups", "g", "a-b", "x.y", "\xE5\x90\x8D"};
        return names[Below(10)];
    }

    // Joins one to five pieces, so a text is never empty. "&amp;lt;" must come out as "&lt;" in
    // both trees, which shows that entities are decoded once. No piece holds a carriage return: an
    // XML parser turns it into a line feed, while ours keeps it.
    std::string Text() {
        static const char* pieces[] = {"abc", " ", "\n", "\t", "&lt;", "&gt;", "&amp;", "&quot;", "&amp;lt;",
                                       "\xE5\xB1\xB1\xE7\x94\xB0", "x>y", "'", "=", "\"", "-"};
        std::string out;
        for (int i = Below(5) + 1; i > 0; --i) out += pieces[Below(15)];
        return out;
    }

    // Joins none to three pieces, so a value may be empty. Slashes are left out because our parser
    // answers 5 to them, and entities because it keeps them undecoded in values. Tabs and line
    // feeds are left out because XML turns them into spaces there.
    std::string Value() {
        static const char* pieces[] = {"1", "v", " ", "a b", "\xE5\x80\xA4", "x.y", "-", "_", "'", "="};
        std::string out;
        for (int i = Below(4); i > 0; --i) out += pieces[Below(10)];
        return out;
    }

    void Element(std::string& out, int depth) {
        std::string name = Name();
        out += "<" + name;
        // A name drawn twice overwrites its first value here. Written twice in one tag it would
        // not be well-formed XML, though our parser accepts it.
        std::map<std::string, std::string> attributes;
        static const char* attributeNames[] = {"id", "type", "b", "a", "z9", "k-k"};
        for (int i = Below(4); i > 0; --i) attributes[attributeNames[Below(6)]] = Value();
        for (auto& [key, value] : attributes) out += (Chance(4) ? "\n  " : " ") + key + "=\"" + value + "\"";
        if (Chance(4)) {
            out += Chance(2) ? "/>" : " />";
            return;
        }
        out += ">";
        // Elements at depth 6 get no children, which ends the recursion.
        int children = depth < 6 ? Below(5) : 0;
        bool lastText = false;
        for (int i = 0; i < children; ++i) {
            int kind = Below(4);
            // A text drawn straight after a text falls through to the last branch and becomes an
            // element, so two runs of text never touch.
            if (kind == 0 && !lastText) {
                out += Text();
                lastText = true;
                continue;
            }
            lastText = false;
            if (kind == 1)
                out += "<!--" + std::string(Chance(2) ? " c - d " : "x") + "-->";
            else
                Element(out, depth + 1);
        }
        out += "</" + name + ">";
    }

    std::mt19937 m_random;
};

// Our tree without the text at document level, which minidom does not keep.
std::string TreeWithoutOuterText(Document* document) {
    // The next sibling is read before the node is deleted. Only direct children of the document
    // are looked at, so text inside elements stays in the comparison.
    for (Node* n = document->getFirstChild(); n;) {
        Node* next = n->getNextSibling();
        if (n->getNodeType() == Node::TEXT_NODE) delete document->removeChild(n);
        n = next;
    }
    return xml_tree_text::TreeText(document);
}

TEST(XmlOracle, SameTreesAsMinidomOnGeneratedDocuments) {
    auto dir = std::filesystem::path(::testing::TempDir()) / "xml_oracle_documents";
    // The script is given the whole folder, so files left there by an aborted run could add rows
    // that have no tree in ours.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::map<std::string, std::string> ours;
    DocumentBuilder* builder = CreateDocumentBuilder();
    XmlDocumentMaker maker(20240601);
    std::string files;
    for (int i = 0; i < 200; ++i) {
        std::string text = maker.Make();
        char name[32];
        std::snprintf(name, sizeof name, "doc%03d.xml", i);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // another process reads it.
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        files += " " + (dir / name).string();
        Document* document = nullptr;
        try {
            document = builder->parseText(text.data(), static_cast<int32_t>(text.size()));
        } catch (const XMLParserException& e) {
            ADD_FAILURE() << name << " fails with " << e.getCode() << ":\n" << text;
            // The failed document gets no entry in ours, so the row count below differs as well.
            continue;
        }
        ours[name] = TreeWithoutOuterText(document);
        builder->releaseDocument(document);
    }
    ReleaseDocumentBuilder(builder);

    auto rows = oracle::Rows(oracle::Tool("xml_minidom_tree.py") + " " + dir.string());
    ASSERT_EQ(rows.size(), ours.size()) << "python3 with xml.dom.minidom is needed";
    for (auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        // A row holds a file name and the hex of minidom's tree. An unknown name makes ours[...]
        // an empty string, which then fails to match.
        EXPECT_EQ(oracle::Hex(ours[row[0]]), row[1]) << row[0] << "\nours: " << ours[row[0]];
    }
    // Each document is well-formed XML for libxml2 too.
    std::string cmd = "xmllint --noout" + files + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string messages;
    char buf[4096];
    // The pipe is read to its end before pclose, so that xmllint cannot block on a full pipe while
    // pclose waits for it.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) messages.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(messages, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
