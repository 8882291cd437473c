// Output text written piece by piece and joined in chunks, rather than every line's result held
// as a string of its own (or a list of every piece kept) until one final join.

// A chunk at least this long is made in the engine's large-object space, which its
// young-generation collector never copies; a shorter chunk would be copied (and promoted) like
// any other young object, and with it the whole output, once more per collection of a large file.
const CHUNK_CHARS = 1 << 18;

/** Collects text pieces in order; `text()` gives them joined. */
export class TextWriter {
  private readonly chunks: string[] = [];
  private parts: string[] = [];
  private length = 0;

  add(piece: string): void {
    this.parts.push(piece);
    this.length += piece.length;
    if (this.length >= CHUNK_CHARS) this.flush();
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
    this.length = 0;
  }
}
