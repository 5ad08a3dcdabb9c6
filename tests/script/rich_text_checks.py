"""What a browser's parser makes of filtered rich text, checked with python3-html5lib.

Shared by the re-parse test (xss_reparse.py) and the browser test (xss_browser.py): decoding a
Shift_JIS page as browsers do, reading the tags the sanitizer wrote, and the checks on the tree a
browser builds from them.
"""
import html.entities
import re
import unicodedata

import html5lib

ALLOWED_SCHEMES = {"file", "ftp", "gopher", "http", "https", "irc", "mailto", "news", "nntp", "telnet",
                   "webcal", "xmpp", "callto", "wais"}
URL_ATTRIBUTES = {"background", "href", "usemap", "action", "src", "classid", "codebase", "data", "longdesc",
                  "cite", "profile", "dynsrc", "lowsrc", "formaction", "poster", "srcdoc", "xlink:href"}
BLOCKED_CSS = ["absolute", "behavior", "bahaviour", "content", "expression", "fixed", "include-source",
               "moz-binding", "url"]
BLOCKED_SCHEMES = ["about:", "chrome:", "data:", "disk:", "hcp:", "help:", "javascript:", "livescript:",
                   "lynxcgi:", "lynxexec:", "ms-help:", "ms-its:", "mhtml:", "mocha:", "opera:", "res:",
                   "resource:", "shell:", "vbscript:", "view-source:", "vnd.ms.radio:", "wysiwyg:"]
# Elements whose content a browser reads as text: the sanitizer may write only the last two.
RAW_TEXT = {"script", "style", "xmp", "iframe", "noembed", "textarea", "title", "plaintext", "noscript",
            "noframes"}
# Elements a browser's parser adds by itself, without attributes.
IMPLIED = {"tbody", "tr", "colgroup"}

WINDOWS_1252 = {0x80: 0x20AC, 0x82: 0x201A, 0x83: 0x0192, 0x84: 0x201E, 0x85: 0x2026, 0x86: 0x2020,
                0x87: 0x2021, 0x88: 0x02C6, 0x89: 0x2030, 0x8A: 0x0160, 0x8B: 0x2039, 0x8C: 0x0152,
                0x8E: 0x017D, 0x91: 0x2018, 0x92: 0x2019, 0x93: 0x201C, 0x94: 0x201D, 0x95: 0x2022,
                0x96: 0x2013, 0x97: 0x2014, 0x98: 0x02DC, 0x99: 0x2122, 0x9A: 0x0161, 0x9B: 0x203A,
                0x9C: 0x0153, 0x9E: 0x017E, 0x9F: 0x0178}


def decode_sjis(data):
    """Shift_JIS bytes as browsers decode them: a lead byte whose pair maps to nothing gives
    U+FFFD, and an ASCII second byte is then read again on its own."""
    out, i = [], 0
    while i < len(data):
        c = data[i]
        if c < 0x80:
            out.append(chr(c))
            i += 1
        elif c == 0x80:
            out.append("\x80")
            i += 1
        elif 0xA1 <= c <= 0xDF:
            out.append(chr(0xFF61 + c - 0xA1))
            i += 1
        elif (0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC) and i + 1 < len(data):
            t = data[i + 1]
            try:
                out.append(bytes([c, t]).decode("cp932"))
                i += 2
            except UnicodeDecodeError:
                out.append("\ufffd")
                i += 1 if t < 0x80 else 2
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


_NAMES = html.entities.html5
_LONGEST = max(len(n) for n in _NAMES)


def decode_attribute(value):
    """Character references in an attribute value, read as browsers read them."""
    out, i = [], 0
    while i < len(value):
        if value[i] != "&":
            out.append(value[i])
            i += 1
            continue
        m = re.match(r"&#([xX][0-9a-fA-F]+|[0-9]+);?", value[i:])
        if m:
            digits = m.group(1)
            n = int(digits[1:], 16) if digits[0] in "xX" else int(digits)
            if n == 0 or n > 0x10FFFF or 0xD800 <= n <= 0xDFFF:
                out.append("\ufffd")
            else:
                out.append(chr(WINDOWS_1252.get(n, n)))
            i += m.end()
            continue
        for length in range(min(_LONGEST, len(value) - i - 1), 0, -1):
            name = value[i + 1:i + 1 + length]
            if name in _NAMES:
                after = value[i + 1 + length:i + 2 + length]
                if not name.endswith(";") and (after == "=" or after.isalnum()):
                    out.append("&")
                    i += 1
                else:
                    out.append(_NAMES[name])
                    i += 1 + length
                break
        else:
            out.append("&")
            i += 1
    return "".join(out)


_TAG = re.compile(r"<(/?)([A-Za-z][A-Za-z0-9:._-]*)((?: [A-Za-z][A-Za-z0-9:._-]*(?:=\"[^\"<>]*\")?)*)>")
_ATTRIBUTE = re.compile(r" ([A-Za-z][A-Za-z0-9:._-]*)(?:=\"([^\"<>]*)\")?")


def written_tags(sanitized):
    """The tags of the sanitizer's output as (name, {attribute: decoded value}, is_end), or None
    when the output is not made of such tags and text without "<" only."""
    text = sanitized.decode("latin-1")
    tags, pos = [], 0
    while True:
        lt = text.find("<", pos)
        if lt < 0:
            return tags
        m = _TAG.match(text, lt)
        if not m:
            return None
        attributes = {}
        for a in _ATTRIBUTE.finditer(m.group(3)):
            raw = a.group(2) or ""
            attributes.setdefault(a.group(1).lower(),
                                  decode_attribute(decode_sjis(raw.encode("latin-1"))))
        tags.append((m.group(2).lower(), attributes, m.group(1) == "/"))
        pos = m.end()


def url_scheme(value):
    """The scheme a browser's URL parser finds, or None for a relative address."""
    value = value.strip("".join(chr(c) for c in range(0x21)))
    value = re.sub("[\t\n\r]", "", value)
    m = re.match(r"([A-Za-z][A-Za-z0-9+.-]*):", value)
    return m.group(1).lower() if m else None


def css_words(value):
    """The style value as the CSS parser reads its words: comments removed, escapes decoded,
    control characters dropped, full-width letters and digits as ASCII, lower case."""
    css = value
    while True:
        stripped = re.sub(r"/\*.*?\*/", "", css, flags=re.S)
        if stripped == css:
            break
        css = stripped
    css = re.sub(r"\\([0-9a-fA-F]{1,6})\s?", lambda m: chr(min(int(m.group(1), 16), 0x10FFFF) or 0xFFFD), css)
    css = re.sub(r"\\(.)", r"\1", css, flags=re.S)
    css = re.sub("[\x00-\x1f]", "", css)
    return "".join(chr(ord(c) - 0xFEE0) if 0xFF10 <= ord(c) <= 0xFF5A else c for c in css).lower()


def page_tree(fragment, scripting=True):
    """The tree a browser builds for the fragment between two marker elements of the page."""
    document = ('<!DOCTYPE html><html><head><meta charset="Shift_JIS"></head><body>'
                '<div id="__page"><div id="__before"></div>' + fragment +
                '<div id="__after"></div></div></body></html>')
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    return parser.parse(document, scripting=scripting)


def check_fragment(fragment, written=None):
    """Faults of the fragment as browsers read it, with scripting on and off; empty when there
    are none. With written (from written_tags), every element found must be one of those tags
    with its values."""
    return check_tree(fragment, written, True) + ["without scripting: " + f for f in check_tree(fragment, written, False)]


def check_tree(fragment, written, scripting):
    faults = []
    tree = page_tree(fragment, scripting)
    for outer in tree.iter():
        if outer.tag in ("html", "body") and outer.attrib:
            faults.append("attributes reached the page's %s element: %r" % (outer.tag, dict(outer.attrib)))
    page = [e for e in tree.iter() if e.get("id") == "__page"]
    if len(page) != 1:
        return ["the page's own element is gone"]
    children = list(page[0])
    if not children or children[0].get("id") != "__before" or children[-1].get("id") != "__after":
        faults.append("the page's own elements moved: the text closed or left open one of them")
    markers = 0
    for element in page[0].iter():
        if element is page[0]:
            continue
        if not isinstance(element.tag, str):
            faults.append("a comment or other node: %r" % element.tag)
            continue
        if element.tag == "div" and element.get("id") in ("__before", "__after") and len(element.attrib) == 1:
            markers += 1
            continue
        faults += check_element(element, written)
    if markers != 2:
        faults.append("marker elements: %d" % markers)
    return faults


def check_element(element, written):
    faults = []
    tag = element.tag
    if tag.startswith("{"):
        return ["foreign element " + tag]
    for name, value in element.attrib.items():
        lower = name.lower()
        if lower.startswith("on") or lower.startswith("data") or lower in ("id", "name", "dynsrc"):
            faults.append("attribute %s on %s" % (name, tag))
        if ":" in lower and lower != "xml:lang":
            faults.append("attribute %s on %s" % (name, tag))
        if lower in URL_ATTRIBUTES:
            scheme = url_scheme(value)
            if scheme is not None and scheme not in ALLOWED_SCHEMES:
                faults.append("%s=%r on %s: scheme %s" % (name, value, tag, scheme))
        if lower == "style":
            css = css_words(value)
            for word in BLOCKED_CSS:
                if word in css:
                    faults.append("style %r holds %s" % (value, word))
            if ":" in css:
                for scheme in BLOCKED_SCHEMES:
                    if scheme in css:
                        faults.append("style %r holds %s" % (value, scheme))
    if written is not None and not is_written(tag, dict(element.attrib), written):
        faults.append("element not written by the sanitizer: %s %r" % (tag, dict(element.attrib)))
    # Browsers read the content of these as text: only NOSCRIPT and NOFRAMES may be written,
    # and what they hold is checked as a browser without scripting reads it.
    if tag in RAW_TEXT and tag not in ("noscript", "noframes"):
        faults.append("raw-text element " + tag)
    return faults


def is_written(tag, attributes, written):
    if tag in IMPLIED and not attributes:
        return True
    for name, values, is_end in written:
        if name != tag:
            continue
        if is_end and not attributes:
            return True
        if not is_end and all(values.get(k.lower()) == v for k, v in attributes.items()):
            return True
    return False
