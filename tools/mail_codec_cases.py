#!/usr/bin/env python3
"""Expected mail conversions from python3's own codecs, one case a line, fields in hex.

  jis      JIS hex, Shift_JIS (cp932) hex, EUC-JP hex      every JIS X 0208 character
  kana     half-width Shift_JIS hex, JIS hex               half-width katakana and sound marks

The few row-1 symbols that cp932 maps to other code points than iso2022_jp (wave dash and
its kin) are encoded with the shift_jis codec, which shares iso2022_jp's mapping.
"""
import codecs
import unicodedata

ESC_KANJI = b"\x1b$B"
ESC_ASCII = b"\x1b(B"


def jis_of(text):
    return codecs.encode(text, "iso2022_jp")


for row in range(0x21, 0x7F):
    for cell in range(0x21, 0x7F):
        jis = ESC_KANJI + bytes([row, cell]) + ESC_ASCII
        try:
            char = jis.decode("iso2022_jp")
        except UnicodeDecodeError:
            continue
        if len(char) != 1:
            continue
        try:
            sjis = char.encode("cp932")
            if sjis.decode("cp932") != char:
                raise UnicodeEncodeError("cp932", char, 0, 1, "")
        except UnicodeEncodeError:
            sjis = char.encode("shift_jis")
        print("jis\t%s\t%s\t%s" % (jis.hex(), sjis.hex(), char.encode("euc_jp").hex()))

# NFKC turns a lone sound mark into a combining one and composes letters that JIS X 0208 lacks
# (ヷ ヸ ヹ ヺ); JIS text writes both as the letter and the spacing mark.
SPACING = {"\u3099": "\u309b", "\u309a": "\u309c"}


def full_width(text):
    folded = unicodedata.normalize("NFKC", text)
    try:
        jis_of(folded)
    except UnicodeEncodeError:
        folded = unicodedata.normalize("NFD", folded)
    return "".join(SPACING.get(c, c) for c in folded)


for kana in range(0xA1, 0xE0):
    for mark in (b"", b"\xde", b"\xdf"):
        half = bytes([kana]) + mark
        print("kana\t%s\t%s" % (half.hex(), jis_of(full_width(half.decode("cp932"))).hex()))
