"""Writes the project's LibreOffice report (tests/fixtures/sources/report.fodt) scaled to a number
of pages, as LibreOffice itself saves it as DOCX. The report's body is repeated, each copy with
its own note and frame names; LibreOffice lays three copies out on a page (300 copies make 100
pages in its PDF export). Usage: make_report.py <pages> <out.docx>"""
import os
import shutil
import subprocess
import sys
import tempfile

COPIES_PER_PAGE = 3
SOURCE = os.path.join(os.path.dirname(__file__), "../../fixtures/sources/report.fodt")


def main(pages, out):
    with open(SOURCE, encoding="utf-8") as f:
        head, rest = f.read().split("<office:text>", 1)
    body, tail = rest.split("</office:text>", 1)
    copies = "".join(
        body.replace('"ftn1"', f'"ftn{k}"').replace('"Box1"', f'"Box{k}"')
        for k in range(1, pages * COPIES_PER_PAGE + 1)
    )
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "report.fodt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(f"{head}<office:text>{copies}</office:text>{tail}")
        subprocess.run(
            ["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
             "--convert-to", "docx:MS Word 2007 XML", "--outdir", work, source],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        shutil.move(os.path.join(work, "report.docx"), out)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2])
