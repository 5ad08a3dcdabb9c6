#!/usr/bin/env python3
"""Prints, for each .xml file of a folder, its tree as xml.dom.minidom reads it, in the one-line
form of tests/support/xml_tree_text.h: name TAB hex of the UTF-8 tree text. Text at document level
(outside the root) is left out: minidom does not keep it."""
import os
import sys
import xml.dom.minidom as minidom
from xml.dom import Node


def tree_text(node, out):
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            out.append("e(%s)[" % child.tagName)
            items = sorted(child.attributes.items(), key=lambda kv: kv[0].encode("utf-8"))
            for name, value in items:
                out.append("%s=%s," % (name, value))
            out.append("]{")
            tree_text(child, out)
            out.append("}")
        elif child.nodeType == Node.TEXT_NODE:
            if node.nodeType != Node.DOCUMENT_NODE:
                out.append('T"%s"' % child.data)
        elif child.nodeType == Node.COMMENT_NODE:
            out.append('C"%s"' % child.data)


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xml"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            document = minidom.parseString(f.read())
        out = []
        tree_text(document, out)
        print("%s\t%s" % (name, "".join(out).encode("utf-8").hex()))


if __name__ == "__main__":
    main()
