// The document object model: tree links, the child operations, attribute maps, character data.
#include "admin/xml_dom.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

// GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define WEBDB_NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEBDB_NODE_ASAN 1
#endif
#endif
#if defined(WEBDB_NODE_ASAN)
#include <sanitizer/asan_interface.h>
#define WEBDB_POISON_NODE(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define WEBDB_UNPOISON_NODE(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define WEBDB_POISON_NODE(p, n) ((void)(p), (void)(n))
#define WEBDB_UNPOISON_NODE(p, n) ((void)(p), (void)(n))
#endif

Node* NodeListImpl::item(int32_t index) {
    return index >= 0 && index < getLength() ? m_nodes[static_cast<size_t>(index)] : nullptr;
}

const Node* NodeListImpl::item(int32_t index) const {
    return index >= 0 && index < getLength() ? m_nodes[static_cast<size_t>(index)] : nullptr;
}

Node* NodeListImpl::insert(int32_t index, Node* node) {
    if (index < 0 || index > getLength()) return nullptr;
    m_nodes.insert(m_nodes.begin() + index, node);
    return node;
}

Node* NodeListImpl::replace(int32_t index, Node* node) {
    if (index < 0 || index >= getLength()) return nullptr;
    return std::exchange(m_nodes[static_cast<size_t>(index)], node);
}

Node* NodeListImpl::remove(int32_t index) {
    if (index < 0 || index >= getLength()) return nullptr;
    Node* node = m_nodes[static_cast<size_t>(index)];
    m_nodes.erase(m_nodes.begin() + index);
    // Give memory back once the list is far below what it holds, as it grew: by halves.
    if (m_nodes.capacity() > 64 && m_nodes.size() < m_nodes.capacity() / 4) m_nodes.shrink_to_fit();
    return node;
}

int32_t NodeListImpl::indexOf(const Node* node) const {
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    return it == m_nodes.end() ? -1 : static_cast<int32_t>(it - m_nodes.begin());
}

// --- attribute map

NamedNodeMapImpl::~NamedNodeMapImpl() {
    std::vector<Node*> nodes;
    TakeAll(nodes);
    for (Node* node : nodes) delete node;
}

void NamedNodeMapImpl::TakeAll(std::vector<Node*>& into) {
    for (int32_t i = 0; i < m_nodes.getLength(); ++i) {
        Node* node = m_nodes.item(i);
        if (NodeImpl* impl = NodeImpl::Of(node)) impl->m_holder = nullptr;
        into.push_back(node);
    }
    m_nodes.clear();
}

int32_t NamedNodeMapImpl::SearchName(std::string_view name) const {
    int32_t low = 0;
    int32_t high = m_nodes.getLength() - 1;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        int c = name.compare(m_nodes.item(middle)->getNodeName());
        if (c == 0) return middle;
        if (c > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int32_t NamedNodeMapImpl::indexOfName(std::string_view name) const {
    if (m_nodes.getLength() == 0) return -1;
    int32_t at = SearchName(name);
    return name == m_nodes.item(at)->getNodeName() ? at : -1;
}

Node* NamedNodeMapImpl::getNamedItem(std::string_view name) { return m_nodes.item(indexOfName(name)); }

const Node* NamedNodeMapImpl::getNamedItem(std::string_view name) const { return m_nodes.item(indexOfName(name)); }

Node* NamedNodeMapImpl::setNamedItem(Node* node) {
    NodeImpl* impl = NodeImpl::Of(node);
    if (!impl) throw DOMException(DOMException::WRONG_DOCUMENT_ERR);
    if (impl->m_holder == this) return nullptr;  // already here under its name
    // A node that another map or a tree holds would be freed twice.
    if (impl->m_holder || impl->getParentNode()) throw DOMException(DOMException::INUSE_ATTRIBUTE_ERR);
    impl->m_holder = this;
    if (m_nodes.getLength() == 0) {
        m_nodes.append(node);
        return nullptr;
    }
    std::string_view name = node->getNodeName();
    int32_t at = SearchName(name);
    int c = name.compare(m_nodes.item(at)->getNodeName());
    if (c == 0) {
        Node* old = m_nodes.replace(at, node);
        NodeImpl::Of(old)->m_holder = nullptr;
        return old;
    }
    m_nodes.insert(c < 0 ? at : at + 1, node);
    return nullptr;
}

Node* NamedNodeMapImpl::removeNamedItem(std::string_view name) {
    Node* node = m_nodes.remove(indexOfName(name));
    if (node) NodeImpl::Of(node)->m_holder = nullptr;
    return node;
}

// --- node blocks

namespace {

// Free lists of node blocks by size in steps of 16 bytes, refilled from 64 KiB slabs that live
// as long as the process. A freed block is poisoned for the address sanitizer, so a node used
// or deleted after its delete is still reported.
class HNodeBlockPool {
public:
    static constexpr size_t kStep = 16;
    static constexpr size_t kLargest = 256;
    static constexpr size_t kSlab = 64 * 1024;

    void* Take(size_t size) {
        size_t cls = (size + kStep - 1) / kStep;
        std::lock_guard<std::mutex> hold(m_lock);
        FreeBlock*& head = m_free[cls];
        if (!head) Refill(cls);
        FreeBlock* block = head;
        WEBDB_UNPOISON_NODE(block, cls * kStep);
        head = block->next;
        return block;
    }

    void Give(void* p, size_t size) {
        size_t cls = (size + kStep - 1) / kStep;
        std::lock_guard<std::mutex> hold(m_lock);
        auto* block = static_cast<FreeBlock*>(p);
        block->next = m_free[cls];
        m_free[cls] = block;
        WEBDB_POISON_NODE(block, cls * kStep);
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Slab {
        Slab* next;
    };

    void Refill(size_t cls) {
        size_t blockSize = cls * kStep;
        char* slab = static_cast<char*>(::operator new(kSlab));
        reinterpret_cast<Slab*>(slab)->next = m_slabs;
        m_slabs = reinterpret_cast<Slab*>(slab);
        // Blocks start one step in, after the slab's link.
        for (size_t at = kStep; at + blockSize <= kSlab; at += blockSize) {
            auto* block = reinterpret_cast<FreeBlock*>(slab + at);
            block->next = m_free[cls];
            m_free[cls] = block;
            WEBDB_POISON_NODE(block, blockSize);
        }
    }

    std::mutex m_lock;
    FreeBlock* m_free[kLargest / kStep + 1] = {};
    Slab* m_slabs = nullptr;
};

HNodeBlockPool& NodeBlocks() {
    // Never destroyed: nodes of static documents may still go back to it at exit.
    static HNodeBlockPool* pool = new HNodeBlockPool;
    return *pool;
}

}  // namespace

void* NodeImpl::operator new(size_t size) {
    if (size > HNodeBlockPool::kLargest) return ::operator new(size);
    return NodeBlocks().Take(size);
}

void NodeImpl::operator delete(void* block, size_t size) {
    if (!block) return;
    if (size > HNodeBlockPool::kLargest)
        ::operator delete(block);
    else
        NodeBlocks().Give(block, size);
}

// --- tree links

// By the type code: every node of these five types is one of this model's classes.
NodeImpl* NodeImpl::Of(Node* node) {
    if (!node) return nullptr;
    switch (node->getNodeType()) {
    case Node::ELEMENT_NODE: return static_cast<ElementImpl*>(static_cast<Element*>(node));
    case Node::ATTRIBUTE_NODE: return static_cast<AttrImpl*>(static_cast<Attr*>(node));
    case Node::TEXT_NODE: return static_cast<TextImpl*>(static_cast<Text*>(node));
    case Node::COMMENT_NODE: return static_cast<CommentImpl*>(static_cast<Comment*>(node));
    case Node::DOCUMENT_NODE: return static_cast<DocumentImpl*>(static_cast<Document*>(node));
    default: return nullptr;
    }
}

const NodeImpl* NodeImpl::Of(const Node* node) { return Of(const_cast<Node*>(node)); }

NodeImpl::~NodeImpl() { ReleaseSubtree(); }

void NodeImpl::ReleaseSubtree() {
    // Children and attributes go onto a heap list before their node is deleted, so a node's own
    // destructor finds nothing below it and no call nests in proportion to the depth.
    std::vector<Node*> pending;
    for (int32_t i = 0; i < m_children.getLength(); ++i) pending.push_back(m_children.item(i));
    m_children.clear();
    if (NamedNodeMapImpl* map = AttributeMap()) map->TakeAll(pending);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (NodeImpl* impl = Of(node)) {
            for (int32_t i = 0; i < impl->m_children.getLength(); ++i) pending.push_back(impl->m_children.item(i));
            impl->m_children.clear();
            if (NamedNodeMapImpl* map = impl->AttributeMap()) map->TakeAll(pending);
        }
        delete node;
    }
}

Document* NodeImpl::getOwnerDocument() { return m_owner; }

const Document* NodeImpl::getOwnerDocument() const { return m_owner; }

void NodeImpl::setOwnerDocument(DocumentImpl* document) {
    std::vector<NodeImpl*> pending{this};
    while (!pending.empty()) {
        NodeImpl* impl = pending.back();
        pending.pop_back();
        impl->m_owner = document;
        for (int32_t i = 0; i < impl->m_children.getLength(); ++i) pending.push_back(Of(impl->m_children.item(i)));
        if (NamedNodeMapImpl* map = impl->AttributeMap())
            for (int32_t i = 0; i < map->getLength(); ++i) pending.push_back(Of(map->item(i)));
    }
}

void NodeImpl::CheckNewChild(Node* newChild) const {
    NodeImpl* child = Of(newChild);
    if (!child) throw DOMException(DOMException::NOT_FOUND_ERR);
    const DocumentImpl* expected = m_type == Node::DOCUMENT_NODE ? static_cast<const DocumentImpl*>(Self()) : m_owner;
    if (child->m_owner != expected) throw DOMException(DOMException::WRONG_DOCUMENT_ERR);
    // Linked below itself, a node would hold itself and be freed twice; an attribute that a map
    // holds would have two owners.
    if (child->m_holder) throw DOMException(DOMException::HIERARCHY_REQUEST_ERR);
    if (newChild == Self()) throw DOMException(DOMException::HIERARCHY_REQUEST_ERR);
    if (child->hasChildNodes())
        for (const Node* up = m_parent; up; up = Of(up)->m_parent)
            if (up == newChild) throw DOMException(DOMException::HIERARCHY_REQUEST_ERR);
}

void NodeImpl::Detach(Node* child) {
    NodeImpl* impl = Of(child);
    if (impl->m_parent) Of(impl->m_parent)->removeChild(child);
}

void NodeImpl::LinkAt(int32_t index, Node* child) {
    NodeImpl* impl = Of(child);
    Node* before = m_children.item(index - 1);
    Node* after = m_children.item(index);
    impl->m_prev = before;
    impl->m_next = after;
    if (before) Of(before)->m_next = child;
    if (after) Of(after)->m_prev = child;
    impl->m_parent = Self();
    m_children.insert(index, child);
}

Node* NodeImpl::appendChild(Node* newChild) {
    CheckNewChild(newChild);
    Detach(newChild);
    LinkAt(m_children.getLength(), newChild);
    return newChild;
}

Node* NodeImpl::insertBefore(Node* newChild, Node* refChild) {
    CheckNewChild(newChild);
    if (m_children.indexOf(refChild) < 0 || !refChild) throw DOMException(DOMException::NOT_FOUND_ERR);
    if (newChild == refChild) return newChild;  // already in that place
    Detach(newChild);
    LinkAt(m_children.indexOf(refChild), newChild);
    return newChild;
}

Node* NodeImpl::replaceChild(Node* newChild, Node* oldChild) {
    CheckNewChild(newChild);
    if (!oldChild || m_children.indexOf(oldChild) < 0) throw DOMException(DOMException::NOT_FOUND_ERR);
    if (newChild == oldChild) return oldChild;
    Detach(newChild);
    int32_t at = m_children.indexOf(oldChild);
    removeChild(oldChild);
    LinkAt(at, newChild);
    return oldChild;
}

Node* NodeImpl::removeChild(Node* oldChild) {
    int32_t at = oldChild ? m_children.indexOf(oldChild) : -1;
    if (at < 0) throw DOMException(DOMException::NOT_FOUND_ERR);
    NodeImpl* impl = Of(oldChild);
    if (impl->m_prev) Of(impl->m_prev)->m_next = impl->m_next;
    if (impl->m_next) Of(impl->m_next)->m_prev = impl->m_prev;
    impl->m_parent = impl->m_prev = impl->m_next = nullptr;
    m_children.remove(at);
    return oldChild;
}

void NodeImpl::CopyChildrenFrom(const Node* source, bool deep) {
    if (!deep) return;
    const NodeImpl* from = Of(source);
    for (int32_t i = 0; i < from->m_children.getLength(); ++i)
        LinkAt(m_children.getLength(), CloneSubtree(Of(from->m_children.item(i)), true));
}

Node* CloneSubtree(const NodeImpl* source, bool deep) {
    Node* root = source->ShallowClone();
    if (deep) {
        // Pairs of a source node and its clone whose children are still to be cloned.
        std::vector<std::pair<const NodeImpl*, NodeImpl*>> pending{{source, NodeImpl::Of(root)}};
        while (!pending.empty()) {
            auto [from, to] = pending.back();
            pending.pop_back();
            const NodeList* children = from->getChildNodes();
            for (int32_t i = 0; i < children->getLength(); ++i) {
                const NodeImpl* child = NodeImpl::Of(children->item(i));
                Node* copy = child->ShallowClone();
                to->LinkAt(to->ChildCount(), copy);
                pending.emplace_back(child, NodeImpl::Of(copy));
            }
            // An attribute's own children (the model allows them) are cloned alike.
            if (const NamedNodeMapImpl* map = const_cast<NodeImpl*>(from)->AttributeMap()) {
                NamedNodeMapImpl* copies = to->AttributeMap();
                for (int32_t i = 0; i < map->getLength(); ++i)
                    if (map->item(i)->hasChildNodes())
                        pending.emplace_back(NodeImpl::Of(map->item(i)), NodeImpl::Of(copies->item(i)));
            }
        }
    }
    if (root->getNodeType() == Node::DOCUMENT_NODE) {
        auto* document = static_cast<DocumentImpl*>(root);
        for (Node* child = document->getFirstChild(); child; child = child->getNextSibling())
            NodeImpl::Of(child)->setOwnerDocument(document);
    }
    return root;
}

// --- elements and attributes

ElementImpl::~ElementImpl() {
    // The attributes' subtrees go with the rest, while the map is still this element's.
    std::vector<Node*> attributes;
    m_attributes.TakeAll(attributes);
    for (Node* attribute : attributes) delete attribute;
}

Node* AttrImpl::ShallowClone() const {
    auto* copy = new AttrImpl(m_name, nullptr);
    copy->m_value = m_value;
    copy->m_hasValue = m_hasValue;
    return copy;
}

const char* ElementImpl::getAttribute(std::string_view name) const {
    const Node* attribute = m_attributes.getNamedItem(name);
    const char* value = attribute ? attribute->getNodeValue() : nullptr;
    return value ? value : "";
}

void ElementImpl::setAttribute(std::string_view name, std::string_view value) {
    auto* attribute = new AttrImpl(name, OwnerImpl());
    attribute->setValue(value);
    delete m_attributes.setNamedItem(attribute);
}

void ElementImpl::removeAttribute(std::string_view name) { delete m_attributes.removeNamedItem(name); }

Attr* ElementImpl::getAttributeNode(std::string_view name) {
    return static_cast<Attr*>(static_cast<AttrImpl*>(NodeImpl::Of(m_attributes.getNamedItem(name))));
}

const Attr* ElementImpl::getAttributeNode(std::string_view name) const {
    return static_cast<const AttrImpl*>(NodeImpl::Of(m_attributes.getNamedItem(name)));
}

Attr* ElementImpl::setAttributeNode(Attr* attr) {
    NodeImpl* impl = NodeImpl::Of(attr);
    if (!impl || impl->OwnerImpl() != OwnerImpl()) throw DOMException(DOMException::WRONG_DOCUMENT_ERR);
    return static_cast<AttrImpl*>(NodeImpl::Of(m_attributes.setNamedItem(attr)));
}

Attr* ElementImpl::removeAttributeNode(Attr* attr) {
    if (!attr || m_attributes.getNamedItem(attr->getNodeName()) != attr) throw DOMException(DOMException::NOT_FOUND_ERR);
    m_attributes.removeNamedItem(attr->getNodeName());
    return attr;
}

Node* ElementImpl::ShallowClone() const {
    auto* copy = new ElementImpl(m_tagName, nullptr);
    for (int32_t i = 0; i < m_attributes.getLength(); ++i)
        copy->m_attributes.setNamedItem(NodeImpl::Of(m_attributes.item(i))->ShallowClone());
    return copy;
}

// --- character data

void CharacterDataImpl::CheckRange(int32_t offset, int32_t count) const {
    if (offset < 0 || count < 0 || offset >= Length()) throw DOMException(DOMException::INDEX_SIZE_ERR);
}

const char* CharacterDataImpl::SubstringData(int32_t offset, int32_t count) {
    CheckRange(offset, count);
    m_substring.assign(m_data, static_cast<size_t>(offset), static_cast<size_t>(count));
    return m_substring.c_str();
}

void CharacterDataImpl::InsertData(int32_t offset, std::string_view data) {
    if (offset < 0 || offset > Length()) throw DOMException(DOMException::INDEX_SIZE_ERR);
    m_data.insert(static_cast<size_t>(offset), data);
}

void CharacterDataImpl::DeleteData(int32_t offset, int32_t count) {
    CheckRange(offset, count);
    m_data.erase(static_cast<size_t>(offset), static_cast<size_t>(count));
}

void CharacterDataImpl::ReplaceData(int32_t offset, int32_t count, std::string_view data) {
    CheckRange(offset, count);
    if (data.empty()) return;
    m_data.replace(static_cast<size_t>(offset), static_cast<size_t>(count), data);
}

std::string ReplaceTextEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) amp = text.size();
        out.append(text.substr(i, amp - i));
        i = amp;
        if (i == text.size()) break;
        char replaced = '&';
        size_t taken = 1;
        for (auto& [entity, byte] : kEntities)
            if (text.substr(i, entity.size()) == entity) {
                replaced = byte;
                taken = entity.size();
                break;
            }
        out.push_back(replaced);
        i += taken;
    }
    return out;
}

TextImpl::TextImpl(std::string_view data, DocumentImpl* owner) : CharacterDataOf(owner) { SetData(ReplaceTextEntities(data)); }

Text* TextImpl::splitText(int32_t offset) {
    if (offset < 0 || offset > Length()) throw DOMException(DOMException::INDEX_SIZE_ERR);
    // The tail keeps its bytes as they are: replacing entities again would turn a stored "&lt;"
    // into "<".
    auto* tail = new TextImpl(OwnerImpl());
    tail->SetData(std::string_view(Data() + offset, static_cast<size_t>(Length() - offset)));
    if (Node* parent = getParentNode()) {
        NodeImpl* up = NodeImpl::Of(parent);
        up->LinkAt(up->getChildNodes()->getLength() == 0 ? 0 : static_cast<NodeListImpl*>(up->getChildNodes())->indexOf(this) + 1, tail);
    }
    if (offset < Length()) DeleteData(offset, Length() - offset);
    return tail;
}

Node* TextImpl::ShallowClone() const {
    auto* copy = new TextImpl(nullptr);
    copy->CopyContentFrom(*this);
    return copy;
}

Node* CommentImpl::ShallowClone() const {
    auto* copy = new CommentImpl("", nullptr);
    copy->CopyContentFrom(*this);
    return copy;
}
