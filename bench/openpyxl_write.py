"""The export bench's yardstick: openpyxl's write-only mode writing the cells
of an export's CSV file (read back with their types) into a workbook.
Prints the seconds of reading and converting alone, and of reading,
converting and writing. Run with /usr/bin/python3 (Debian's openpyxl)."""
import csv
import datetime
import sys
import time

from openpyxl import Workbook


def converters(header):
    def integer(text):
        return int(text) if text else None

    def percent(text):
        return float(text) / 100 if text else None

    def date(text):
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S") if text else None

    by_caption = {"Level": integer, "Size": integer, "Allocated Size": integer, "Size Change": integer,
                  "Files": integer, "Folders": integer, "% of Parent": percent, "Created": date,
                  "Modified": date, "Accessed": date}
    return [by_caption.get(caption, str) for caption in header]


def rows(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        header = next(reader)
        convert = converters(header)
        yield header
        for row in reader:
            yield [c(v) for c, v in zip(convert, row)]


def main(source, target):
    start = time.monotonic()
    for _ in rows(source):
        pass
    read = time.monotonic() - start

    start = time.monotonic()
    book = Workbook(write_only=True)
    sheet = book.create_sheet("File Tree")
    for row in rows(source):
        sheet.append(row)
    book.save(target)
    total = time.monotonic() - start
    print(f"{read:.3f} {total:.3f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
