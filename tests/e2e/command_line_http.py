"""`db -csv` from the shell on a library made through the pages of an empty program directory:
one table of the command line's edge cases (what goes to standard output and into the "-o" file,
byte for byte, and the exit status), the export read by python3's csv module as the records typed
into the pages with their times and modifier, and export, import with "-d", export giving the
same rows (the times and the modifier, which the import stamps anew, aside).

    command_line_http.py BASE_URL PROGRAM_DIR

BASE_URL is lighttpd's root on that program directory, PROGRAM_DIR the folder that holds its
`db`. Prints "ok" and the library's number and exits 0, or prints what failed and exits 1.
"""
import csv
import io
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from field_pages_http import (Visitor, add_record, code_of, create_library, expect, failures,  # noqa: E402
                              form_fields, install)

FIELDS = [("品名", "String"), ("メモ", "Text"), ("数量", "Number"), ("納期", "Date"), ("済", "Boolean")]
# Typed into the record form: a comma, quotes, a line break, a value left empty.
RECORDS = [
    ["机, 大", "一行目\n二行目", "12", "2027/3/1", "1"],
    ['引用符 "A"', "", "-3", "", ""],
    ["椅子", "三行\n目も", "0", "1999/12/31", "1"],
]
# A library's header line: the record number, the creation time, the creator, the modification
# time, the modifier (the order in which the import reads them), then the fields' names.
HEADER = ["レコード番号", "作成日時", "作成者", "更新日時", "更新者"] + [name for name, _ in FIELDS]
# The times and the modifier say when and by whom the records were last written, which the import
# stamps anew: rows are compared without them, and the times are checked for their form.
STAMP = re.compile(r"\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{2}:\d{2}$")


def row_of(number, creator, values):
    """A file's row: the times and the modifier left empty."""
    return [number, "", creator, "", ""] + values


def kept(rows):
    """The rows without their times and modifier."""
    return [[row[0], row[2]] + row[5:] for row in rows]


def stamped(rows):
    """Whether every row has its creation and modification times."""
    return all(STAMP.match(row[1]) and STAMP.match(row[3]) for row in rows)


def typed_record(visitor, did, fids, values):
    """A record through the library's form, each value typed as a browser sends it: a date in its
    three boxes, a Boolean as its box checked or not; (its number or None, the answer)."""
    shown = form_fields(visitor.get("page=DBRecordEdit&DID=%d" % did)["text"], "tv_recordform")
    typed = {}
    for fid, (_, kind), value in zip(fids, FIELDS, values):
        if kind == "Date":
            for part, text in zip(("Year", "Month", "Day"), value.split("/") if value else ("", "", "")):
                typed["%d.%s" % (fid, part)] = text
        elif kind == "Boolean":
            if value:
                shown.append([str(fid), value])
        else:
            typed[str(fid)] = value
    return add_record(visitor, did, typed, shown)


def run_db(program_dir, args):
    """`db` with args from the shell (no CGI environment), in its folder: (status, stdout bytes)."""
    env = {k: v for k, v in os.environ.items() if k != "REQUEST_METHOD"}
    done = subprocess.run([os.path.join(program_dir, "db")] + args, cwd=program_dir, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stdout


def read_csv(data):
    return list(csv.reader(io.StringIO(data.decode("cp932"), newline="")))


def csv_file(rows):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n", quoting=csv.QUOTE_ALL).writerows(rows)
    return out.getvalue().encode("cp932")


def main():
    base, program_dir = sys.argv[1:3]
    install(base, [("hanako", "hana-pw")])
    hanako = Visitor(base)
    hanako.login("hanako", "hana-pw")
    did = create_library(hanako, "発注", FIELDS)
    fids = [int(f) for f in re.findall(r'<td class="tv-fid">(\d+)</td>',
                                        hanako.get("page=DBFieldList&DID=%d" % did)["text"])]
    if len(fids) != len(FIELDS):
        print("the field list shows %r" % fids)
        return 1
    numbers = []
    for values in RECORDS:
        rid, answer = typed_record(hanako, did, fids, values)
        expect(rid is not None, "record %r not added: %r" % (values, code_of(answer)))
        numbers.append(rid)
    # What the pages keep: a break typed in a text box comes back as it was typed.
    wanted = [[str(rid), "hanako"] + values for rid, values in zip(numbers, RECORDS)]

    status, exported = run_db(program_dir, ["-csv", "-l", str(did)])
    expect(status == 0, "the export ends with %d: %r" % (status, exported[:200]))
    expect(kept(read_csv(exported)) == wanted, "python3 reads the export as %r" % read_csv(exported))
    expect(stamped(read_csv(exported)) and all(r[4] == "hanako" for r in read_csv(exported)),
           "the times and the modifier: %r" % [r[1:5] for r in read_csv(exported)])
    # Every record ends in CR LF; a break inside a cell is a bare LF.
    expect(exported.count(b"\r\n") == len(RECORDS) and exported.endswith(b"\r\n"),
           "record ends: %r" % exported)
    expect(exported.count(b"\n") - exported.count(b"\r\n") == 2, "breaks inside cells: %r" % exported)
    with_names = csv_file([HEADER]) + exported

    missing = os.path.join(program_dir, "no-such-folder", "out.csv")
    output = os.path.join(program_dir, "out.csv")
    source = os.path.join(program_dir, "in.csv")
    with open(source, "wb") as f:
        f.write(exported)
    # (arguments, status, standard output, bytes of the "-o" file or None when there is none)
    cases = [
        (["-csv", "-l", str(did)], 0, exported, None),
        (["-csv", "-o", output, "-l", str(did)], 0, b"", exported),
        (["-CSV", "-L", str(did), "-O", output, "-F"], 0, b"", with_names),
        # "-o" followed by an option takes no file: the export goes to standard output.
        (["-csv", "-o", "-l", str(did)], 0, exported, None),
        (["-csv", "-l", "9999"], 255, b"Error (code:501)\n", None),
        # A number past a library number's range names none; it is not cut down to another's.
        (["-csv", "-l", str(did + 4294967296)], 255, b"Error (code:501)\n", None),
        (["-csv", "-l", str(did), "-o", missing], 255, b"Error (code:10602)\n", None),
        (["-csv", "-i", os.path.join(program_dir, "none.csv"), "-l", str(did)], 255, b"Error (code:10603)\n", None),
        (["-csv", "-i", source], 255, b"Error (code:10603)\n", None),
        (["-csv", "-i", source, "-l", str(did), "-o", missing], 255, b"Error (code:10603)\n", None),
        (["-csv", "-i", source, "-l", "9999"], 255, b"Error (code:501)\n", None),
    ]
    for args, want_status, want_out, want_file in cases:
        if os.path.exists(output):
            os.remove(output)
        status, out = run_db(program_dir, args)
        label = " ".join(a.replace(program_dir, "") for a in args)
        expect(status == want_status, "%s: status %d, not %d (%r)" % (label, status, want_status, out[:200]))
        expect(out == want_out, "%s: printed %r" % (label, out[:300]))
        if want_file is None:
            expect(not os.path.exists(output), "%s: wrote %s" % (label, output))
        else:
            got = open(output, "rb").read() if os.path.exists(output) else None
            expect(got == want_file, "%s: the file holds %r" % (label, got and got[:300]))
    expect(not os.path.exists(os.path.dirname(missing)), "a missing output folder was made")

    # An import merges by record number: the exported file changes nothing.
    # Each import that succeeds says how many records it took.
    status, out = run_db(program_dir, ["-csv", "-i", source, "-l", str(did)])
    expect((status, out) == (0, b"Imported (records:%d)\n" % len(read_csv(exported))),
           "importing the export: %d %r" % (status, out))
    merged = read_csv(run_db(program_dir, ["-csv", "-l", str(did)])[1])
    expect(kept(merged) == kept(read_csv(exported)), "the merge changed the records")
    expect([r[1] for r in merged] == [r[1] for r in read_csv(exported)], "the merge changed the creation times")

    # "-d": only the file's records are left; a header line is skipped with "-f".
    replaced = [row_of("7", "hanako", ["新しい行", "", "5", "2030/1/2", ""]),
                row_of("", "hanako", ["番号なし", "行\n二", "", "", "1"])]
    with open(source, "wb") as f:
        f.write(csv_file([HEADER] + replaced))
    status, out = run_db(program_dir, ["-csv", "-d", "-f", "-i", source, "-l", str(did)])
    expect((status, out) == (0, b"Imported (records:2)\n"), "importing with -d: %d %r" % (status, out))
    rows = read_csv(run_db(program_dir, ["-csv", "-l", str(did)])[1])
    # The record without a number gets the next one after the numbered record's.
    expect(kept(rows) == kept([replaced[0], ["8"] + replaced[1][1:]]) and stamped(rows),
           "after -d the library holds %r" % rows)
    shown = hanako.get("page=DBRecord&DID=%d&RID=7" % did)
    expect(shown["status"] == 200 and "新しい行" in shown["text"], "the page does not show the imported record")

    # Round trip: the first export, imported with "-d", exports as the same bytes.
    with open(source, "wb") as f:
        f.write(exported)
    status, out = run_db(program_dir, ["-csv", "-d", "-i", source, "-l", str(did)])
    expect((status, out) == (0, b"Imported (records:%d)\n" % len(read_csv(exported))),
           "importing the first export with -d: %d %r" % (status, out))
    again = run_db(program_dir, ["-csv", "-l", str(did)])[1]
    expect(kept(read_csv(again)) == kept(read_csv(exported)),
           "export, import -d, export: %r\n    != %r" % (again, exported))

    # A file whose rows do not fit the library's columns is refused before anything changes, with
    # the row and column that do not fit: the earlier layout of two leading columns (number and
    # creator), a row short or long of one, and cells of columns read as numbers or times that
    # do not parse. (rows, "-f" or not, the row and column printed)
    good = row_of("", "hanako", ["足りる", "", "4", "2030/1/2", ""])
    layouts = [
        ([["", "hanako", "旧形式", "", "4", "2030/1/2", ""]], False, 1, 8),
        ([good, good[:-1]], False, 2, 10),
        ([good, good + ["余り"]], True, 3, 11),
        ([row_of("", "hanako", ["数", "", "四", "", ""])], False, 1, 8),
        ([row_of("", "hanako", ["日付", "", "", "2030/13/2", ""])], False, 1, 9),
        ([good, ["1", "昨日"] + good[2:]], False, 2, 2),
        ([["1", "", "hanako", "2030/1/2 25:00:00", ""] + good[5:]], False, 1, 4),
        ([["x1"] + good[1:]], False, 1, 1),
    ]
    for rows, header, row, column in layouts:
        with open(source, "wb") as f:
            f.write(csv_file(([HEADER] if header else []) + rows))
        status, out = run_db(program_dir, ["-csv", "-d"] + (["-f"] if header else []) + ["-i", source, "-l", str(did)])
        want = b"Error (code:10604)\nPosition (row:%d column:%d)\n" % (row, column)
        expect((status, out) == (255, want), "a file of another layout %r: %d %r" % (rows[-1], status, out))
        expect(run_db(program_dir, ["-csv", "-l", str(did)])[1] == again, "a refused file changed the library: %r" % rows[-1])

    # A failure in the second pass: the batches committed before it (the deletion of "-d", the
    # numbered records, the numbered last one with the second pass's tenth batch: nobody waits
    # for the library, so a batch boundary commits after ten batches held) stay, the error line
    # says so, nothing after them is kept.
    batch = [row_of(str(n), "hanako", ["r%d" % n, "", "", "", ""]) for n in range(1, 10001)]
    over = [row_of("999999999", "hanako", ["last", "", "", "", ""]),
            row_of("", "hanako", ["past the last number", "", "", "", ""])]
    with open(source, "wb") as f:
        f.write(csv_file(batch + over))
    status, out = run_db(program_dir, ["-csv", "-d", "-i", source, "-l", str(did)])
    expect((status, out) == (255, b"Error (code:13727)\nCommitted (records:10001)\n"),
           "a failing import: %d %r" % (status, out))
    exported = run_db(program_dir, ["-csv", "-l", str(did)])[1]
    rows = read_csv(exported)
    expect(kept(rows) == kept(batch + over[:1]), "after the failure the library holds %d records: %r" % (len(rows), rows[-2:]))
    # The download page writes every record as the command line does, not a page of them.
    columns = "&".join("%d=1" % fid for fid in fids)
    download = hanako.get("page=DBExportCSV&ct=1&Step=file&DID=%d&RNumber=1&Creator=1&CTime=1&Modifier=1&MTime=1&%s"
                          % (did, columns))
    expect(download["text"] == exported.decode("cp932"),
           "the download differs from the export: %d lines" % download["text"].count("\r\n"))

    if failures:
        print("\n".join(failures))
        return 1
    print("ok %d" % did)
    return 0


if __name__ == "__main__":
    sys.exit(main())
