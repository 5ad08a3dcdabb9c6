"""The UTF-8 part of the browser road's import stage on its own, in Debian's Chromium headless:
a UTF-8 file with its byte-order mark that python3 wrote (Japanese names, quoted commas, line
breaks in cells) made into a library through the import pages, downloaded through the download
form in UTF-8 and in Shift_JIS and read back by python3 as it wrote it; a record with texts a
spreadsheet would run downloaded with them guarded, merged back through the merge pages and left
unchanged; a character outside Shift_JIS refused with its place.

    csv_round_trip_browser.py BASE_URL OUT_DIR ACCOUNT PASSWORD OTHER_ACCOUNT OTHER_PASSWORD

on an empty program directory: the first visit and both users are set up over HTTP, ACCOUNT logs
in through the login form; prints "ok: N steps" and exits 0, or prints what failed and exits 1.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_road_imports import utf8_csv  # noqa: E402


def walk(road, owner, other):
    road.linted = set()
    utf8_csv(road)


def main():
    from ui_road_browser import drive_alone
    return drive_alone("csv-round-trip-", walk)


if __name__ == "__main__":
    sys.exit(main())
