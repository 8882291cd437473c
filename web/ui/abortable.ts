// Stop means stop at once: a call that cannot be cancelled (an engine request, the PDF library
// opening a large file) is left to finish in the background and its answer is dropped.
export { unlessAborted } from "../pipeline/index";
