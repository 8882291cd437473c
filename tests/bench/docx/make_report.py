"""Writes a report of about a hundred pages with python-docx: headings, paragraphs of mixed
runs, a table every ten pages and one large photograph (a PNG of noise, which does not
compress). Usage: make_report.py <out.docx>"""
import random
import struct
import sys
import tempfile
import zlib

from docx import Document
from docx.shared import Inches

PAGES = 100
PARAGRAPHS_PER_PAGE = 6

WORDS = (
    "the survey team counted every box in the shed and the barn before the spring rains "
    "came and wrote the figures into the ledger with care so that the second team could "
    "check them against the delivery notes of the previous year"
).split()


def noise_png(path, side=1200, seed=7):
    rng = random.Random(seed)
    rows = b"".join(b"\x00" + rng.randbytes(side * 3) for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(12, 24))]
    return " ".join(words).capitalize() + "."


def main(out):
    rng = random.Random(42)
    doc = Document()
    doc.add_heading("Annual field report", 0)
    with tempfile.NamedTemporaryFile(suffix=".png") as picture:
        noise_png(picture.name)
        doc.add_picture(picture.name, width=Inches(5))
    for page in range(PAGES):
        doc.add_heading(f"Section {page + 1}", level=1 + page % 2)
        for _ in range(PARAGRAPHS_PER_PAGE):
            paragraph = doc.add_paragraph(sentence(rng) + " ")
            paragraph.add_run(sentence(rng)).bold = True
            paragraph.add_run(" " + sentence(rng) + " ")
            paragraph.add_run(sentence(rng)).italic = True
        if page % 10 == 9:
            table = doc.add_table(rows=6, cols=3)
            for row in table.rows:
                for cell in row.cells:
                    cell.text = sentence(rng)
    doc.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
