"""Prints the rows Python's csv module reads from a file (utf-8-sig) as JSON.
Run with /usr/bin/python3."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    print(json.dumps(list(csv.reader(f))))
