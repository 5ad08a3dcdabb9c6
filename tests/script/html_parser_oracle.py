"""The events of python3's html.parser for each document, in the form of tests/script/html_events.h.

Reads one document per line (hex of its bytes) from the file named first and writes one line of
events per document (hex of their bytes). Bytes pass through as latin-1, so Shift_JIS text is
compared byte for byte. The documents hold no character references: html.parser decodes them in
attribute values and the tokenizer under test does not.
"""
import sys
from html.parser import HTMLParser

BOOLEAN = {"disabled", "checked", "readonly", "ismap", "multiple", "selected", "defer", "declare",
           "nohref", "nowrap"}


class Recorder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.events = ["{"]

    def handle_starttag(self, tag, attrs):
        values, order = {}, []
        for name, value in attrs:
            if value is None:
                value = name if name in BOOLEAN else ""
            if name not in values:
                order.append(name)
            values[name] = value
        self.events.append("S[" + tag + "".join("|%s=%s" % (n, values[n]) for n in order) + "]")

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        self.handle_endtag(tag)

    def handle_endtag(self, tag):
        self.events.append("E[" + tag + "]")

    def handle_data(self, data):
        if self.events[-1].startswith("T["):
            self.events[-1] = self.events[-1][:-1] + data + "]"
        else:
            self.events.append("T[" + data + "]")

    def handle_comment(self, data):
        self.events.append("C[" + data + "]")

    def handle_decl(self, decl):
        # The declaration's words split at white space: root, then PUBLIC or SYSTEM identifiers.
        words = decl.split()[1:] + ["", "", "", ""]
        system = public = ""
        if words[1] == "PUBLIC":
            public, system = words[2], words[3]
        elif words[1] == "SYSTEM":
            system = words[2]
        self.events.append("DT[%s|%s|%s]" % (words[0], system, public))

    def handle_pi(self, data):
        fields = {}
        for word in data.rstrip("?").split()[1:]:
            name, _, value = word.partition("=")
            fields[name] = value.strip("'\"")
        self.events.append("X[%s|%s|%s]" % (fields.get("version", ""), fields.get("encoding", ""),
                                             fields.get("standalone", "")))

    def unknown_decl(self, data):
        self.events.append("D[" + data[len("CDATA["):] + "]")


with open(sys.argv[1]) as f:
    for line in f:
        parser = Recorder()
        parser.feed(bytes.fromhex(line.strip()).decode("latin-1"))
        parser.close()
        print(("".join(parser.events) + "}").encode("latin-1").hex())
