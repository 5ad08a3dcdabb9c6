#!/usr/bin/env python3
"""Case table for the number display of Number fields, worked out with python's own number
formatting (format with ',' and '.Nf'). One case a line, fields separated by tabs: the number
(repr), decimals, comma flag, minus mark (0 sign, 1 white triangle, 2 black triangle,
3 parentheses), unit position (0 none, 1 before, 2 after), the unit and the expected text, both
as hex of their cp932 bytes. A number whose text at the decimals shows only zeros has no mark."""
import random
import sys

rng = random.Random(20261212)
UNITS = ["円", "￥", "<b>", "&", "kg\"", "%"]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def display(x, decimals, comma, mark, position, unit):
    text = format(x, (",." if comma else ".") + str(decimals) + "f")
    negative = text.startswith("-") and any(c in "123456789" for c in text)
    body = text[1:] if text.startswith("-") else text
    unit = escape(unit)

    def with_unit(s):
        if position == 1:
            return unit + s
        if position == 2:
            return s + unit
        return s

    if mark == 3:
        return "(" + with_unit(body) + ")" if negative else with_unit(body)
    marks = {1: "△", 2: "▲"}
    return with_unit((marks.get(mark, "-") if negative else "") + body)


def numbers():
    for x in [0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.125, -0.125, 0.004, -0.004, -0.005, 999.995,
              -999.995, 1234.5, -1234.5, 999999.5, -1e15, 123456789012345.0, 1e-7, -1e-7]:
        yield x
    for _ in range(6000):
        magnitude = 10 ** rng.uniform(-4, 15)
        x = rng.choice([1, -1]) * magnitude
        if rng.random() < 0.3:
            x = round(x, rng.randint(0, 4))
        yield x


for x in numbers():
    decimals = rng.randint(0, 6)
    comma = rng.randint(0, 1)
    mark = rng.randint(0, 3)
    position = rng.randint(0, 2)
    unit = rng.choice(UNITS) if position else ""
    expected = display(x, decimals, comma, mark, position, unit)
    sys.stdout.write("\t".join([repr(x), str(decimals), str(comma), str(mark), str(position),
                                unit.encode("cp932").hex(), expected.encode("cp932").hex()]) + "\n")
