#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Seeds are small and each shows the fuzzer a different road through the code: queries, metadata
texts, page messages and HTTP requests that are accepted and refused for different reasons, and
workbooks of different layouts (one written by the spreadsheet library the program itself links,
hand-made packages, and the hostile catalog test fixtures). Python 3 standard library plus libxlsxwriter (loaded through
ctypes; a build dependency). Run from any folder after changing it and commit what it writes:

    python3 fuzz/make_seeds.py

The output is deterministic, so re-running it leaves the files unchanged.
"""
import ctypes
import io
import os
import re
import shutil
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(HERE, "..", "tests", "catalog", "data")
STAMP = (2024, 1, 1, 0, 0, 0)
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
PART_MARK = "--- "

QUERIES = {
    "slash_form": "7 1/5 2/3 1/4",
    "lvl_form": "7 1lvl5 2lvl3 1lvl4",
    "four_modules_mixed_case": "  007 01LVL05 2/3 1/4 9/1 ",
    "largest": "4294967295 255/255 255lvl255 1/1 1/1",
    "row_too_large": "4294967296 1/1",
    "row_one": "1 1/1",
    "no_modules": "7",
    "five_modules": "7 1/1 1/1 1/1 1/1 1/1",
    "level_zero": "7 0/5",
    "index_out_of_range": "7 1lvl256",
    "level_word": "7 1level5",
    "lv_typo": "7 1lv5",
    "level_last": "7 lvl5",
    "double_separator": "7 1/5/2",
    "keyword": "help 1/1",
    "unicode_spaces": "7\t1/5\u00a02/3\u30001/4\u2028",
    "fullwidth_digit": "7 \uff11lvl5",
    "kelvin_sign": "7 1\u212avl5",
    "invalid_utf8": b"7 1lvl999\xff \xc0\xa0 \xed\xa0\x80",
    "truncated_utf8": b"7 1/5\xe2\x80",
    "only_white_space": " \t\r\n\u0085",
    "empty": "",
}

META = {
    "file_form": '{\n  "importedAt": 1700000000,\n  "originalName": "Prompt archive.xlsx"\n}',
    "array_form": '["a.xlsx",5]',
    "keys_reordered": '{"originalName":"a.xlsx","importedAt":5}',
    "unknown_fields": '{"x":{"y":[1,2.5e3,{"z":null}],"w":"v"},"importedAt":5,"k":[],"originalName":"a.xlsx","t":true}',
    "escapes": '{"importedAt":0,"originalName":"q\\"b\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u00e9\\ud83d\\ude00\u2014"}',
    "escaped_key": '{"imported\\u0041t":5,"originalName":"a.xlsx"}',
    "largest_time": '{"importedAt":18446744073709551615,"originalName":""}',
    "time_too_large": '{"importedAt":18446744073709551616,"originalName":"a"}',
    "fraction": '{"importedAt":1.0,"originalName":"a"}',
    "duplicate_name": '{"importedAt":5,"originalName":"a","originalName":"a"}',
    "lone_surrogate": '{"importedAt":5,"originalName":"\\ud83d"}',
    "invalid_utf8": b'{"importedAt":5,"originalName":"\xc3\x28"}',
    "trailing_value": '{"importedAt":5,"originalName":"a.xlsx"}{}',
    "nested_unknown": '{"x":[[[[{"a":[[{}]]}]]]],"importedAt":5,"originalName":"a"}',
    "white_space": '\r\n\t{ "importedAt" : 5 , "originalName" : "a" } \t\r\n',
}

# Catalog test fixtures used as they are. deep_nesting.xlsx is left out: its hundred thousand
# nested elements make every run of it slow without adding anything the others do not.
FIXTURE_SEEDS = ["inline_errors_b3.xlsx", "shared_rich_dates.xlsx", "doctype.xlsx", "claims_huge_sheet.xlsx",
                 "inflates_past_claim.xlsx"]
# Fixtures whose point survives being repacked as parts (the size liars live in the zip headers).
FIXTURE_PART_SEEDS = ["inline_errors_b3.xlsx", "shared_rich_dates.xlsx", "doctype.xlsx"]


# Page messages as the bridge script sends them, well formed and not, for the router target.
PAGE_MESSAGES = {
    "compose": '{"cmd":"compose_query","args":{"query":"7 1/5 2/3"}}',
    "no_args": '{"cmd":"archive_status"}',
    "bytes": '{"cmd":"compose_query","bytes":[55,32,49]}',
    "bad_bytes": '{"cmd":"compose_query","bytes":["a",{},256,-1]}',
    "plugin_typed": '{"cmd":"plugin:args|read","args":{"flag":true,"n":7,"x":1.5,"s":"t","list":[1,"a"],'
                    '"options":{"multiple":false,"filters":[{"name":"x","extensions":["xlsx"]}]},"rid":4294967295}}',
    "plugin_wrong": '{"cmd":"plugin:args|read","args":{"flag":"yes","n":"7","x":[],"s":5,"options":"o","rid":-1}}',
    "not_granted": '{"cmd":"plugin:args|other","args":{}}',
    "args_not_object": '{"cmd":"plugin:args|read","args":[1,2]}',
    "not_an_object": '["cmd"]',
    "not_json": '{"cmd":',
}

# Requests as WebDriver clients send them, pipelined and chunked too, and framings that are refused.
HOST = "Host: 127.0.0.1:4444\r\n"
HTTP_REQUESTS = {
    "get": "GET /status HTTP/1.1\r\n" + HOST + "\r\n",
    "post_length": "POST /session HTTP/1.1\r\n" + HOST + "Content-Type: application/json\r\nContent-Length: 19\r\n\r\n"
                   '{"capabilities":{}}',
    "pipelined": "\r\nGET /status HTTP/1.1\r\n" + HOST + "\r\n"
                 "POST /session/1/url HTTP/1.1\r\n" + HOST + "Content-Length: 9\r\n\r\n{\"url\":1}"
                 "DELETE /session/1 HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n",
    "chunked": "POST /session/1/execute/sync HTTP/1.1\r\n" + HOST + "Transfer-Encoding: chunked\r\n\r\n"
               "4;ext=\"a b\"\r\n{\"a\"\r\n5\r\n:[1]}\r\n0\r\nX-Trailer: yes\r\n\r\n"
               "GET /status HTTP/1.1\r\n" + HOST + "\r\n",
    "long_body_pipelined": "POST /session/1/url HTTP/1.1\r\n" + HOST + "Content-Length: 1500\r\n\r\n"
                           + '{"url":"' + "u" * 1490 + '"}' + "GET /status HTTP/1.1\r\n" + HOST + "X-Pad: "
                           + "p" * 600 + "\r\n\r\n",
    "expect_continue": "POST /session HTTP/1.1\r\n" + HOST + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}",
    "http10_absolute": "GET http://127.0.0.1:4444/session/%41/title?x=%00#f HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
    "length_and_coding": "POST / HTTP/1.1\r\n" + HOST + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "two_codings": "POST / HTTP/1.1\r\n" + HOST + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "http10_chunked": "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "bare_cr_extension": "POST / HTTP/1.1\r\n" + HOST + "Transfer-Encoding: chunked\r\n\r\n1;a\rb\r\nx\r\n0\r\n\r\n",
    "bad_trailer": "POST / HTTP/1.1\r\n" + HOST + "Transfer-Encoding: chunked\r\n\r\n0\r\nno colon\r\n\r\n",
    "nul_path": "GET /session/%00/url HTTP/1.1\r\n" + HOST + "\r\n",
    "control_in_value": "GET / HTTP/1.1\r\n" + HOST + "X-V: a\x01b\r\n\r\n",
    "too_large": "POST / HTTP/1.1\r\n" + HOST + "Content-Length: 99999999999\r\n\r\n",
}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data.encode("utf-8") if isinstance(data, str) else data)


def repack(data):
    """The same parts in a deflated zip with fixed timestamps and no dates in the properties."""
    source = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            content = source.read(item.filename)
            if item.filename == "docProps/core.xml":
                content = re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"2024-01-01T00:00:00Z", content)
            info = zipfile.ZipInfo(item.filename, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, content)
    return out.getvalue()


def library_workbook():
    """A filled prompt archive as the spreadsheet library writes it: shared strings, styles,
    number cells, a formula, a date-styled number, and all five sheets."""
    lib = ctypes.CDLL("libxlsxwriter.so.4")
    lib.workbook_new.restype = ctypes.c_void_p
    lib.workbook_new.argtypes = [ctypes.c_char_p]
    lib.workbook_add_worksheet.restype = ctypes.c_void_p
    lib.workbook_add_worksheet.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.workbook_add_format.restype = ctypes.c_void_p
    lib.workbook_add_format.argtypes = [ctypes.c_void_p]
    lib.format_set_num_format.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.format_set_bold.argtypes = [ctypes.c_void_p]
    lib.worksheet_write_string.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_char_p,
                                           ctypes.c_void_p]
    lib.worksheet_write_number.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_double,
                                           ctypes.c_void_p]
    lib.worksheet_write_formula.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_char_p,
                                            ctypes.c_void_p]
    lib.workbook_close.argtypes = [ctypes.c_void_p]

    folder = tempfile.mkdtemp()
    try:
        path = os.path.join(folder, "archive.xlsx")
        book = lib.workbook_new(path.encode())
        bold = lib.workbook_add_format(book)
        lib.format_set_bold(bold)
        date = lib.workbook_add_format(book)
        lib.format_set_num_format(date, b"yyyy-mm-dd")

        def text(sheet, row, col, value, fmt=None):
            lib.worksheet_write_string(sheet, row, col, value.encode("utf-8"), fmt)

        subjects = lib.workbook_add_worksheet(book, b"Subjects")
        text(subjects, 0, 0, "Name", bold)
        text(subjects, 0, 1, "Body", bold)
        for row, (name, body) in enumerate([("Alice", "long hair, green eyes"), (" Bob\u00a0", "tall\u3000"),
                                            ("Carol", "\u30ad\u30e3\u30ed\u30eb \u2014 smiling")], start=1):
            text(subjects, row, 0, name)
            text(subjects, row, 1, body)
        lib.worksheet_write_number(subjects, 4, 0, 45000, date)
        lib.worksheet_write_number(subjects, 4, 1, 0.1, None)
        lib.worksheet_write_formula(subjects, 5, 0, b'=CONCATENATE("Da","ve")', None)
        text(subjects, 5, 1, "friendly")
        for kind in ["Outfit", "Pose", "Action", "Scene"]:
            sheet = lib.workbook_add_worksheet(book, (kind + "s").encode())
            for col, head in enumerate(["Name", "Level", "Status", "Prompt"]):
                text(sheet, 0, col, head, bold)
            for row, (level, index) in enumerate([(1, 1), (1, 2), (2, 1), (12, 34)], start=1):
                text(sheet, row, 0, f"{kind} L{level}-{index:02d}")
                lib.worksheet_write_number(sheet, row, 1, level, None)
                text(sheet, row, 2, "USE" if row % 2 else "")
                text(sheet, row, 3, f"{kind.lower()} prompt {row}")
            text(sheet, 5, 0, f"{kind} without a key")
            text(sheet, 5, 3, "skipped")
        if lib.workbook_close(book) != 0:
            raise SystemExit("libxlsxwriter could not write the seed workbook")
        with open(path, "rb") as written:
            return repack(written.read())
    finally:
        shutil.rmtree(folder)


def minimal_workbook():
    """The fewest parts a prompt archive can have: inline strings only, empty module sheets."""
    def sheet(rows):
        body = "".join(f'<row r="{r}">' + "".join(
            f'<c r="{col}{r}" t="inlineStr"><is><t>{value}</t></is></c>' for col, value in zip("ABCD", values))
            + "</row>" for r, values in rows)
        return f'<worksheet xmlns="{MAIN}"><sheetData>{body}</sheetData></worksheet>'
    names = ["Subjects", "Outfits", "Poses", "Actions", "Scenes"]
    parts = [
        ("_rels/.rels", f'<Relationships xmlns="{PKG_REL}"><Relationship Id="r1" Type="{REL}/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>'),
        ("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>' + "".join(
            f'<sheet name="{n}" sheetId="{i + 1}" r:id="s{i + 1}"/>' for i, n in enumerate(names))
            + "</sheets></workbook>"),
        ("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG_REL}">' + "".join(
            f'<Relationship Id="s{i + 1}" Type="{REL}/worksheet" Target="s{i + 1}.xml"/>' for i in range(5))
            + "</Relationships>"),
        ("xl/s1.xml", sheet([(1, ["Name", "Body"]), (2, ["A", "b"])])),
        ("xl/s2.xml", sheet([(1, ["Name", "Level", "Status", "Prompt"]), (2, ["O L1-1", "1", "", "p"])])),
    ] + [(f"xl/s{i}.xml", sheet([])) for i in range(3, 6)]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in parts:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content)
    return out.getvalue()


def as_parts(data):
    """A workbook in the input form of the workbook_parts target, without the parts the reader
    never opens (theme, document properties)."""
    archive = zipfile.ZipFile(io.BytesIO(data))
    return b"".join(PART_MARK.encode() + item.filename.encode() + b"\n" + archive.read(item.filename) + b"\n"
                    for item in archive.infolist()
                    if not item.filename.startswith(("docProps/", "xl/theme/")))


def main():
    for target in ["query", "archive_meta", "workbook", "workbook_parts", "page_message", "http_request"]:
        shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    for name, text in QUERIES.items():
        write(os.path.join(CORPUS, "query"), name, text)
    for name, text in META.items():
        write(os.path.join(CORPUS, "archive_meta"), name + ".json", text)
    for name, text in PAGE_MESSAGES.items():
        write(os.path.join(CORPUS, "page_message"), name + ".json", text)
    for name, text in HTTP_REQUESTS.items():
        write(os.path.join(CORPUS, "http_request"), name + ".http", text)

    workbooks = {"library_written.xlsx": library_workbook(), "minimal.xlsx": minimal_workbook()}
    for name, data in workbooks.items():
        write(os.path.join(CORPUS, "workbook"), name, data)
        write(os.path.join(CORPUS, "workbook_parts"), name[:-5] + ".txt", as_parts(data))
    for name in FIXTURE_SEEDS:
        shutil.copyfile(os.path.join(FIXTURES, name), os.path.join(CORPUS, "workbook", name))
    for name in FIXTURE_PART_SEEDS:
        with open(os.path.join(FIXTURES, name), "rb") as fixture:
            write(os.path.join(CORPUS, "workbook_parts"), name[:-5] + ".txt", as_parts(fixture.read()))


if __name__ == "__main__":
    main()
