"""The reference: python-docx opens a document and saves it again. Usage: python_roundtrip.py <in> <out>"""
import sys

from docx import Document

Document(sys.argv[1]).save(sys.argv[2])
