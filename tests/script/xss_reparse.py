"""The XSS corpus through "Sanitize" and "View", re-parsed by python3-html5lib as a browser would.

    xss_reparse.py RICH_TEXT_PAGES CORPUS_FOLDER OUT_FOLDER

For every vector: the sanitizer's output is made of plain tags and text; every element and
attribute the browser's parser finds is one the sanitizer wrote (values decoded as browsers decode
them); no URL has a scheme outside the list, no style holds blocked CSS, no handler or identifier
attribute appears; the page's own elements around the text stay where they were; and what sits in
NOSCRIPT or NOFRAMES passes the same checks. The page "View" writes is checked the same way
(its automatic links are its own, so without the comparison with the sanitizer's tags).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rich_text_checks as checks  # noqa: E402


def main():
    tool, corpus, out = sys.argv[1:4]
    subprocess.run([tool, corpus, out], check=True, stdout=subprocess.DEVNULL)
    names = open(os.path.join(out, "vectors.txt")).read().split()
    failed = 0
    for name in names:
        sanitized = open(os.path.join(out, "sanitized", name), "rb").read()
        page = open(os.path.join(out, "safe", name + ".html"), "rb").read()
        body = page[page.index(b"<body>") + 6:page.rindex(b"</body>")]
        written = checks.written_tags(sanitized)
        if written is None:
            faults = ["the output is not made of plain tags and text"]
        else:
            faults = checks.check_fragment(checks.decode_sjis(sanitized), written)
        faults += ["view: " + f for f in checks.check_fragment(checks.decode_sjis(body))]
        if faults:
            failed += 1
            print("%s: %s" % (name, "; ".join(faults)))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
