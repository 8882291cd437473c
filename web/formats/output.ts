// Output text written piece by piece and joined in chunks: a translator that kept every line's
// result (or a list of every piece) alive until one final join would hold several objects per
// line of the file at once, and the young-generation collector copies all of them each time it
// runs during a large file, so the time per line would grow with the file.

/** Pieces per chunk: large enough that the chunks are few, small enough that a chunk dies young. */
const CHUNK_PIECES = 4096;

/** Collects text pieces in order; `text()` gives them joined. */
export class TextWriter {
  private readonly chunks: string[] = [];
  private parts: string[] = [];

  add(piece: string): void {
    this.parts.push(piece);
    if (this.parts.length === CHUNK_PIECES) this.flush();
  }

  /** Every piece added so far, joined. */
  text(): string {
    this.flush();
    return this.chunks.length === 1 ? this.chunks[0]! : this.chunks.join("");
  }

  private flush(): void {
    if (this.parts.length === 0) return;
    this.chunks.push(this.parts.join(""));
    this.parts = [];
  }
}
