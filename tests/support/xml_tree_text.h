// A document of admin/xml_dom.h as one line of text (to compare trees) and written back as XML
// that the parser reads into the same tree. Both walk without recursion.
#pragma once

#include <string>
#include <string_view>

#include "admin/xml_dom.h"

namespace xml_tree_text {

inline std::string_view DataOf(const Node* node) {
    auto* data = dynamic_cast<const CharacterData*>(node);
    return std::string_view(data->getData(), static_cast<size_t>(data->getLength()));
}

// Visits the nodes below root in document order: open(node) on the way down, close(node) after
// its children.
template <class Open, class Close>
void WalkTree(const Node* root, Open&& open, Close&& close) {
    const Node* node = root->getFirstChild();
    while (node) {
        open(node);
        if (const Node* child = node->getFirstChild()) {
            node = child;
            continue;
        }
        for (;;) {
            close(node);
            if (const Node* next = node->getNextSibling()) {
                node = next;
                break;
            }
            node = node->getParentNode();
            if (node == root || !node) return;
        }
    }
}

// e(name)[a=v,...]{...} for elements, T"data" for text, C"data" for comments.
inline std::string TreeText(const Node* root) {
    std::string out;
    WalkTree(
        root,
        [&](const Node* n) {
            switch (n->getNodeType()) {
            case Node::ELEMENT_NODE: {
                out += "e(";
                out += n->getNodeName();
                out += ")[";
                const NamedNodeMap* map = n->getAttributes();
                for (int32_t i = 0; i < map->getLength(); ++i) {
                    out += map->item(i)->getNodeName();
                    out += "=";
                    out += map->item(i)->getNodeValue() ? map->item(i)->getNodeValue() : "(null)";
                    out += ",";
                }
                out += "]{";
                break;
            }
            case Node::TEXT_NODE:
                out += "T\"";
                out += DataOf(n);
                out += "\"";
                break;
            default:
                out += "C\"";
                out += DataOf(n);
                out += "\"";
                break;
            }
        },
        [&](const Node* n) {
            if (n->getNodeType() == Node::ELEMENT_NODE) out += "}";
        });
    return out;
}

// The document as the parser's subset: a declaration, then every node, elements always closed.
inline std::string WriteBack(const Document* document) {
    std::string out = "<?xml version=\"1.0\"?>";
    WalkTree(
        document,
        [&](const Node* n) {
            switch (n->getNodeType()) {
            case Node::ELEMENT_NODE: {
                out += "<";
                out += n->getNodeName();
                const NamedNodeMap* map = n->getAttributes();
                for (int32_t i = 0; i < map->getLength(); ++i) {
                    out += " ";
                    out += map->item(i)->getNodeName();
                    out += "=\"";
                    if (map->item(i)->getNodeValue()) out += map->item(i)->getNodeValue();
                    out += "\"";
                }
                out += ">";
                break;
            }
            case Node::TEXT_NODE: {
                // "<" as its entity; "&" as "&amp;" only where it would start one of the four
                // entities, so that the text written never grows past the text read.
                std::string_view data = DataOf(n);
                for (size_t i = 0; i < data.size(); ++i) {
                    std::string_view rest = data.substr(i);
                    if (data[i] == '<')
                        out += "&lt;";
                    else if (data[i] == '&' && (rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                                                rest.starts_with("&quot;") || rest.starts_with("&amp;")))
                        out += "&amp;";
                    else
                        out += data[i];
                }
                break;
            }
            default:
                out += "<!--";
                out += DataOf(n);
                out += "-->";
                break;
            }
        },
        [&](const Node* n) {
            if (n->getNodeType() != Node::ELEMENT_NODE) return;
            out += "</";
            out += n->getNodeName();
            out += ">";
        });
    return out;
}

}  // namespace xml_tree_text
