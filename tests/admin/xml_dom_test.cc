// The document model: text entities, attribute maps, the child operations (nodes moved between
// parents, cycles refused), character data ranges, clones, and deep trees on a small stack.
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/xml_dom.h"

namespace {

// Turns the outcome of a call into a number a test can compare: the code of a thrown DOMException,
// or 0 if the call returned. Any other kind of exception passes through to the test framework and
// fails the test.
template <class F>
int16_t DomCode(F&& call) {
    try {
        call();
    } catch (const DOMException& e) {
        return e.getCode();
    }
    return 0;
}

// The names of a node's children, by the child list and again by the sibling links both ways,
// so that a link left behind shows as a difference.
std::string ChildNames(const Node* parent) {
    // Three walks build the same string, so the checks below use EXPECT rather than ASSERT: the
    // function returns a value, and ASSERT needs a void function.
    std::string byList, forward, backward;
    const NodeList* children = parent->getChildNodes();
    for (int32_t i = 0; i < children->getLength(); ++i) {
        byList += children->item(i)->getNodeName();
        // Each child must also point back at this parent, which catches a node that is in a list
        // but still names an old parent.
        EXPECT_EQ(children->item(i)->getParentNode(), parent);
    }
    for (const Node* n = parent->getFirstChild(); n; n = n->getNextSibling()) forward += n->getNodeName();
    // Names are put in front because this walk starts at the end: for x, a, b, c it builds "c",
    // "bc", "abc", "xabc", which can then be compared with the forward walks.
    for (const Node* n = parent->getLastChild(); n; n = n->getPreviousSibling()) backward = n->getNodeName() + backward;
    EXPECT_EQ(byList, forward);
    EXPECT_EQ(byList, backward);
    return byList;
}

// Lists the attributes in map order as "name=value;" pairs, so one string checks order, values and
// count. Use it only where every attribute has a value: an unset one answers null, which must not
// be added to a std::string.
std::string AttributeNames(const Element* e) {
    std::string names;
    const NamedNodeMap* map = e->getAttributes();
    for (int32_t i = 0; i < map->getLength(); ++i) names += std::string(map->item(i)->getNodeName()) + "=" + map->item(i)->getNodeValue() + ";";
    return names;
}

struct DomDocument : ::testing::Test {
    // The fixture is rebuilt for each test and outlives the test body, so nodes held by unique_ptr
    // in a test are freed before their document.
    std::unique_ptr<Document> doc{new DocumentImpl};
    // The element returned has no parent and belongs to the caller until it is put into a tree, so
    // each test either appends it or wraps it in a unique_ptr.
    Element* Make(const char* name) { return doc->createElement(name); }
};

TEST_F(DomDocument, TextEntitiesAreReplacedOnceAndOnlyInTexts) {
    // Replacement is a single pass: in "&amp;lt;" the first five bytes become "&" and the "lt;"
    // after it is not read again with it, giving "&lt;". The entities &apos; and &#60; stay as
    // written, as does an ampersand that starts no complete entity, such as the cut-off "&am".
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"&lt;b&gt; &amp;amp;", "<b> &amp;"},
        {"&amp;lt;", "&lt;"},
        {"&quot;q&quot;&apos;&#60;", "\"q\"&apos;&#60;"},
        {"&&lt;&", "&<&"},
        {"&am", "&am"},
    };
    for (auto& c : cases) {
        std::unique_ptr<Text> text(doc->createTextNode(c.given));
        EXPECT_STREQ(text->getData(), c.stored) << c.given;
        EXPECT_STREQ(text->getNodeValue(), c.stored);
    }
    // Comments and attribute values are stored exactly as given; replacement belongs to the
    // creation of text nodes.
    std::unique_ptr<Comment> comment(doc->createComment("&lt;"));
    EXPECT_STREQ(comment->getData(), "&lt;");
    std::unique_ptr<Element> e(Make("e"));
    e->setAttribute("a", "&lt;");
    EXPECT_STREQ(e->getAttribute("a"), "&lt;");
}

TEST_F(DomDocument, NodeKindsAnswerTheirNamesAndValues) {
    std::unique_ptr<Element> e(Make("tag"));
    std::unique_ptr<Attr> a(doc->createAttribute("name"));
    std::unique_ptr<Text> t(doc->createTextNode("x"));
    std::unique_ptr<Comment> c(doc->createComment("y"));
    EXPECT_EQ(e->getNodeType(), Node::ELEMENT_NODE);
    EXPECT_EQ(e->getNodeValue(), nullptr);
    EXPECT_EQ(a->getNodeValue(), nullptr);  // until set
    a->setNodeValue("v");
    EXPECT_STREQ(a->getValue(), "v");
    EXPECT_STREQ(t->getNodeName(), "#text");
    EXPECT_STREQ(c->getNodeName(), "#comment");
    EXPECT_STREQ(doc->getNodeName(), "#document");
    EXPECT_EQ(doc->getOwnerDocument(), nullptr);
    EXPECT_EQ(e->getOwnerDocument(), doc.get());
    // An element has a map even with no attributes set, so callers can loop over it without a null
    // check; a text node has none.
    EXPECT_NE(e->getAttributes(), nullptr);
    EXPECT_EQ(t->getAttributes(), nullptr);
    // Node kinds that the document does not create are answered with null, not with an exception,
    // so a caller has to test the result.
    EXPECT_EQ(doc->createCDATASection("x"), nullptr);
    EXPECT_EQ(doc->createProcessingInstruction("x", "y"), nullptr);
    EXPECT_EQ(doc->createEntityReference("x"), nullptr);
    // Creating nodes does not place them: e exists, but the document has no root element until one
    // is appended.
    EXPECT_EQ(doc->getDocumentElement(), nullptr);
}

TEST_F(DomDocument, AttributesAreKeptInByteOrderOfTheirNames) {
    std::unique_ptr<Element> e(Make("e"));
    // A missing attribute reads as an empty string, so this call cannot tell absent from empty;
    // getNamedItem, which gives null, can.
    EXPECT_STREQ(e->getAttribute("missing"), "");
    e->setAttribute("b", "1");
    e->setAttribute("a", "2");
    e->setAttribute("c", "3");
    // The byte is 224 unsigned but -32 as a signed char, so a comparison of plain chars could sort
    // it before "a" (97).
    e->setAttribute("\xE0", "4");  // above every ASCII name as an unsigned byte
    EXPECT_EQ(AttributeNames(e.get()), "a=2;b=1;c=3;\xE0=4;");

    Attr* first = e->getAttributeNode("b");
    Attr* again = doc->createAttribute("b");
    again->setValue("5");
    // The displaced node comes back to the caller, who must free it; the map now owns the new one.
    std::unique_ptr<Attr> replaced(e->setAttributeNode(again));
    EXPECT_EQ(replaced.get(), first);
    EXPECT_EQ(AttributeNames(e.get()), "a=2;b=5;c=3;\xE0=4;");
    // A non-null answer here would make the caller free a node that the map still holds.
    EXPECT_EQ(e->setAttributeNode(again), nullptr);  // the same node again replaces nothing

    std::unique_ptr<Element> one(Make("one"));
    one->setAttribute("x", "1");
    one->setAttribute("x", "2");
    EXPECT_EQ(AttributeNames(one.get()), "x=2;");

    // Removal goes by the node itself, not its name: the replaced node is also called "b", yet the
    // "b" now in the map is a different one and stays.
    EXPECT_EQ(DomCode([&] { e->removeAttributeNode(replaced.get()); }), DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(AttributeNames(e.get()), "a=2;b=5;c=3;\xE0=4;");
    std::unique_ptr<Attr> removed(e->removeAttributeNode(again));
    e->removeAttribute("a");
    // Removing an unknown name is silently accepted, unlike removeAttributeNode with a node that
    // is not in the map.
    e->removeAttribute("none");
    EXPECT_EQ(AttributeNames(e.get()), "c=3;\xE0=4;");
    EXPECT_EQ(e->getAttributes()->getNamedItem("b"), nullptr);
}

TEST_F(DomDocument, AttributesOfAnotherDocumentOrHeldElsewhereAreRefused) {
    DocumentImpl other;
    std::unique_ptr<Element> e(Make("e")), f(Make("f"));
    std::unique_ptr<Attr> foreign(other.createAttribute("a"));
    // A refused node stays with its caller, so the unique_ptr still has to free it.
    EXPECT_EQ(DomCode([&] { e->setAttributeNode(foreign.get()); }), DOMException::WRONG_DOCUMENT_ERR);
    Attr* held = doc->createAttribute("a");
    e->setAttributeNode(held);
    // In two maps, or in a map and a tree, it would be freed twice.
    EXPECT_EQ(DomCode([&] { f->setAttributeNode(held); }), DOMException::INUSE_ATTRIBUTE_ERR);
    // An attribute is not a permitted child of an element, whoever holds it.
    EXPECT_EQ(DomCode([&] { f->appendChild(held); }), DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_FALSE(f->hasChildNodes());
    EXPECT_EQ(f->getAttributes()->getLength(), 0);
}

TEST_F(DomDocument, ChildOperationsKeepListAndLinksTogether) {
    Element* root = Make("r");
    doc->appendChild(root);
    Element *a = Make("a"), *b = Make("b"), *c = Make("c"), *x = Make("x");
    root->appendChild(a);
    root->appendChild(b);
    root->appendChild(c);
    EXPECT_EQ(root->insertBefore(x, a), x);
    EXPECT_EQ(ChildNames(root), "xabc");
    EXPECT_EQ(root->getFirstChild(), x);
    EXPECT_EQ(x->getNextSibling(), a);
    EXPECT_EQ(a->getPreviousSibling(), x);
    EXPECT_EQ(root->getLastChild(), c);

    // A removed child belongs to the caller. The checks below also need its parent and sibling
    // links cleared, or it would still lead into the old tree.
    std::unique_ptr<Node> gone(root->removeChild(a));
    EXPECT_EQ(ChildNames(root), "xbc");
    EXPECT_EQ(x->getNextSibling(), b);
    EXPECT_EQ(b->getPreviousSibling(), x);
    EXPECT_EQ(gone->getParentNode(), nullptr);
    EXPECT_EQ(gone->getNextSibling(), nullptr);
    EXPECT_EQ(gone->getPreviousSibling(), nullptr);

    Element* y = Make("y");
    // The new child takes the place of b, and b is handed back to the caller to free.
    std::unique_ptr<Node> old(root->replaceChild(y, b));
    EXPECT_EQ(old.get(), b);
    EXPECT_EQ(ChildNames(root), "xyc");

    // Failures change nothing.
    std::unique_ptr<Element> loose(Make("z"));
    EXPECT_EQ(DomCode([&] { root->insertBefore(loose.get(), gone.get()); }), DOMException::NOT_FOUND_ERR);
    // A null reference is an error here and does not mean "insert at the end"; appendChild does
    // that.
    EXPECT_EQ(DomCode([&] { root->insertBefore(loose.get(), nullptr); }), DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(DomCode([&] { root->replaceChild(loose.get(), gone.get()); }), DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(DomCode([&] { root->removeChild(gone.get()); }), DOMException::NOT_FOUND_ERR);
    DocumentImpl other;
    std::unique_ptr<Element> foreign(other.createElement("f"));
    EXPECT_EQ(DomCode([&] { root->appendChild(foreign.get()); }), DOMException::WRONG_DOCUMENT_ERR);
    // The owner check works in both directions: a document also refuses a node that another
    // document created.
    EXPECT_EQ(DomCode([&] { other.appendChild(loose.get()); }), DOMException::WRONG_DOCUMENT_ERR);
    EXPECT_EQ(ChildNames(root), "xyc");
    // The failed calls must leave this node without a parent, since the unique_ptr frees it at the
    // end of the test.
    EXPECT_EQ(loose->getParentNode(), nullptr);
}

TEST_F(DomDocument, ANodeWithAParentIsTakenOutBeforeItMoves) {
    Element *p = Make("p"), *q = Make("q");
    doc->appendChild(p);
    doc->appendChild(q);
    Element *a = Make("a"), *b = Make("b"), *c = Make("c");
    p->appendChild(a);
    p->appendChild(b);
    p->appendChild(c);

    q->appendChild(b);  // from p to q
    EXPECT_EQ(ChildNames(p), "ac");
    EXPECT_EQ(ChildNames(q), "b");
    q->appendChild(b);  // appended twice: once in the list
    EXPECT_EQ(ChildNames(q), "b");
    // Taking c out of "ac" leaves "a", and putting it before a gives "ca".
    p->insertBefore(c, a);  // within one parent
    EXPECT_EQ(ChildNames(p), "ca");
    // The node is its own reference here: once taken out, it could no longer be found as the place
    // to insert, so this case must leave the list as it is.
    p->insertBefore(a, a);
    EXPECT_EQ(ChildNames(p), "ca");
    std::unique_ptr<Node> replaced(q->replaceChild(a, b));  // a leaves p for q
    EXPECT_EQ(ChildNames(p), "c");
    EXPECT_EQ(ChildNames(q), "a");
    // Ownership passes back to the tree; keeping the unique_ptr as well would free b twice.
    p->appendChild(replaced.release());
    // Replacing a node by itself leaves it in the tree, so the result must not be freed as a
    // replaced child normally would be.
    p->replaceChild(c, c);
    EXPECT_EQ(ChildNames(p), "cb");
    // From "cb", b is first taken out, leaving "c", and then takes the place of c. That leaves c
    // without a parent, so the test has to delete it.
    p->replaceChild(b, c);  // b replaces its own sibling
    delete c;
    EXPECT_EQ(ChildNames(p), "b");
    // Every node is in one place: destroying the document frees each once (AddressSanitizer).
}

TEST_F(DomDocument, ANodeCannotGoBelowItself) {
    Element *a = Make("a"), *b = Make("b"), *c = Make("c");
    doc->appendChild(a);
    a->appendChild(b);
    b->appendChild(c);
    EXPECT_EQ(DomCode([&] { c->appendChild(a); }), DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(DomCode([&] { b->appendChild(b); }), DOMException::HIERARCHY_REQUEST_ERR);
    // A null reference alone gives NOT_FOUND_ERR, so this result shows that the check for a cycle
    // comes before the look at the reference.
    EXPECT_EQ(DomCode([&] { c->insertBefore(b, nullptr); }), DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(ChildNames(doc.get()), "a");
    EXPECT_EQ(ChildNames(a), "b");
    EXPECT_EQ(ChildNames(b), "c");
}

TEST_F(DomDocument, CharacterDataRanges) {
    // Each row starts from "abcdef" (length 6) and names the expected code, 0 or 1
    // (INDEX_SIZE_ERR), and the data afterwards, which is unchanged after an error. Inserting
    // accepts offset 6, while substring, delete and replace refuse it, even with count 0. A count
    // past the end is cut: substring(4, 9) gives the two bytes "ef".
    struct Case {
        const char* name;
        std::function<void(CharacterData*)> call;
        int16_t code;
        const char* after;
    } cases[] = {
        {"substring in range", [](CharacterData* d) { EXPECT_STREQ(d->substringData(1, 2), "bc"); }, 0, "abcdef"},
        {"substring past the end", [](CharacterData* d) { EXPECT_STREQ(d->substringData(4, 9), "ef"); }, 0, "abcdef"},
        {"substring at the length", [](CharacterData* d) { d->substringData(6, 1); }, 1, "abcdef"},
        {"substring negative", [](CharacterData* d) { d->substringData(-1, 1); }, 1, "abcdef"},
        {"substring negative count", [](CharacterData* d) { d->substringData(0, -1); }, 1, "abcdef"},
        {"append", [](CharacterData* d) { d->appendData("gh"); }, 0, "abcdefgh"},
        {"insert at the length", [](CharacterData* d) { d->insertData(6, "X"); }, 0, "abcdefX"},
        {"insert at 0", [](CharacterData* d) { d->insertData(0, "X"); }, 0, "Xabcdef"},
        {"insert past the length", [](CharacterData* d) { d->insertData(7, "X"); }, 1, "abcdef"},
        {"delete", [](CharacterData* d) { d->deleteData(1, 2); }, 0, "adef"},
        {"delete past the end", [](CharacterData* d) { d->deleteData(4, 100); }, 0, "abcd"},
        {"delete at the length", [](CharacterData* d) { d->deleteData(6, 1); }, 1, "abcdef"},
        {"replace", [](CharacterData* d) { d->replaceData(1, 2, "XYZ"); }, 0, "aXYZdef"},
        {"replace past the end", [](CharacterData* d) { d->replaceData(2, 100, "XY"); }, 0, "abXY"},
        {"replace by nothing", [](CharacterData* d) { d->replaceData(2, 2, ""); }, 0, "abcdef"},
        {"replace at the length", [](CharacterData* d) { d->replaceData(6, 0, "X"); }, 1, "abcdef"},
        {"set", [](CharacterData* d) { d->setData("q"); }, 0, "q"},
    };
    for (auto& c : cases) {
        // Text and comment nodes must behave alike, and each run gets a fresh node so that no row
        // sees the changes of another.
        for (bool comment : {false, true}) {
            // The cast gives both branches a common type; Text* and Comment* do not convert to
            // each other.
            std::unique_ptr<CharacterData> d(comment ? static_cast<CharacterData*>(doc->createComment("abcdef"))
                                                     : doc->createTextNode("abcdef"));
            EXPECT_EQ(DomCode([&] { c.call(d.get()); }), c.code) << c.name;
            EXPECT_STREQ(d->getData(), c.after) << c.name;
            EXPECT_EQ(d->getLength(), static_cast<int32_t>(std::string(c.after).size())) << c.name;
        }
    }
    // The explicit length of 3 is needed because a plain C string would end at the NUL.
    std::unique_ptr<Text> nul(doc->createTextNode(std::string_view("a\0b", 3)));
    EXPECT_EQ(nul->getLength(), 3);  // every byte counts, a NUL too
}

TEST_F(DomDocument, SplitTextKeepsTheBytesAndPlacesTheTailAfter) {
    Element* p = Make("p");
    doc->appendChild(p);
    Text* t = doc->createTextNode("ab&amp;lt;cd");  // stored as "ab&lt;cd"
    p->appendChild(t);
    p->appendChild(Make("z"));
    // The tail is cut from the stored bytes and must not go through entity replacement again,
    // which would turn "&lt;cd" into "<cd". The element z behind t shows that the tail is placed
    // right after t and not at the end.
    Text* tail = t->splitText(2);
    EXPECT_STREQ(t->getData(), "ab");
    EXPECT_STREQ(tail->getData(), "&lt;cd");
    EXPECT_EQ(ChildNames(p), "#text#textz");
    EXPECT_EQ(t->getNextSibling(), tail);
    // After the split t holds just "ab", so 3 is past its length of 2. An offset equal to the
    // length is allowed, as the split of "xy" at 2 shows.
    EXPECT_EQ(DomCode([&] { t->splitText(3); }), DOMException::INDEX_SIZE_ERR);
    std::unique_ptr<Text> loose(doc->createTextNode("xy"));
    // Without a parent there is nowhere to insert the tail, so the caller owns it; in the split
    // above, the tree owns it.
    std::unique_ptr<Text> end(loose->splitText(2));
    EXPECT_STREQ(loose->getData(), "xy");
    EXPECT_STREQ(end->getData(), "");
}

TEST_F(DomDocument, ClonesCarryAttributesValuesAndChildren) {
    Element* e = Make("e");
    doc->appendChild(e);
    e->setAttribute("b", "2");
    e->setAttribute("a", "1");
    e->appendChild(doc->createTextNode("&amp;lt;"));
    Element* inner = Make("i");
    e->appendChild(inner);
    inner->appendChild(doc->createComment("c"));

    // A shallow clone leaves out the children but keeps the attributes. It has no owner document
    // and belongs to the caller.
    std::unique_ptr<Node> shallow(e->cloneNode(false));
    EXPECT_EQ(shallow->getOwnerDocument(), nullptr);
    EXPECT_EQ(AttributeNames(static_cast<Element*>(shallow.get())), "a=1;b=2;");
    EXPECT_FALSE(shallow->hasChildNodes());

    std::unique_ptr<Node> deep(e->cloneNode(true));
    EXPECT_EQ(ChildNames(deep.get()), "#texti");
    EXPECT_STREQ(deep->getFirstChild()->getNodeValue(), "&lt;");  // copied, not replaced again
    EXPECT_EQ(ChildNames(deep->getLastChild()), "#comment");
    EXPECT_EQ(deep->getFirstChild()->getOwnerDocument(), nullptr);
    // The clone has attribute nodes of its own, so a later change to the original does not reach
    // it.
    e->setAttribute("a", "changed");
    EXPECT_EQ(AttributeNames(static_cast<Element*>(deep.get())), "a=1;b=2;");
    // Two clones (both without a document) can be joined.
    deep->appendChild(shallow.release());
    EXPECT_EQ(ChildNames(deep.get()), "#textie");

    std::unique_ptr<Attr> attr(doc->createAttribute("n"));
    attr->setValue("v");
    std::unique_ptr<Node> attrClone(attr->cloneNode(false));
    EXPECT_STREQ(attrClone->getNodeValue(), "v");
    std::unique_ptr<Attr> unset(doc->createAttribute("n"));
    std::unique_ptr<Node> unsetClone(unset->cloneNode(true));
    // An unset value stays null in the clone and does not turn into an empty string.
    EXPECT_EQ(unsetClone->getNodeValue(), nullptr);

    std::unique_ptr<Document> copy(static_cast<Document*>(doc->cloneNode(true)));
    EXPECT_EQ(ChildNames(copy.get()), "e");
    Node* copied = copy->getFirstChild();
    // Unlike the clone of an element, the clone of a document becomes the owner of all its copied
    // nodes; with a null owner they would fail the owner check when new nodes are appended.
    EXPECT_EQ(copied->getOwnerDocument(), copy.get());
    EXPECT_EQ(copied->getFirstChild()->getOwnerDocument(), copy.get());
    // The copy's own nodes pass its owner check.
    copied->appendChild(copy->createElement("new"));
    copy->appendChild(copy->createComment("k"));
    EXPECT_EQ(ChildNames(copied), "#textinew");
    std::unique_ptr<Node> empty(doc->cloneNode(false));
    EXPECT_FALSE(empty->hasChildNodes());
}

// Runs the call on a thread with a small stack: a recursion in proportion to the depth of a tree
// of 100,000 levels overflows it.
void OnSmallStack(std::function<void()> call) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // This is 524,288 bytes, about 5 for each of 100,000 levels, which is less than one return
    // address per level on a 64-bit platform.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create takes; the call itself travels through the void pointer.
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &call), 0);
    // The thread uses call through a pointer into this stack frame, so the function must not
    // return before the thread ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(DomDeepTree, DestroyCloneAndAdoptWithoutDeepRecursion) {
    // Being static, the constant can be used in the lambda below without a capture.
    static constexpr int kDepth = 100000;
    OnSmallStack([] {
        // Raw pointers let the deletes at the end run on the small stack, where a recursive
        // destructor would overflow.
        auto* doc = new DocumentImpl;
        Node* at = doc;
        for (int i = 0; i < kDepth; ++i) {
            Element* e = doc->createElement("d");
            if (i % 1000 == 0) e->setAttribute("n", std::to_string(i));
            // appendChild returns the node it appended, so each round goes one level deeper.
            at = at->appendChild(e);
        }
        at->appendChild(doc->createTextNode("leaf"));
        Node* clone = doc->getFirstChild()->cloneNode(true);
        int depth = 0;
        const Node* n = clone;
        // The walk takes 99,999 steps from the top element to the lowest and one more to the text
        // leaf, which makes exactly kDepth.
        for (; n->getFirstChild(); n = n->getFirstChild()) ++depth;
        EXPECT_EQ(depth, kDepth);
        EXPECT_STREQ(n->getNodeValue(), "leaf");
        Node* docCopy = doc->cloneNode(true);  // sets the owner all the way down
        const Node* last = docCopy;
        while (last->getFirstChild()) last = last->getFirstChild();
        EXPECT_EQ(last->getOwnerDocument(), docCopy);
        delete docCopy;
        delete clone;
        delete doc;
    });
}

TEST(DomNodeList, GrowsAndAnswersNullOutsideItsRange) {
    NodeListImpl list;
    // The nodes are declared after the list and so are freed before it; the list holds plain
    // pointers and must not touch them when it is destroyed. Documents serve here simply as nodes
    // that can be made directly.
    std::vector<std::unique_ptr<DocumentImpl>> nodes;
    for (int i = 0; i < 5; ++i) nodes.emplace_back(new DocumentImpl);
    EXPECT_EQ(list.item(0), nullptr);
    // An insert index may be at most the current length, so 1 is refused on an empty list and 0 is
    // accepted. Refusal is a null result, not an exception.
    EXPECT_EQ(list.insert(1, nodes[0].get()), nullptr);
    EXPECT_EQ(list.insert(0, nodes[0].get()), nodes[0].get());
    list.append(nodes[1].get());
    list.insert(1, nodes[2].get());  // 0 2 1
    EXPECT_EQ(list.indexOf(nodes[1].get()), 2);
    EXPECT_EQ(list.indexOf(nodes[3].get()), -1);
    // Replace needs an existing entry: with three nodes, index 3 is refused, though an insert
    // could use it.
    EXPECT_EQ(list.replace(3, nodes[3].get()), nullptr);
    EXPECT_EQ(list.replace(0, nodes[3].get()), nodes[0].get());  // 3 2 1
    EXPECT_EQ(list.remove(-1), nullptr);
    // The node removed is returned, and later entries move down: the one at index 2 is then found
    // at 1.
    EXPECT_EQ(list.remove(1), nodes[2].get());  // 3 1
    EXPECT_EQ(list.getLength(), 2);
    EXPECT_EQ(list.item(1), nodes[1].get());
    EXPECT_EQ(list.item(2), nullptr);
}

}  // namespace
