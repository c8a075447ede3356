#!/usr/bin/env python3
"""Writes a CSV file of a given shape and size for the field-mode benchmark,
and prints the exact sums of its numeric fields (Python's decimal module),
so that every tool's answer can be checked.

Usage: gen_csv.py SHAPE BYTES OUT

Shapes (each with a header line):
  orders   id,name,price,qty,city: price with two decimals, qty an integer,
           about one city in eight quoted and holding a comma
  wide     60 columns c1..c60: every third one a decimal of 0 to 4 places,
           the others integers and short words
  quoted   id,note,amount,label: every field quoted, notes holding commas,
           doubled quotes and line ends

A block of random records is made once and repeated (the sums are the
block's times the count), so that a file of 400 MB takes a few seconds.
Prints "FIELD=SUM" per numeric field, one a line.
"""

import decimal
import random
import sys

CITIES = [b"Paris", b"Lyon", b"Berlin", b"Madrid", b"Rome", b"Oslo", b"Lisbon",
          b'"Washington, DC"', b'"Portland, OR"']
NAMES = [b"alice", b"bob", b"carol", b"dave", b"erin", b"frank", b"grace", b"heidi"]


def orders(rng, rows):
    header = b"id,name,price,qty,city\n"
    lines = []
    sums = {"id": 0, "price": decimal.Decimal(0), "qty": 0}
    for i in range(rows):
        cents = rng.randrange(1, 10_000_000)
        price = decimal.Decimal(cents).scaleb(-2)
        qty = rng.randrange(1, 100)
        lines.append(b"%d,%s,%d.%02d,%d,%s\n" % (i + 1, rng.choice(NAMES), cents // 100,
                                                  cents % 100, qty, rng.choice(CITIES)))
        sums["id"] += i + 1
        sums["price"] += price
        sums["qty"] += qty
    return header, b"".join(lines), sums


def wide(rng, rows):
    names = [f"c{i}" for i in range(1, 61)]
    header = (",".join(names) + "\n").encode()
    lines = []
    sums = {}
    for _ in range(rows):
        fields = []
        for i, name in enumerate(names):
            if i % 3 == 0:
                scale = i % 5
                units = rng.randrange(-10**6, 10**6)
                value = decimal.Decimal(units).scaleb(-scale)
                fields.append(str(value).encode())
                sums[name] = sums.get(name, decimal.Decimal(0).scaleb(-scale)) + value
            elif i % 3 == 1:
                value = rng.randrange(0, 100_000)
                fields.append(b"%d" % value)
                sums[name] = sums.get(name, 0) + value
            else:
                fields.append(rng.choice(NAMES))
        lines.append(b",".join(fields) + b"\n")
    return header, b"".join(lines), sums


def quoted(rng, rows):
    header = b'"id","note","amount","label"\n'
    notes = [b'"a, b and c"', b'"she said ""hi"""', b'"two\nlines"', b'"plain"',
             b'"x,y,z,""q"""']
    lines = []
    sums = {"id": 0, "amount": decimal.Decimal("0.000")}
    for i in range(rows):
        units = rng.randrange(-10**9, 10**9)
        amount = decimal.Decimal(units).scaleb(-3)
        lines.append(b'"%d",%s,"%s","%s"\n' % (i + 1, rng.choice(notes), str(amount).encode(),
                                             rng.choice(NAMES)))
        sums["id"] += i + 1
        sums["amount"] += amount
    return header, b"".join(lines), sums


def main():
    shape, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(shape)
    make = {"orders": orders, "wide": wide, "quoted": quoted}[shape]
    rows = 20_000 if shape == "wide" else 100_000
    header, block, sums = make(rng, rows)
    count = max(1, -(-(size - len(header)) // len(block)))
    with open(out, "wb") as file:
        file.write(header)
        for _ in range(count):
            file.write(block)
    for name, total in sums.items():
        # The id column repeats: each copy adds the same ids again.
        print(f"{name}={total * count}")


if __name__ == "__main__":
    main()
