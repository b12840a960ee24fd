#!/usr/bin/env python3
"""Writes the hand-made workbook fixtures of the catalog tests.

These cover layouts the spreadsheet writer used elsewhere in the tests cannot produce: inline
strings, error cells, a used range starting at B3, shared strings with rich-text and phonetic
runs, ISO date cells, dates told apart by their cell style, parts found only through their
relationships, and hostile packages. Standard library only; run it from any folder:

    python3 tests/catalog/data/make_fixtures.py

The output is deterministic (fixed timestamps), so re-running it leaves the files unchanged.
"""
import os
import posixpath
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
STAMP = (2024, 1, 1, 0, 0, 0)


def content_types(parts):
    overrides = "".join(
        f'<Override PartName="/{name}" ContentType="{kind}"/>' for name, kind in parts)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>' + overrides + '</Types>')


def root_rels(workbook_part):
    return (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">'
            f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="{workbook_part}"/></Relationships>')


def sheet_xml(rows):
    """rows: list of (row number, [cell xml, ...])."""
    body = "".join(f'<row r="{r}">{"".join(cells)}</row>' for r, cells in rows)
    return (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}" xmlns:r="{REL}">'
            f'<sheetData>{body}</sheetData></worksheet>')


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t xml:space="preserve">{text}</t></is></c>'


def write_package(name, sheets, extra_parts=(), workbook_rels_extra="", patch=None):
    """sheets: list of (sheet name, part path relative to xl/, sheet xml)."""
    workbook = (f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                + "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rIdS{i + 1}"/>'
                          for i, (n, _, _) in enumerate(sheets))
                + '</sheets></workbook>')
    rels = (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">'
            + "".join(f'<Relationship Id="rIdS{i + 1}" Type="{REL}/worksheet" Target="{target}"/>'
                      for i, (_, target, _) in enumerate(sheets))
            + workbook_rels_extra + '</Relationships>')
    files = [("[Content_Types].xml", content_types([])), ("_rels/.rels", root_rels("xl/workbook.xml")),
             ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", rels)]
    for _, target, xml in sheets:
        files.append((posixpath.normpath(target.lstrip("/") if target.startswith("/") else "xl/" + target), xml))
    files.extend(extra_parts)
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for part, text in files:
            info = zipfile.ZipInfo(part, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text.encode("utf-8") if isinstance(text, str) else text)
    if patch:
        patch(path)


EMPTY_MODULE = sheet_xml([(1, [inline("A1", "Name"), inline("B1", "Level"), inline("C1", "Status"),
                               inline("D1", "Prompt")])])


def inline_errors_b3():
    """Inline strings (one with rich runs and a phonetic hint), error cells, a formula text, a
    boolean, and a subjects sheet whose used range starts at B3. No shared strings, no styles."""
    subjects = sheet_xml([
        (3, [inline("B3", "Name"), inline("C3", "Body")]),
        (4, [inline("B4", "  Alice "),
             '<c r="C4" t="inlineStr"><is><r><t xml:space="preserve">long </t></r><r><rPr><b/></rPr><t>hair</t></r>'
             '<rPh sb="0" eb="1"><t>ignored</t></rPh></is></c>']),
        (5, ['<c r="B5" t="e"><v>#N/A</v></c>', inline("C5", "x")]),
        (6, ['<c r="B6" t="str"><f>CONCAT("Bo","b")</f><v>Bob</v></c>', '<c r="C6" t="b"><v>1</v></c>']),
        (7, [inline("B7", "Tab_x0009_Name"), '<c r="C7" t="e"><f>1/0</f><v>#DIV/0!</v></c>']),
    ])
    outfits = sheet_xml([
        (1, [inline("A1", "Name"), inline("B1", "Level"), inline("C1", "Status"), inline("D1", "Prompt")]),
        (2, [inline("A2", "Outfit L1-01"), '<c r="B2"><v>1</v></c>', inline("C2", "USE"),
             '<c r="D2" t="e"><v>#VALUE!</v></c>']),
        (3, ['<c r="A3" t="e"><v>#REF!</v></c>', inline("D3", "never read")]),
    ])
    write_package("inline_errors_b3.xlsx", [
        ("Subjects", "worksheets/sheet1.xml", subjects),
        ("Outfits", "worksheets/sheet2.xml", outfits),
        ("Poses", "worksheets/sheet3.xml", EMPTY_MODULE),
        ("Actions", "worksheets/sheet4.xml", EMPTY_MODULE),
        ("Scenes", "worksheets/sheet5.xml", EMPTY_MODULE),
    ])


SHARED = [
    "<si><t>Name</t></si>",
    "<si><t>Body</t></si>",
    '<si><r><t>Ca</t></r><r><rPr><i/></rPr><t>rol</t></r><rPh sb="0" eb="2"><t>キャロル</t></rPh></si>',
    '<si><r><t xml:space="preserve">soft </t></r><r><t>light</t></r></si>',
    "<si><t>line_x000D_break</t></si>",
]

STYLES = (f'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{MAIN}">'
          '<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd hh:mm"/>'
          '<numFmt numFmtId="165" formatCode="0.00&quot; days&quot;"/></numFmts>'
          '<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>'
          '<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>'
          '<xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" applyNumberFormat="1"/>'
          '<xf numFmtId="2"/></cellXfs></styleSheet>')


def shared_rich_dates():
    """Shared strings with rich-text and phonetic runs and an _xHHHH_ escape; dates told from
    numbers by the cell style (built-in format 14, a custom date code, a custom code that only
    quotes date letters); ISO date and duration cells. The parts live under names no writer
    uses, found only through the relationships, and the sheet tabs are listed out of file order."""
    subjects = sheet_xml([
        (1, ['<c r="A1" t="s"><v>0</v></c>', '<c r="B1" t="s"><v>1</v></c>']),
        (2, ['<c r="A2" t="s" s="0"><v>2</v></c>', '<c r="B2" t="s"><v>3</v></c>']),
        (3, ['<c r="A3" s="1"><v>45000</v></c>', '<c r="B3" s="2"><v>45000.5</v></c>']),
        (4, ['<c r="A4" t="d"><v>2024-01-02T03:04:05</v></c>', '<c r="B4" t="d"><v>PT1H</v></c>']),
        (5, ['<c r="A5" s="3"><v>7.5</v></c>', '<c r="B5" s="4"><v>1E+20</v></c>']),
        (6, ['<c r="A6" t="s"><v>4</v></c>', '<c r="B6" s="2"><v>1E+20</v></c>']),
    ])
    rels_extra = (f'<Relationship Id="rIdSS" Type="{REL}/sharedStrings" Target="strings/table.xml"/>'
                  f'<Relationship Id="rIdST" Type="{REL}/styles" Target="/xl/look.xml"/>')
    shared = (f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}" count="{len(SHARED)}" '
              f'uniqueCount="{len(SHARED)}">' + "".join(SHARED) + '</sst>')
    write_package("shared_rich_dates.xlsx", [
        ("Scenes", "data/z.xml", EMPTY_MODULE),
        ("Subjects", "data/first.xml", subjects),
        ("Outfits", "/xl/data/../data/o.xml", EMPTY_MODULE),
        ("Poses", "data/p.xml", EMPTY_MODULE),
        ("Actions", "data/a.xml", EMPTY_MODULE),
    ], extra_parts=[("xl/strings/table.xml", shared), ("xl/look.xml", STYLES)], workbook_rels_extra=rels_extra)


def doctype_in_shared_strings():
    shared = ('<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>'
              f'<sst xmlns="{MAIN}"><si><t>&b;</t></si></sst>')
    rels_extra = f'<Relationship Id="rIdSS" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
    write_package("doctype.xlsx", [("Subjects", "worksheets/sheet1.xml", EMPTY_MODULE)],
                  extra_parts=[("xl/sharedStrings.xml", shared)], workbook_rels_extra=rels_extra)


def patch_sizes(part, declared):
    """Rewrites the uncompressed size of `part` in its local header and central directory."""
    def patch(path):
        data = bytearray(open(path, "rb").read())
        name = part.encode()
        local = data.find(b"PK\x03\x04" + b"")
        while local >= 0:
            name_length = struct.unpack_from("<H", data, local + 26)[0]
            if data[local + 30:local + 30 + name_length] == name:
                struct.pack_into("<I", data, local + 22, declared)
            local = data.find(b"PK\x03\x04", local + 4)
        central = data.find(b"PK\x01\x02")
        while central >= 0:
            name_length = struct.unpack_from("<H", data, central + 28)[0]
            if data[central + 46:central + 46 + name_length] == name:
                struct.pack_into("<I", data, central + 24, declared)
            central = data.find(b"PK\x01\x02", central + 4)
        open(path, "wb").write(bytes(data))
    return patch


def size_liars():
    """Two bombs in miniature: a sheet that claims 3 GiB inflated, and one that inflates to more
    than the size it claims."""
    outfits = sheet_xml([(1, [inline("A1", "Name")])] + [(r, [inline(f"A{r}", "x" * 50)]) for r in range(2, 200)])
    subjects = sheet_xml([(1, [inline("A1", "Name"), inline("B1", "Body")]),
                          (2, [inline("A2", "Alice"), inline("B2", "body")])])
    sheets = [("Subjects", "worksheets/sheet1.xml", subjects), ("Outfits", "worksheets/sheet2.xml", outfits),
              ("Poses", "worksheets/sheet3.xml", EMPTY_MODULE), ("Actions", "worksheets/sheet4.xml", EMPTY_MODULE),
              ("Scenes", "worksheets/sheet5.xml", EMPTY_MODULE)]
    write_package("claims_huge_sheet.xlsx", sheets, patch=patch_sizes("xl/worksheets/sheet2.xml", 3 << 30))
    write_package("inflates_past_claim.xlsx", sheets, patch=patch_sizes("xl/worksheets/sheet2.xml", 100))


def deep_nesting():
    """An Outfits sheet of a hundred thousand nested elements."""
    subjects = sheet_xml([(1, [inline("A1", "Name"), inline("B1", "Body")]),
                          (2, [inline("A2", "Alice"), inline("B2", "body")])])
    depth = 100000
    outfits = (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'
               + "<x>" * depth + "</x>" * depth + '</sheetData></worksheet>')
    write_package("deep_nesting.xlsx", [
        ("Subjects", "worksheets/sheet1.xml", subjects), ("Outfits", "worksheets/sheet2.xml", outfits),
        ("Poses", "worksheets/sheet3.xml", EMPTY_MODULE), ("Actions", "worksheets/sheet4.xml", EMPTY_MODULE),
        ("Scenes", "worksheets/sheet5.xml", EMPTY_MODULE)])


if __name__ == "__main__":
    deep_nesting()
    inline_errors_b3()
    shared_rich_dates()
    doctype_in_shared_strings()
    size_liars()
