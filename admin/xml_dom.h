// The document object model that the XML parser fills and the groupware user sync reads: element,
// attribute, text, comment and document nodes over byte strings (no character-set conversion, no
// namespaces).
//
// Every node kind is an abstract interface with one implementation class; the implementations share
// NodeImpl, which holds the tree links. A node owns its children (and an element its attributes):
// destroying a node destroys its whole subtree, without stack in proportion to its depth. Nodes
// taken out of a tree (removeChild, replaceChild, removeNamedItem, removeAttributeNode) belong to
// the caller. Texts come in as byte views and go out as NUL-terminated buffers owned by the node
// (null where the node has no value); a text node's getLength counts every byte, a NUL included.
//
// Failures throw DOMException by value; an operation that throws changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Node;
class Document;
class DocumentImpl;
class NodeImpl;

// The failure of a model operation: the W3C code.
class DOMException {
public:
    enum : int16_t {
        INDEX_SIZE_ERR = 1,          // an offset or count outside the character data
        HIERARCHY_REQUEST_ERR = 3,   // a node put below itself, or an attribute that a map holds
        WRONG_DOCUMENT_ERR = 4,      // a node of another document
        NOT_FOUND_ERR = 8,           // a reference node that is not where it is looked for
        INUSE_ATTRIBUTE_ERR = 10,    // an attribute that another element (or a tree) holds
    };
    explicit DOMException(int16_t code) : m_code(code) {}
    int16_t getCode() const { return m_code; }

private:
    int16_t m_code;
};

// An indexed list of nodes; it does not own them.
class NodeList {
public:
    virtual ~NodeList() = default;
    virtual int32_t getLength() const = 0;
    // Null outside 0..length-1.
    virtual Node* item(int32_t index) = 0;
    virtual const Node* item(int32_t index) const = 0;
};

// Nodes looked up by name (an element's attributes).
class NamedNodeMap {
public:
    virtual ~NamedNodeMap() = default;
    // Null when absent.
    virtual Node* getNamedItem(std::string_view name) = 0;
    virtual const Node* getNamedItem(std::string_view name) const = 0;
    // Puts the node under its name; answers the node it replaces (now the caller's) or null.
    virtual Node* setNamedItem(Node* node) = 0;
    // Takes the node of that name out and answers it (now the caller's); null when absent.
    virtual Node* removeNamedItem(std::string_view name) = 0;
    // In ascending byte order of the names; null outside 0..length-1.
    virtual Node* item(int32_t index) = 0;
    virtual const Node* item(int32_t index) const = 0;
    virtual int32_t getLength() const = 0;
};

class Node {
public:
    enum : int16_t {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9,
    };
    virtual ~Node() = default;
    virtual int16_t getNodeType() const = 0;
    // The tag or attribute name, or "#text", "#comment", "#document".
    virtual const char* getNodeName() const = 0;
    // An attribute's value (null until set), a text's or comment's data; null for the others.
    virtual const char* getNodeValue() const = 0;
    // Sets what getNodeValue answers; no effect on elements and documents.
    virtual void setNodeValue(std::string_view value) = 0;
    virtual NodeList* getChildNodes() = 0;
    virtual const NodeList* getChildNodes() const = 0;
    virtual Node* getFirstChild() = 0;
    virtual const Node* getFirstChild() const = 0;
    virtual Node* getLastChild() = 0;
    virtual const Node* getLastChild() const = 0;
    virtual Node* getNextSibling() = 0;
    virtual const Node* getNextSibling() const = 0;
    virtual Node* getPreviousSibling() = 0;
    virtual const Node* getPreviousSibling() const = 0;
    // Null for a document and for nodes made by cloneNode.
    virtual Document* getOwnerDocument() = 0;
    virtual const Document* getOwnerDocument() const = 0;
    virtual Node* getParentNode() = 0;
    virtual const Node* getParentNode() const = 0;
    // An element's attributes; null for every other node.
    virtual NamedNodeMap* getAttributes() = 0;
    virtual const NamedNodeMap* getAttributes() const = 0;
    // The child operations. A new child must belong to this node's document (4) and must not be
    // this node or one of its ancestors, nor an attribute that an element holds (3). A new child
    // that sits in a tree is taken out of it first. insertBefore, replaceChild and removeChild
    // raise 8 when the reference node is not a child of this node.
    virtual Node* appendChild(Node* newChild) = 0;  // answers newChild
    virtual Node* insertBefore(Node* newChild, Node* refChild) = 0;  // answers newChild
    virtual Node* replaceChild(Node* newChild, Node* oldChild) = 0;  // answers oldChild, now the caller's
    virtual Node* removeChild(Node* oldChild) = 0;  // answers oldChild, now the caller's
    virtual bool hasChildNodes() const = 0;
    // A new node owned by the caller. An element's clone carries clones of its attributes, an
    // attribute's its value; with deep, clones of the children too. The clones of a node other
    // than a document belong to no document; a document's deep clone owns its cloned children.
    virtual Node* cloneNode(bool deep) const = 0;
};

class Attr : public Node {
public:
    virtual const char* getName() const = 0;
    virtual bool getSpecified() const = 0;  // always false
    virtual const char* getValue() const = 0;  // null until set
    virtual void setValue(std::string_view value) = 0;
};

class Element : public Node {
public:
    virtual const char* getTagName() const = 0;
    // The value of that attribute; "" when there is none.
    virtual const char* getAttribute(std::string_view name) const = 0;
    virtual void setAttribute(std::string_view name, std::string_view value) = 0;
    virtual void removeAttribute(std::string_view name) = 0;
    virtual Attr* getAttributeNode(std::string_view name) = 0;
    virtual const Attr* getAttributeNode(std::string_view name) const = 0;
    // Raises 4 for an attribute of another document, 10 for one held elsewhere; answers the
    // attribute it replaces (now the caller's) or null.
    virtual Attr* setAttributeNode(Attr* attr) = 0;
    // Raises 8 when attr is not this element's; answers attr, now the caller's.
    virtual Attr* removeAttributeNode(Attr* attr) = 0;
    virtual NodeList* getElementsByTagName(std::string_view name) = 0;  // null
    virtual const NodeList* getElementsByTagName(std::string_view name) const = 0;  // null
    virtual void normalize() = 0;  // no effect
};

// Offsets and counts in bytes; out of range raises 1.
class CharacterData : public Node {
public:
    virtual const char* getData() const = 0;
    virtual void setData(std::string_view data) = 0;
    virtual int32_t getLength() const = 0;
    // Valid until the next call on this node.
    virtual const char* substringData(int32_t offset, int32_t count) = 0;
    virtual void appendData(std::string_view data) = 0;
    virtual void insertData(int32_t offset, std::string_view data) = 0;
    virtual void deleteData(int32_t offset, int32_t count) = 0;
    virtual void replaceData(int32_t offset, int32_t count, std::string_view data) = 0;
};

class Text : public CharacterData {
public:
    // Moves the data from offset on into a new text node placed after this one (when this one
    // has a parent) and answers it.
    virtual Text* splitText(int32_t offset) = 0;
};

class Comment : public CharacterData {};

class Document : public Node {
public:
    // Nothing sets these three: they answer null. The root element is the first child of type 1.
    virtual Node* getDoctype() = 0;
    virtual const Node* getDoctype() const = 0;
    virtual void* getImplementation() = 0;
    virtual const void* getImplementation() const = 0;
    virtual Element* getDocumentElement() = 0;
    virtual const Element* getDocumentElement() const = 0;
    // New nodes of this document, not yet linked into the tree. A text's "&lt;", "&gt;",
    // "&quot;" and "&amp;" are replaced by the bytes they stand for (no other reference).
    virtual Element* createElement(std::string_view tagName) = 0;
    virtual Text* createTextNode(std::string_view data) = 0;
    virtual Comment* createComment(std::string_view data) = 0;
    virtual Attr* createAttribute(std::string_view name) = 0;
    // The kinds this model lacks: null.
    virtual Node* createCDATASection(std::string_view data) = 0;
    virtual Node* createProcessingInstruction(std::string_view target, std::string_view data) = 0;
    virtual Node* createEntityReference(std::string_view name) = 0;
    virtual NodeList* getElementsByTagName(std::string_view name) = 0;
};

// A growable array of node pointers; grows geometrically.
class NodeListImpl : public NodeList {
public:
    int32_t getLength() const override { return static_cast<int32_t>(m_nodes.size()); }
    Node* item(int32_t index) override;
    const Node* item(int32_t index) const override;
    void append(Node* node) { m_nodes.push_back(node); }
    // 0 <= index <= length; answers the node, null (and no change) outside.
    Node* insert(int32_t index, Node* node);
    // Answers the old node; null and no change outside 0..length-1.
    Node* replace(int32_t index, Node* node);
    // Answers the removed node; null outside 0..length-1.
    Node* remove(int32_t index);
    // First index that holds the pointer; -1 when absent.
    int32_t indexOf(const Node* node) const;
    void clear() { m_nodes.clear(); }

private:
    std::vector<Node*> m_nodes;
};

// Nodes kept in ascending order of their names as unsigned bytes, names unique; owns its nodes.
class NamedNodeMapImpl : public NamedNodeMap {
public:
    NamedNodeMapImpl() = default;
    NamedNodeMapImpl(const NamedNodeMapImpl&) = delete;
    NamedNodeMapImpl& operator=(const NamedNodeMapImpl&) = delete;
    ~NamedNodeMapImpl() override;
    Node* getNamedItem(std::string_view name) override;
    const Node* getNamedItem(std::string_view name) const override;
    Node* setNamedItem(Node* node) override;
    Node* removeNamedItem(std::string_view name) override;
    Node* item(int32_t index) override { return m_nodes.item(index); }
    const Node* item(int32_t index) const override { return m_nodes.item(index); }
    int32_t getLength() const override { return m_nodes.getLength(); }
    int32_t indexOfName(std::string_view name) const;
    // Takes every node out without destroying it (the subtree destroyer's walk).
    void TakeAll(std::vector<Node*>& into);

private:
    // The position of the binary search: the entry of that name, or the neighbour to insert at.
    int32_t SearchName(std::string_view name) const;
    NodeListImpl m_nodes;
};

// The tree links that every node implementation shares.
class NodeImpl {
public:
    NodeImpl(Node* self, int16_t type, DocumentImpl* owner) : m_self(self), m_owner(owner), m_type(type) {}
    NodeImpl(const NodeImpl&) = delete;
    NodeImpl& operator=(const NodeImpl&) = delete;
    virtual ~NodeImpl();

    // Nodes come from a pool of fixed-size blocks: a parse makes hundreds of thousands of them
    // and frees them together, which the general heap serves several times slower.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // The implementation part of a node of the five kinds; null for any other node.
    static NodeImpl* Of(Node* node);
    static const NodeImpl* Of(const Node* node);

    NodeList* getChildNodes() { return &m_children; }
    const NodeList* getChildNodes() const { return &m_children; }
    Node* getFirstChild() { return m_children.item(0); }
    const Node* getFirstChild() const { return m_children.item(0); }
    Node* getLastChild() { return m_children.item(m_children.getLength() - 1); }
    const Node* getLastChild() const { return m_children.item(m_children.getLength() - 1); }
    Node* getNextSibling() { return m_next; }
    const Node* getNextSibling() const { return m_next; }
    Node* getPreviousSibling() { return m_prev; }
    const Node* getPreviousSibling() const { return m_prev; }
    Document* getOwnerDocument();
    const Document* getOwnerDocument() const;
    Node* getParentNode() { return m_parent; }
    const Node* getParentNode() const { return m_parent; }

    Node* appendChild(Node* newChild);
    Node* insertBefore(Node* newChild, Node* refChild);
    Node* replaceChild(Node* newChild, Node* oldChild);
    Node* removeChild(Node* oldChild);
    bool hasChildNodes() const { return m_children.getLength() > 0; }

    void setParentNode(Node* node) { m_parent = node; }
    void setPreviousSibling(Node* node) { m_prev = node; }
    void setNextSibling(Node* node) { m_next = node; }
    // The owner of this node and of every node below it (attributes included).
    void setOwnerDocument(DocumentImpl* document);
    DocumentImpl* OwnerImpl() const { return m_owner; }
    // The clone of this node alone: attributes and values, no children, no owner.
    virtual Node* ShallowClone() const = 0;
    // The element's attributes; null for other kinds.
    virtual NamedNodeMapImpl* AttributeMap() { return nullptr; }
    // With deep, appends clones of source's children (and theirs) in order; nothing otherwise.
    void CopyChildrenFrom(const Node* source, bool deep);

    // The attribute map that holds this node, if any.
    NamedNodeMapImpl* m_holder = nullptr;

    Node* Self() { return m_self; }
    const Node* Self() const { return m_self; }
    // Links a child at index without any check (the builder's and the cloner's own nodes).
    void LinkAt(int32_t index, Node* child);
    int32_t ChildCount() const { return m_children.getLength(); }

private:
    // Raises what stops newChild from becoming a child here.
    void CheckNewChild(Node* newChild) const;
    // Takes a child out of its parent (if any) without checks.
    static void Detach(Node* child);
    // Destroys every child and attribute below this node, walking with a heap list.
    void ReleaseSubtree();

    Node* m_self;
    Node* m_parent = nullptr;
    Node* m_prev = nullptr;
    Node* m_next = nullptr;
    NodeListImpl m_children;
    DocumentImpl* m_owner;
    int16_t m_type;
};

// The clone of source (see Node::cloneNode), made without recursion.
Node* CloneSubtree(const NodeImpl* source, bool deep);

// The Node operations of an implementation class, answered by its NodeImpl part.
template <class Interface, int16_t kType>
class NodeOf : public Interface, public NodeImpl {
public:
    explicit NodeOf(DocumentImpl* owner) : NodeImpl(this, kType, owner) {}
    int16_t getNodeType() const override { return kType; }
    NodeList* getChildNodes() override { return NodeImpl::getChildNodes(); }
    const NodeList* getChildNodes() const override { return NodeImpl::getChildNodes(); }
    Node* getFirstChild() override { return NodeImpl::getFirstChild(); }
    const Node* getFirstChild() const override { return NodeImpl::getFirstChild(); }
    Node* getLastChild() override { return NodeImpl::getLastChild(); }
    const Node* getLastChild() const override { return NodeImpl::getLastChild(); }
    Node* getNextSibling() override { return NodeImpl::getNextSibling(); }
    const Node* getNextSibling() const override { return NodeImpl::getNextSibling(); }
    Node* getPreviousSibling() override { return NodeImpl::getPreviousSibling(); }
    const Node* getPreviousSibling() const override { return NodeImpl::getPreviousSibling(); }
    Document* getOwnerDocument() override { return NodeImpl::getOwnerDocument(); }
    const Document* getOwnerDocument() const override { return NodeImpl::getOwnerDocument(); }
    Node* getParentNode() override { return NodeImpl::getParentNode(); }
    const Node* getParentNode() const override { return NodeImpl::getParentNode(); }
    NamedNodeMap* getAttributes() override { return AttributeMap(); }
    const NamedNodeMap* getAttributes() const override { return const_cast<NodeOf*>(this)->AttributeMap(); }
    Node* appendChild(Node* newChild) override { return NodeImpl::appendChild(newChild); }
    Node* insertBefore(Node* newChild, Node* refChild) override { return NodeImpl::insertBefore(newChild, refChild); }
    Node* replaceChild(Node* newChild, Node* oldChild) override { return NodeImpl::replaceChild(newChild, oldChild); }
    Node* removeChild(Node* oldChild) override { return NodeImpl::removeChild(oldChild); }
    bool hasChildNodes() const override { return NodeImpl::hasChildNodes(); }
    Node* cloneNode(bool deep) const override { return CloneSubtree(this, deep); }
};

// The text buffer of text and comment nodes.
class CharacterDataImpl {
public:
    const char* Data() const { return m_data.c_str(); }
    int32_t Length() const { return static_cast<int32_t>(m_data.size()); }
    void SetData(std::string_view data) { m_data.assign(data); }
    const char* SubstringData(int32_t offset, int32_t count);
    void AppendData(std::string_view data) { m_data.append(data); }
    void InsertData(int32_t offset, std::string_view data);
    void DeleteData(int32_t offset, int32_t count);
    void ReplaceData(int32_t offset, int32_t count, std::string_view data);

private:
    void CheckRange(int32_t offset, int32_t count) const;
    std::string m_data;
    std::string m_substring;
};

class AttrImpl : public NodeOf<Attr, Node::ATTRIBUTE_NODE> {
public:
    AttrImpl(std::string_view name, DocumentImpl* owner) : NodeOf(owner), m_name(name) {}
    const char* getNodeName() const override { return m_name.c_str(); }
    const char* getNodeValue() const override { return getValue(); }
    void setNodeValue(std::string_view value) override { setValue(value); }
    const char* getName() const override { return m_name.c_str(); }
    bool getSpecified() const override { return false; }
    const char* getValue() const override { return m_hasValue ? m_value.c_str() : nullptr; }
    void setValue(std::string_view value) override {
        m_value.assign(value);
        m_hasValue = true;
    }
    Node* ShallowClone() const override;

private:
    std::string m_name;
    std::string m_value;
    bool m_hasValue = false;
};

class ElementImpl : public NodeOf<Element, Node::ELEMENT_NODE> {
public:
    ElementImpl(std::string_view tagName, DocumentImpl* owner) : NodeOf(owner), m_tagName(tagName) {}
    ~ElementImpl() override;
    const char* getNodeName() const override { return m_tagName.c_str(); }
    const char* getNodeValue() const override { return nullptr; }
    void setNodeValue(std::string_view) override {}
    const char* getTagName() const override { return m_tagName.c_str(); }
    const char* getAttribute(std::string_view name) const override;
    void setAttribute(std::string_view name, std::string_view value) override;
    void removeAttribute(std::string_view name) override;
    Attr* getAttributeNode(std::string_view name) override;
    const Attr* getAttributeNode(std::string_view name) const override;
    Attr* setAttributeNode(Attr* attr) override;
    Attr* removeAttributeNode(Attr* attr) override;
    NodeList* getElementsByTagName(std::string_view) override { return nullptr; }
    const NodeList* getElementsByTagName(std::string_view) const override { return nullptr; }
    void normalize() override {}
    NamedNodeMapImpl* AttributeMap() override { return &m_attributes; }
    Node* ShallowClone() const override;

private:
    std::string m_tagName;
    NamedNodeMapImpl m_attributes;
};

template <class Interface, int16_t kType>
class CharacterDataOf : public NodeOf<Interface, kType>, public CharacterDataImpl {
public:
    using NodeOf<Interface, kType>::NodeOf;
    const char* getNodeValue() const override { return Data(); }
    void setNodeValue(std::string_view value) override { SetData(value); }
    const char* getData() const override { return Data(); }
    void setData(std::string_view data) override { SetData(data); }
    int32_t getLength() const override { return Length(); }
    const char* substringData(int32_t offset, int32_t count) override { return SubstringData(offset, count); }
    void appendData(std::string_view data) override { AppendData(data); }
    void insertData(int32_t offset, std::string_view data) override { InsertData(offset, data); }
    void deleteData(int32_t offset, int32_t count) override { DeleteData(offset, count); }
    void replaceData(int32_t offset, int32_t count, std::string_view data) override {
        ReplaceData(offset, count, data);
    }
    // The clone's data: the source's, as it stands (no second entity replacement).
    void CopyContentFrom(const CharacterDataOf& source) { SetData(std::string_view(source.Data(), source.Length())); }
};

class TextImpl : public CharacterDataOf<Text, Node::TEXT_NODE> {
public:
    // The data with the four entity references replaced.
    TextImpl(std::string_view data, DocumentImpl* owner);
    // The data as it is (a clone, the tail of a split).
    explicit TextImpl(DocumentImpl* owner) : CharacterDataOf(owner) {}
    const char* getNodeName() const override { return "#text"; }
    Text* splitText(int32_t offset) override;
    Node* ShallowClone() const override;
};

class CommentImpl : public CharacterDataOf<Comment, Node::COMMENT_NODE> {
public:
    CommentImpl(std::string_view data, DocumentImpl* owner) : CharacterDataOf(owner) { SetData(data); }
    const char* getNodeName() const override { return "#comment"; }
    Node* ShallowClone() const override;
};

class DocumentImpl : public NodeOf<Document, Node::DOCUMENT_NODE> {
public:
    DocumentImpl() : NodeOf(nullptr) {}
    const char* getNodeName() const override { return "#document"; }
    const char* getNodeValue() const override { return nullptr; }
    void setNodeValue(std::string_view) override {}
    Node* getDoctype() override { return m_doctype; }
    const Node* getDoctype() const override { return m_doctype; }
    void* getImplementation() override { return m_implementation; }
    const void* getImplementation() const override { return m_implementation; }
    Element* getDocumentElement() override { return m_documentElement; }
    const Element* getDocumentElement() const override { return m_documentElement; }
    Element* createElement(std::string_view tagName) override { return new ElementImpl(tagName, this); }
    Text* createTextNode(std::string_view data) override { return new TextImpl(data, this); }
    Comment* createComment(std::string_view data) override { return new CommentImpl(data, this); }
    Attr* createAttribute(std::string_view name) override { return new AttrImpl(name, this); }
    Node* createCDATASection(std::string_view) override { return nullptr; }
    Node* createProcessingInstruction(std::string_view, std::string_view) override { return nullptr; }
    Node* createEntityReference(std::string_view) override { return nullptr; }
    NodeList* getElementsByTagName(std::string_view) override { return nullptr; }
    void setDoctype(Node* doctype) { m_doctype = doctype; }
    void setImplementation(void* implementation) { m_implementation = implementation; }
    void setDocumentElement(Element* element) { m_documentElement = element; }
    Node* ShallowClone() const override { return new DocumentImpl; }

private:
    Node* m_doctype = nullptr;
    void* m_implementation = nullptr;
    Element* m_documentElement = nullptr;
};

// A text with "&lt;", "&gt;", "&quot;" and "&amp;" replaced, each in one left-to-right pass, so
// that "&amp;lt;" gives "&lt;".
std::string ReplaceTextEntities(std::string_view text);
