"""Parses a report with html5lib's strict parser (any parse error fails) and
prints as JSON what a reader sees: the title, the heading, the entry
captions and location captions as text, the element names used, and the sections with their ids,
open state and entry counts. Run with /usr/bin/python3 (Debian's html5lib)."""
import json
import sys

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"


def text(element):
    return "".join(element.itertext())


def main(path):
    with open(path, "rb") as f:
        document = html5lib.HTMLParser(strict=True, namespaceHTMLElements=True).parse(f)
    names = sorted({e.tag.replace(NS, "") for e in document.iter()})
    sections = []
    for details in document.iter(NS + "details"):
        if details.get("class") != "section":
            continue
        groups = [div.get("id") for div in details.iter(NS + "div") if div.get("class") == "additional"]
        sections.append({
            "summary": text(details.find(NS + "summary")),
            "open": details.get("open") is not None,
            "entries": sum(1 for _ in details.iter(NS + "article")),
            "groups": groups,
        })
    captions = [text(div) for div in document.iter(NS + "div") if div.get("class") == "entry-caption"]
    locations = [text(div.find(NS + "span")) for div in document.iter(NS + "div")
                 if div.get("class") == "location"]
    print(json.dumps({
        "title": text(document.find(f"{NS}head/{NS}title")),
        "h1": text(next(document.iter(NS + "h1"))),
        "captions": captions,
        "locations": locations,
        "elements": names,
        "sections": sections,
    }))


if __name__ == "__main__":
    main(sys.argv[1])
