// Where the PDF library's worker script is served: a file of our own pages, emitted by the build.
import workerSrc from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export { workerSrc };
