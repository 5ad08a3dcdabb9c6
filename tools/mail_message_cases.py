#!/usr/bin/env python3
"""Generated messages and what python3's email package reads from them, one row a line:

  case      name, message hex (CR LF line ends)
  subject   the decoded subject as Shift_JIS hex, 1 when a character had no Shift_JIS code
  part      each leaf part in order: its body as Shift_JIS hex (text) or its bytes hex, 1 for text
  filename  leaf part index, the decoded file name as Shift_JIS hex

Text is compared with LF line ends. The reader cuts the final line end of a message body that is
not in base64, the email package keeps it: it is cut here too (inside a multipart body both take
the line end before a boundary as the boundary's). a character without a Shift_JIS code is the geta mark.
"""
import base64
import email
import email.charset
import email.policy
from email.header import Header, decode_header, make_header
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def sjis(text):
    lost = 0
    out = bytearray()
    for c in text:
        try:
            out += c.encode("cp932")
        except UnicodeEncodeError:
            out += "\u3013".encode("cp932")
            lost = 1
    return bytes(out), lost


def qp_utf8():
    cs = email.charset.Charset("utf-8")
    cs.header_encoding = email.charset.QP
    cs.body_encoding = email.charset.QP
    return cs


def text_part(body, charset):
    return MIMEText(body, "plain", charset)


def attachment(data, name):
    part = MIMEApplication(data, "octet-stream")
    part["Content-Disposition"] = 'attachment; filename="%s"' % Header(name, "iso-2022-jp").encode()
    return part


def message(root, subject, charset):
    root["Subject"] = Header(subject, charset).encode(maxlinelen=76)
    root["From"] = "sender@example.com"
    return root


JP = "日本語のお知らせ：会議は明日です。"
LONG = "長い件名" * 12
cases = []
cases.append(("iso-2022-jp text", message(text_part(JP + "\n二行目\n", "iso-2022-jp"), JP, "iso-2022-jp")))
cases.append(("folded iso-2022-jp subject", message(text_part("本文\n", "iso-2022-jp"), LONG, "iso-2022-jp")))
cases.append(("UTF-8 base64", message(text_part("本文です ✓\n", "utf-8"), "件名テスト ✓", "utf-8")))
cases.append(("UTF-8 quoted-printable", message(text_part("品質 = 良好\n次の行\n", qp_utf8()), "空白 を 含む 件名", qp_utf8())))
mixed = MIMEMultipart("mixed", boundary="==b1==")
mixed.attach(text_part(JP + "\n", "iso-2022-jp"))
mixed.attach(attachment(bytes(range(256)) * 3, "資料.bin"))
cases.append(("multipart with a base64 attachment", message(mixed, "添付あり", "iso-2022-jp")))
outer = MIMEMultipart("mixed", boundary="outer-B")
alternative = MIMEMultipart("alternative", boundary="inner-B")
alternative.attach(text_part("プレーン\n", qp_utf8()))
alternative.attach(MIMEText("<p>ＨＴＭＬ</p>\n", "html", "utf-8"))
outer.attach(alternative)
outer.attach(attachment(b"\x00\x01binary\r\n\xff", "図.png"))
cases.append(("nested multipart", message(outer, "入れ子", "utf-8")))

for name, msg in cases:
    data = msg.as_bytes(policy=email.policy.SMTP.clone(max_line_length=0))
    print("case\t%s\t%s" % (name, data.hex()))
    parsed = email.message_from_bytes(data)
    subject, lost = sjis(str(make_header(decode_header(parsed["Subject"]))))
    print("subject\t%s\t%d" % (subject.hex(), lost))
    index = 0
    for part in parsed.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True)
        charset = part.get_content_charset()
        if charset:
            text = payload.decode(charset).replace("\r\n", "\n")
            if part is parsed and text.endswith("\n") and part.get("Content-Transfer-Encoding", "").lower() != "base64":
                text = text[:-1]
            print("part\t%s\t1" % sjis(text)[0].hex())
        else:
            print("part\t%s\t0" % payload.hex())
        filename = part.get_filename()
        if filename:
            print("filename\t%d\t%s" % (index, sjis(str(make_header(decode_header(filename))))[0].hex()))
        index += 1
