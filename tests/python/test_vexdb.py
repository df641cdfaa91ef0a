"""vexdb for Python against the vexdb program: the reader against vexdb
export of the same files, write against vexdb import, pandas round trips,
damaged and hostile files, flat memory and the GIL."""
import csv
import io
import json
import os
import re
import struct
import subprocess
import sys
import textwrap

import pytest

import vexdb

VEXDB = os.environ.get("VEXDB", "vexdb")


def run(*args, stdin=None):
    return subprocess.run([VEXDB, *args], input=stdin, capture_output=True)


def word(kind, length):
    return struct.pack("<H", (kind << 12) | length)


def record(kind, data):
    return word(kind, len(data)) + data


def pieces(field):
    """A field as quillet lays it out: pieces of at most 255 bytes, each
    later one opening with 0x14."""
    out, first = b"", True
    while True:
        take = field[:255] if first else b"\x14" + field[:254]
        field = field[255:] if first else field[254:]
        out += bytes([len(take)]) + take
        first = False
        if not field:
            return out


def data(*fields):
    return record(1, b"".join(pieces(f) for f in fields))


def labels_record(*labels):
    sub = b"".join(bytes([len(l)]) + l for l in labels)
    return record(3, word(4, len(sub)) + sub)


@pytest.fixture(scope="session")
def header(tmp_path_factory):
    """The 56-byte header block, as vexdb import writes it."""
    d = tmp_path_factory.mktemp("header")
    (d / "e.csv").write_text("a\n")
    assert run("import", "-q", "-o", str(d / "e.dbf"), str(d / "e.csv")).returncode == 0
    return (d / "e.dbf").read_bytes()[:56]


def export_csv(path, *options):
    r = run("export", "-q", *options, str(path))
    return r.stdout, r.returncode, r.stderr.decode()


def as_csv(labels, rows):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    if labels is not None:
        w.writerow(labels)
    w.writerows(rows)
    return out.getvalue().encode()


LONG = bytes(range(32, 127)) * 7  # 665 bytes: three pieces
SAMPLES = {
    "labelled": [labels_record(b"Name", b"Town"), data(b"Ada", b"Porthaven"), data(b"Ben")],
    "no labels": [data(b"a", b"b", b"c"), data(b""), data(b"x,y", b'q"uote', b"line\nend")],
    "accents": [labels_record(b"Stra\xe1e"), data(b"M\x81ller", b"\x9d\xf5")],
    "long fields": [labels_record(b"L"), data(LONG, b"after"), data(b"x" * 255, b"y" * 255)],
    "wider than labels": [labels_record(b"A", b""), data(b"1", b"2", b"3", b"4")],
    "blank and repeated labels": [labels_record(b"N", b"", b"n", b"N"), data(b"1", b"2", b"3", b"4")],
    "other records": [record(2, b"\x00\x01"), labels_record(b"K"), data(b"v"), labels_record(b"Z"),
                      record(7, b"")],
    "empty": [],
    "labels only": [labels_record(b"Only")],
}


def write_sample(tmp_path, header, name, records):
    p = tmp_path / (name.replace(" ", "_") + ".dbf")
    p.write_bytes(header + b"".join(records))
    return p


@pytest.mark.parametrize("name", SAMPLES)
def test_reader_rows_are_exports_csv_byte_for_byte(tmp_path, header, name):
    p = write_sample(tmp_path, header, name, SAMPLES[name])
    with vexdb.open(p) as r:
        labels = r.labels
        rows = list(r)
        assert r.records == len(rows)
    expected, status, _ = export_csv(p)
    assert status == 0
    assert as_csv(labels, rows) == expected
    assert vexdb.read(p) == rows


@pytest.mark.parametrize("name", SAMPLES)
def test_rows_as_dicts_are_exports_json_lines(tmp_path, header, name):
    p = write_sample(tmp_path, header, name, SAMPLES[name])
    out, status, _ = export_csv(p, "-f", "jsonl")
    assert status == 0
    lines = [json.loads(l) for l in out.decode().splitlines()]
    if vexdb.open(p).labels is None:
        assert vexdb.read(p) == lines
    else:
        assert vexdb.read(p, as_dict=True) == lines


def test_chosen_columns_are_exports(tmp_path, header):
    p = write_sample(tmp_path, header, "b", SAMPLES["blank and repeated labels"])
    expected, status, _ = export_csv(p, "-f", "jsonl", "-c", "n_2,field_2,1")
    assert status == 0
    assert vexdb.read(p, columns=["n_2", "field_2", 0], as_dict=True) == [json.loads(expected)]
    with pytest.raises(KeyError, match="has no column 'nope'"):
        vexdb.read(p, columns=["nope"])


def test_other_encodings_and_bad_bytes(tmp_path, header):
    p = write_sample(tmp_path, header, "u", [data("Grüße €".encode(), b"\xff")])
    assert vexdb.read(p, encoding="utf-8", errors="keep") == [["Grüße €", "\ufffd"]]
    with pytest.raises(vexdb.DamagedFile, match="holds bytes that are not UTF-8") as e:
        vexdb.read(p, encoding="utf-8")
    assert e.value.record == 1
    assert vexdb.read(p, encoding="latin-1") == [["Grüße €".encode().decode("latin-1"), "ÿ"]]
    with pytest.raises(LookupError):
        vexdb.open(p, encoding="no-such-set")


CUT = {
    # name: the records, the record where the damage lies
    "file ends inside a record": ([data(b"a"), data(b"b"), word(1, 40) + b"\x03abc"], 3),
    "file ends inside a header word": ([data(b"a"), b"\x01"], 2),
    "piece runs past the record": ([data(b"a"), record(1, b"\x09abc")], 2),
    "labels run past the record": ([record(3, word(4, 9) + b"\x05ab"), data(b"x")], 1),
    "length byte of 255 at the end": ([data(b"a"), record(1, b"\xff")], 2),
}


@pytest.mark.parametrize("name", CUT)
def test_damaged_files_raise_at_the_record_or_keep_what_export_keeps(tmp_path, header, name):
    records, at = CUT[name]
    p = write_sample(tmp_path, header, name, records)
    r = vexdb.open(p)
    got = []
    with pytest.raises(vexdb.DamagedFile) as e:
        for row in r:
            got.append(row)
    assert e.value.record == at
    assert len(got) == at - 1 - sum(1 for rec in records[:at - 1] if rec[1] >> 4 != 1)
    kept = vexdb.open(p, errors="keep")
    rows = list(kept)
    expected, status, stderr = export_csv(p)
    assert status == 1
    assert as_csv(kept.labels, rows) == expected
    reported = [f"vexdb: {p}:{rec}: {what}" for rec, what in kept.damage]
    assert reported == stderr.splitlines()
    frame = vexdb.to_pandas(p, errors="keep")
    assert frame.values.tolist() == [row + [""] * (frame.shape[1] - len(row)) for row in rows]
    with pytest.raises(vexdb.DamagedFile):
        vexdb.to_pandas(p)


def test_files_that_are_not_database_files(tmp_path, header):
    (tmp_path / "short").write_bytes(header[:30])
    (tmp_path / "text").write_text("Name,Town\n" * 10)
    for name in ("short", "text"):
        with pytest.raises(vexdb.DamagedFile, match="not a database file") as e:
            vexdb.open(tmp_path / name)
        assert e.value.record is None
        assert vexdb.info(tmp_path / name)["valid"] is False
    with pytest.raises(FileNotFoundError) as e:
        vexdb.read(tmp_path / "missing.dbf")
    assert e.value.filename == str(tmp_path / "missing.dbf")
    assert e.value.errno == 2
    with pytest.raises(IsADirectoryError):
        vexdb.open(tmp_path)
    with pytest.raises(FileNotFoundError):
        vexdb.info(tmp_path / "missing.dbf")


def test_hostile_paths_name_files_and_nothing_else(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # "-" is the file of that name, not standard input or output
    assert vexdb.write("-", [["dash"]], labels=["A"]) == 1
    assert os.listdir(".") == ["-"]
    assert vexdb.read("-") == [["dash"]]
    assert vexdb.open(b"-").labels == ["A"]
    assert vexdb.info("-")["data_records"] == 1
    assert vexdb.to_pandas("-").values.tolist() == [["dash"]]
    for call in (lambda: vexdb.read("-\0x"), lambda: vexdb.write("-\0x", []),
                 lambda: vexdb.info("-\0x"), lambda: vexdb.to_pandas("-\0x")):
        with pytest.raises((TypeError, ValueError)):
            call()
    assert os.listdir(".") == ["-"]
    with pytest.raises(TypeError):
        vexdb.read(5)


def test_random_bytes_after_the_header_read_as_export_reads_them(tmp_path, header):
    import random

    rnd = random.Random(20)
    for i in range(40):
        p = tmp_path / f"r{i}.dbf"
        p.write_bytes(header + rnd.randbytes(rnd.randrange(0, 3000)))
        r = vexdb.open(p, errors="keep")
        rows = list(r)
        expected, _, stderr = export_csv(p)
        # export quotes a field with a CR, which the csv module writes bare
        # with LF line ends: compared as the csv module reads them back.
        back = list(csv.reader(io.StringIO(expected.decode(), newline="")))
        assert ([r.labels] if r.labels is not None else []) + rows == back
        assert len(r.damage) == len(stderr.splitlines())


@pytest.mark.parametrize("name", ["labelled", "accents", "long fields", "wider than labels",
                                  "blank and repeated labels"])
def test_info_is_info_json(tmp_path, header, name):
    p = write_sample(tmp_path, header, name, SAMPLES[name])
    r = run("info", "--json", "--types", str(p))
    assert vexdb.info(p, types=True) == json.loads(r.stdout)
    assert vexdb.info(p) == json.loads(run("info", "--json", str(p)).stdout)


ROWS = [
    ["Ada", "12 Harbour Row", "Porthaven"],
    ["Ben, \"the\" Ostler", "Flat 3\nThe Maltings", ""],
    ["Müller", "Straße ½ §", "ÆØÅ"],
    ["x" * 700, "", "end"],
    ["trailing", "", ""],
    [""],
    ["one"],
]


@pytest.mark.parametrize("labelled", [True, False])
def test_write_is_import_byte_for_byte(tmp_path, labelled):
    labels = ["Name", "", "Town"] if labelled else None
    src = tmp_path / "in.csv"
    src.write_bytes(as_csv(labels, ROWS))
    options = [] if labelled else ["--no-header"]
    assert run("import", "-q", *options, "-o", str(tmp_path / "import.dbf"), str(src)).returncode == 0
    assert vexdb.write(tmp_path / "write.dbf", iter(ROWS), labels=labels) == len(ROWS)
    assert (tmp_path / "write.dbf").read_bytes() == (tmp_path / "import.dbf").read_bytes()
    # and back again: every field, empty last ones too
    assert vexdb.read(tmp_path / "write.dbf") == [
        row + [""] * (len(labels or []) - len(row)) for row in ROWS]


def test_write_refuses_what_import_refuses_and_leaves_nothing(tmp_path):
    cases = [
        ([["a"], ["b", "Preis 5 €"]], vexdb.EncodingError, "record 2, field 2: U+20AC has no form in CP850"),
        ([["x" * 4095]], ValueError, "record 1: field 1 has 4095 bytes: the row takes more than 4094 bytes as a record"),
        ([["ok", "\x14x"]], ValueError, "field 2 begins with byte 0x14"),
        ([["a"], "abc"], TypeError, "a row is a sequence of str"),
        ([["a", 5]], TypeError, "a field is a str, not int"),
        ([["\ud800"]], vexdb.EncodingError, "U+D800 is not a character"),
    ]
    for rows, error, message in cases:
        with pytest.raises(error, match=re.escape(message)):
            vexdb.write(tmp_path / "out.dbf", rows)
        assert os.listdir(tmp_path) == []
    with pytest.raises(vexdb.EncodingError) as e:
        vexdb.write(tmp_path / "out.dbf", [["a"], ["b", "Preis 5 €"]], labels=["A", "B"])
    assert (e.value.record, e.value.field, e.value.character) == (3, 2, "€")
    with pytest.raises(ValueError, match="label 1 is longer than 255 bytes"):
        vexdb.write(tmp_path / "out.dbf", [], labels=["L" * 256])
    with pytest.raises(FileNotFoundError):
        vexdb.write(tmp_path / "no" / "out.dbf", [])
    assert os.listdir(tmp_path) == []


def test_lossy_writes_question_marks_as_import_lossy(tmp_path):
    src = tmp_path / "in.csv"
    src.write_text("A\n5 €,“quoted”\n", encoding="utf-8")
    assert run("import", "-q", "--lossy", "-o", str(tmp_path / "i.dbf"), str(src)).returncode == 0
    vexdb.write(tmp_path / "w.dbf", [["5 €", "“quoted”"]], labels=["A"], lossy=True)
    assert (tmp_path / "w.dbf").read_bytes() == (tmp_path / "i.dbf").read_bytes()
    assert vexdb.read(tmp_path / "w.dbf") == [["5 ?", "?quoted?"]]


def test_a_file_written_over_is_replaced_whole(tmp_path):
    p = tmp_path / "t.dbf"
    vexdb.write(p, [["old"]] * 100)
    with pytest.raises(vexdb.EncodingError):
        vexdb.write(p, ([f"new {i}"] if i < 50 else ["€"] for i in range(60)))
    assert vexdb.read(p) == [["old"]] * 100
    vexdb.write(p, [["new"]])
    assert vexdb.read(p) == [["new"]]


pd = pytest.importorskip("pandas")


def test_pandas_frames_hold_the_rows_as_str_and_go_back_whole(tmp_path, header):
    p = write_sample(tmp_path, header, "w", SAMPLES["blank and repeated labels"] + [data(b"5")])
    frame = vexdb.to_pandas(p)
    assert list(frame.columns) == ["N", "field_2", "n_2", "N_3"]
    assert frame.values.tolist() == [["1", "2", "3", "4"], ["5", "", "", ""]]
    assert all(t == object for t in frame.dtypes)
    back = tmp_path / "back.dbf"
    vexdb.write(back, frame.values.tolist(), labels=list(frame.columns))
    assert vexdb.to_pandas(back).equals(frame)
    # as pandas reads vexdb export's CSV
    csv_path = tmp_path / "e.csv"
    csv_path.write_bytes(export_csv(p)[0])
    read_csv = pd.read_csv(csv_path, dtype=str, keep_default_na=False)
    assert read_csv.values.tolist() == frame.values.tolist()
    assert list(vexdb.to_pandas(p, columns=[3, "N"]).columns) == ["N", "N_2"]


def test_types_are_exports_types(tmp_path):
    src = tmp_path / "k.csv"
    src.write_text("Nr,PLZ,Umsatz,Seit,Name,Alt\n"
                   "1,01220,12.5,31.12.1994,Ada,01.01.0001\n"
                   "2,,100,,Ben,\n"
                   "-3,99999,-0.25,01.02.2003,Cy,31.12.9999\n", encoding="utf-8")
    p = tmp_path / "k.dbf"
    assert run("import", "-q", "-o", str(p), str(src)).returncode == 0
    out = run("export", "-q", "-f", "jsonl", "--types", "auto", "--date-format", "%d.%m.%Y",
              str(p)).stdout
    expected = [json.loads(l) for l in out.decode().splitlines()]
    frame = vexdb.to_pandas(p, types=True, date_format="%d.%m.%Y")
    assert [str(t) for t in frame.dtypes] == ["Int64", "object", "float64", "datetime64[ns]",
                                              "object", "object"]
    assert frame["Nr"].tolist() == [e["Nr"] for e in expected]
    assert frame["PLZ"].tolist() == [e["PLZ"] for e in expected]
    assert [None if pd.isna(v) else v for v in frame["Umsatz"]] == [e["Umsatz"] for e in expected]
    assert [None if pd.isna(v) else v.strftime("%Y-%m-%d") for v in frame["Seit"]] == [
        e["Seit"] for e in expected]
    # years pandas cannot hold as datetime64 stay dates
    assert [None if v is None else v.isoformat() for v in frame["Alt"]] == [
        e["Alt"] for e in expected]
    assert vexdb.info(p, types=True, date_format="%d.%m.%Y")["column_types"] == [
        {"name": n, "type": t} for n, t in zip(frame.columns,
                                               ["integer", "text", "real", "date", "text", "date"])]
    with pytest.raises(ValueError, match="date directives"):
        vexdb.to_pandas(p, types=True, date_format="%H")


def test_to_pandas_without_pandas_says_how_to_get_it(tmp_path, header):
    p = write_sample(tmp_path, header, "l", SAMPLES["labelled"])
    code = textwrap.dedent(f"""
        import sys
        sys.modules["pandas"] = None
        import vexdb
        assert vexdb.read({str(p)!r})
        try:
            vexdb.to_pandas({str(p)!r})
        except ImportError as e:
            print(e)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert "vexdb.to_pandas needs pandas (Debian: apt-get install python3-pandas" in r.stdout


@pytest.fixture(scope="session")
def big(tmp_path_factory):
    """About 24 MB of records, made by vexdb import."""
    d = tmp_path_factory.mktemp("big")
    line = "Name {0:05d},{0} Mill Lane,Porthaven,PH{1} 7QL,01632 {0:06d},x,{0},end\n"
    with open(d / "big.csv", "w") as f:
        f.writelines(line.format(n, n % 9) for n in range(400000))
    assert run("import", "-q", "--no-header", "-o", str(d / "big.dbf"), str(d / "big.csv")).returncode == 0
    return d / "big.dbf"


def test_a_large_file_is_read_in_flat_memory(big):
    code = textwrap.dedent(f"""
        import resource, vexdb
        rows = 0
        with vexdb.open({str(big)!r}) as r:
            for i, row in enumerate(r):
                if i == 1000:
                    start = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
                rows += 1
        end = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(rows, end - start)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    rows, growth_kb = map(int, r.stdout.split())
    assert big.stat().st_size > 20 << 20
    assert rows == 400000
    assert growth_kb < 8 * 1024


def test_the_gil_is_released_while_a_block_is_read(tmp_path, header):
    # The reader waits in open and read on a FIFO that this process's own
    # second thread fills: with the GIL held it would wait for ever.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    code = textwrap.dedent(f"""
        import threading, time, vexdb
        fifo = {str(fifo)!r}
        header = {header!r}
        def feed():
            with open(fifo, "wb") as f:
                f.write(header)
                for i in range(5):
                    f.write(b"\\x05\\x10\\x04row" + str(i).encode())
                    f.flush()
                    time.sleep(0.05)
        t = threading.Thread(target=feed)
        t.start()
        print(len(vexdb.read(fifo)))
        t.join()
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=20)
    assert r.stdout.split() == ["5"], r.stderr


def test_a_thread_makes_progress_while_a_large_file_is_read(big):
    import threading

    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=tick)
    t.start()
    try:
        frame_rows = len(vexdb.to_pandas(big))
    finally:
        done.set()
        t.join()
    assert frame_rows == 400000
    assert len(ticks) > 1000


def test_every_function_says_what_it_does():
    for f in (vexdb.open, vexdb.read, vexdb.to_pandas, vexdb.info, vexdb.write):
        assert f.__doc__ and f.__name__ + "(" in f.__doc__
    assert "errors=\"keep\"" in vexdb.DamagedFile.__doc__
    assert "lossy=True" in vexdb.EncodingError.__doc__
    stubs = os.path.join(os.path.dirname(vexdb.__file__), "vexdb.pyi")
    with open(stubs) as f:
        text = f.read()
    for name in ("def open", "def read", "def to_pandas", "def info", "def write",
                 "class DamagedFile", "class EncodingError", "class Reader"):
        assert name in text
