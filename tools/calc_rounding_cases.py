#!/usr/bin/env python3
"""Cases for calculation fields, worked out with python's decimal module: operand A of a Number
field with da decimals, operand B of a Calc field with db decimals (truncated when rdb is 1),
an operator, and the result rounded to dc decimals (truncated when rdc is 1). A number is
rounded as printf's "%.*f" rounds the exact binary value (half to even); truncation first
writes 11 decimals that way and then cuts. One case a line, tab-separated; the result is
repr() of the double, or "-" for no result."""
import random
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_EVEN

rng = random.Random(2727)


def rnd(x, decimals, down):
    if down:
        eleven = Decimal(x).quantize(Decimal(1).scaleb(-11), rounding=ROUND_HALF_EVEN)
        return float(eleven.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_DOWN))
    return float(Decimal(x).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_EVEN))


def number():
    kind = rng.random()
    if kind < 0.3:  # halves and near-halves at a few decimals
        return rng.randint(-2000, 2000) / 8
    if kind < 0.6:
        return round(rng.uniform(-1000, 1000), rng.randint(1, 5))
    return rng.uniform(-1e6, 1e6)


ops = ["Plus", "Minus", "Multi", "Div"]
for _ in range(600):
    a, b = number(), number()
    if rng.random() < 0.1:
        b = rng.choice([0.0, 0.004, -0.004, 0.0049])  # divisors that round to 0
    da, db, dc = rng.randint(0, 4), rng.randint(0, 4), rng.randint(0, 4)
    rdb, rdc = rng.randint(0, 1), rng.randint(0, 1)
    op = rng.choice(ops)
    x, y = rnd(a, da, False), rnd(b, db, rdb)
    if op == "Plus":
        r = x + y
    elif op == "Minus":
        r = x - y
    elif op == "Multi":
        r = x * y
    else:
        r = None if y == 0 else x / y
    out = "-" if r is None else repr(rnd(r, dc, rdc))
    print("\t".join(str(v) for v in (repr(a), da, repr(b), db, rdb, op, dc, rdc, out)))
