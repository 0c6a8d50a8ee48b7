"""Prints what openpyxl reads of a workbook as JSON: per sheet its name,
frozen pane, auto-filter range, dimensions, and each cell's value, type and
number format; the header cells' font and fill. With --read-only only the
sheet names, their row counts and the first and last rows (for large files).
Run with /usr/bin/python3 (Debian's openpyxl)."""
import datetime
import json
import sys

import openpyxl


def plain(value):
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    return value


def full(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            rows.append([[plain(c.value), c.data_type, c.number_format] for c in row])
        header = []
        for cell in next(sheet.iter_rows(max_row=1), []):
            header.append({
                "bold": bool(cell.font.b),
                "color": cell.font.color.rgb if cell.font.color is not None else None,
                "fill": cell.fill.fgColor.rgb if cell.fill.fill_type == "solid" else None,
                "font": cell.font.name,
            })
        widths = {key: dim.width for key, dim in sheet.column_dimensions.items()}
        sheets.append({
            "name": sheet.title,
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "rows": rows,
            "header": header,
            "widths": widths,
        })
    return {"sheets": sheets}


def read_only(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for sheet in book.worksheets:
        count = 0
        first = last = None
        for row in sheet.iter_rows(values_only=True):
            count += 1
            if count <= 2:
                first = [plain(v) for v in row]
            last = [plain(v) for v in row]
        sheets.append({"name": sheet.title, "rows": count, "second": first, "last": last})
    return {"sheets": sheets}


if __name__ == "__main__":
    if sys.argv[1] == "--read-only":
        print(json.dumps(read_only(sys.argv[2])))
    else:
        print(json.dumps(full(sys.argv[1])))
