"""The reference: python-docx opens a document, changes the text of every paragraph (the body's
and the table cells') and saves it.
Usage: python_roundtrip.py <in> <out>   one round trip, as a whole process
       python_roundtrip.py --serve      after the import, one timed round trip per line
                                        "<in>\\t<out>" read, its seconds written back"""
import sys
import time

from docx import Document


def paragraphs(container):
    yield from container.paragraphs
    for table in container.tables:
        for row in table.rows:
            for cell in row.cells:
                yield from paragraphs(cell)


def round_trip(source, target):
    document = Document(source)
    for paragraph in paragraphs(document):
        paragraph.text = paragraph.text.upper()
    document.save(target)


if sys.argv[1:] == ["--serve"]:
    for line in sys.stdin:
        source, target = line.rstrip("\n").split("\t")
        start = time.perf_counter()
        round_trip(source, target)
        print(time.perf_counter() - start, flush=True)
else:
    round_trip(sys.argv[1], sys.argv[2])
