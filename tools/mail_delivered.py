#!/usr/bin/env python3
"""Reads a delivered mail with python's email package, as an oracle for the SMTP client's tests.

Prints tab-separated lines: "header<TAB>name" for every header field, "subject", "from" and
"body" with the decoded text as hex of its cp932 bytes (the body of a multipart message is that
of its first text part), and "part<TAB>type<TAB>disposition<TAB>filename" for every part.
"""
import email
import email.policy
import sys


def cp932_hex(text):
    return text.encode("cp932").hex()


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    for name in message.keys():
        print("header\t" + name)
    print("subject\t" + cp932_hex(str(message.get("Subject", ""))))
    print("from\t" + cp932_hex(str(message.get("From", ""))))
    body = message.get_body(preferencelist=("plain", "html"))
    text = body.get_content() if body is not None else ""
    print("body\t" + cp932_hex(text))
    for part in message.walk():
        if part.is_multipart():
            continue
        print("part\t%s\t%s\t%s" % (part.get_content_type(), part.get_content_disposition() or "",
                                    part.get_filename() or ""))


if __name__ == "__main__":
    main()
