#!/usr/bin/env python3
"""The one fixed data set of the benchmarks: 100,000 rows, as a CSV file and a SQLite file.

    bench/dataset.py OUTPUT_FOLDER

Writes OUTPUT_FOLDER/items.csv (a header line, then one line per row; dates as year/month/day)
and OUTPUT_FOLDER/items.sqlite (table "items" with the same rows and the indexes the library
keeps: "Num" and "Day"). Row i = 1..100,000:
  Title  "Item %06d" of i
  Num    random.Random(42).randint(0, 1000000), drawn in row order
  Day    2000-01-01 plus i mod 9000 days
  Note   "Note for row %d: " of i, then the first 60 characters of LOREM
The same rows on every run and every machine: the generator is seeded and nothing else varies.
"""
import csv
import datetime
import os
import random
import sqlite3
import sys

ROWS = 100000
LOREM = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do"
# LOREM is 61 characters, so the note keeps all of it but its last letter; a text shorter than
# 60 would be kept whole by the same slice.
NOTE_TAIL = LOREM[:60]
FIRST_DAY = datetime.date(2000, 1, 1)


def rows():
    draw = random.Random(42)
    for i in range(1, ROWS + 1):
        num = draw.randint(0, 1000000)
        day = FIRST_DAY + datetime.timedelta(days=i % 9000)
        yield i, "Item %06d" % i, num, day, "Note for row %d: " % i + NOTE_TAIL


def write_csv(path, data):
    with open(path, "w", newline="", encoding="ascii") as out:
        writer = csv.writer(out, lineterminator="\r\n")
        writer.writerow(["Title", "Num", "Day", "Note"])
        for _, title, num, day, note in data:
            writer.writerow([title, num, "%04d/%02d/%02d" % (day.year, day.month, day.day), note])


def write_sqlite(path, data):
    # Row i keeps its number as the rowid ("RNumber", as the library numbers its records); days
    # are ISO texts so that SQLite's date functions read them.
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE items(RNumber INTEGER PRIMARY KEY, Title TEXT, Num INTEGER, Day TEXT, Note TEXT)")
    db.executemany("INSERT INTO items VALUES(?, ?, ?, ?, ?)",
                   ((i, title, num, day.isoformat(), note) for i, title, num, day, note in data))
    db.execute("CREATE INDEX items_num ON items(Num)")
    db.execute("CREATE INDEX items_day ON items(Day)")
    db.commit()
    db.execute("VACUUM")
    db.close()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: dataset.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    data = list(rows())
    write_csv(os.path.join(folder, "items.csv"), data)
    write_sqlite(os.path.join(folder, "items.sqlite"), data)


if __name__ == "__main__":
    main()
