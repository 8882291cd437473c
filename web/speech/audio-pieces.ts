// Long recordings are decoded a piece at a time: the page's decoder holds a whole file's audio
// at the codec's own rate, with every channel, before it resamples, which for half an hour of
// Opus is several times the samples that recognition needs. A piece is a short file of the same
// container (the stream's headers, then a run of its own bytes), so the decoder's output for it
// lines up sample for sample with its output for the whole file. Each piece starts a little
// early and ends a little late, so that the decoder settles and the resampler's edges fall
// outside the part that is kept.

/** Reads bytes [start, end) of the file. */
export type ReadBytes = (start: number, end: number) => Promise<Uint8Array>;

/** One piece: the bytes to decode and which of its decoded frames land where. */
export interface AudioPiece {
  /** The parts of a file the decoder can read on its own (headers first). */
  parts: (Uint8Array<ArrayBuffer> | { start: number; end: number })[];
  /** The whole output's frame (at the source rate) that the piece's first decoded frame is. */
  origin: number;
  /** How many frames (at the source rate) the piece decodes to. */
  frames: number;
  /** The whole output's frames [from, to) (at the source rate) this piece supplies. */
  from: number;
  to: number;
}

export interface PiecePlan {
  /** The rate that origin, from and to count frames at. */
  rate: number;
  /** The whole output's length in frames at that rate. */
  frames: number;
  pieces: AudioPiece[];
}

/** About 30 s kept per piece; enough lead for the decoder to settle, and a tail past the end. */
const PIECE_S = 30;
const LEAD_S = 0.3;
const TAIL_S = 0.2;

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** Frames of the source rate that are a whole number of frames at `outRate`. */
const alignment = (rate: number, outRate: number) => rate / gcd(rate, outRate);

const ascii = (bytes: Uint8Array, at: number, text: string) =>
  [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));

interface OggPage {
  offset: number;
  length: number;
  granule: number;
  serial: number;
  /** Whether the page's last packet ends on it. */
  closed: boolean;
}

/** The pages of an Ogg file, read a block at a time; null where a page is broken. */
async function oggPages(read: ReadBytes, size: number): Promise<OggPage[] | null> {
  const pages: OggPage[] = [];
  const BLOCK = 1 << 20;
  let base = 0;
  let buf = new Uint8Array(0);
  let at = 0;
  // Makes bytes [at, at + n) of the file available in buf; false at the end of the file.
  const need = async (n: number): Promise<boolean> => {
    if (at + n <= buf.length) return true;
    if (base + buf.length >= size) return false;
    const more = await read(base + buf.length, Math.min(size, base + at + n + BLOCK));
    const next = new Uint8Array(buf.length - at + more.length);
    next.set(buf.subarray(at));
    next.set(more, buf.length - at);
    base += at;
    at = 0;
    buf = next;
    return at + n <= buf.length;
  };
  while (base + at < size) {
    if (!(await need(27)) || !ascii(buf, at, "OggS") || buf[at + 4] !== 0) return null;
    const view = new DataView(buf.buffer, buf.byteOffset + at);
    const segments = buf[at + 26]!;
    if (!(await need(27 + segments))) return null;
    let body = 0;
    for (let s = 0; s < segments; s++) body += buf[at + 27 + s]!;
    const length = 27 + segments + body;
    if (!(await need(length))) return null;
    const low = view.getUint32(6, true);
    const high = view.getInt32(10, true);
    pages.push({
      offset: base + at,
      length,
      granule: high * 2 ** 32 + low,
      serial: view.getUint32(14, true),
      closed: segments > 0 && buf[at + 27 + segments - 1]! < 255,
    });
    at += length;
  }
  return pages;
}

/**
 * The pieces of an Ogg Opus file of one stream. Opus decodes at 48 kHz; a page's granule
 * position counts the stream's samples up to its end. The decoder drops the header's pre-skip
 * only at the stream's start, so a piece that starts after page p puts its first frame at the
 * whole output's frame granule(p) - pre-skip. Null for anything else (other codecs, several
 * streams, cuts that would not fall on whole frames at `outRate`).
 */
export async function oggOpusPieces(
  read: ReadBytes,
  size: number,
  outRate: number,
): Promise<PiecePlan | null> {
  const head = await read(0, Math.min(size, 4096));
  if (head.length < 47 || !ascii(head, 0, "OggS") || !ascii(head, 28, "OpusHead")) return null;
  const pages = await oggPages(read, size);
  if (!pages || pages.length < 3) return null;
  if (pages.some((p) => p.serial !== pages[0]!.serial)) return null;
  const preSkip = head[28 + 10]! | (head[28 + 11]! << 8);
  // The headers: the identification page, then pages up to the one the comment packet ends on.
  let audio = 1;
  while (audio < pages.length && !pages[audio]!.closed) audio++;
  audio++;
  if (audio >= pages.length) return null;
  const headers = { start: 0, end: pages[audio]!.offset };
  const rate = 48_000;
  const step = alignment(rate, outRate);
  const ends = pages.map((p, i) => (i < audio ? 0 : p.granule));
  const last = ends[ends.length - 1]!;
  const frames = last - preSkip;
  if (!(frames > 0) || ends.some((g, i) => i > 0 && g < ends[i - 1]!)) return null;
  // Page i's end in the whole output's frames.
  const endOf = (i: number) => Math.max(0, ends[i]! - preSkip);

  const pieces: AudioPiece[] = [];
  let first = audio;
  while (first < pages.length) {
    let lastPage = first;
    while (lastPage + 1 < pages.length && endOf(lastPage) - endOf(first - 1) < PIECE_S * rate) {
      lastPage++;
    }
    // A short remainder joins this piece rather than making one of its own.
    const remaining = endOf(pages.length - 1) - endOf(lastPage);
    if (remaining > 0 && remaining < PIECE_S * rate * 0.5) lastPage = pages.length - 1;
    let lead = first;
    while (lead > audio && ends[first - 1]! - ends[lead - 1]! < LEAD_S * rate) lead--;
    if (lead > audio && ends[lead - 1]! < preSkip) lead = audio;
    let tail = lastPage;
    while (tail + 1 < pages.length && ends[tail]! - ends[lastPage]! < TAIL_S * rate) tail++;
    const origin = lead === audio ? 0 : endOf(lead - 1);
    const from = endOf(first - 1);
    const to = lastPage === pages.length - 1 ? frames : endOf(lastPage);
    const closing = lastPage === pages.length - 1;
    if (origin % step !== 0 || from % step !== 0 || (!closing && to % step !== 0)) return null;
    pieces.push({
      parts: [
        headers,
        { start: pages[lead]!.offset, end: pages[tail]!.offset + pages[tail]!.length },
      ],
      origin,
      frames: (tail === pages.length - 1 ? frames : endOf(tail)) - origin,
      from,
      to,
    });
    first = lastPage + 1;
  }
  return { rate, frames, pieces };
}

/**
 * The pieces of a RIFF WAVE file of PCM or float samples: its format chunk with a data chunk
 * of each piece's own frames. Null for anything else.
 */
export async function wavPieces(
  read: ReadBytes,
  size: number,
  outRate: number,
): Promise<PiecePlan | null> {
  const head = await read(0, Math.min(size, 12));
  if (head.length < 12 || !ascii(head, 0, "RIFF") || !ascii(head, 8, "WAVE")) return null;
  let at = 12;
  let fmt: Uint8Array | null = null;
  while (at + 8 <= size) {
    const chunk = await read(at, Math.min(size, at + 8));
    const length = new DataView(chunk.buffer, chunk.byteOffset).getUint32(4, true);
    if (ascii(chunk, 0, "fmt ")) {
      if (length < 16 || length > 4096) return null;
      fmt = await read(at + 8, at + 8 + length);
    } else if (ascii(chunk, 0, "data")) {
      if (!fmt) return null;
      return wavPlan(fmt, at + 8, Math.min(length, size - at - 8), outRate);
    }
    at += 8 + length + (length & 1);
  }
  return null;
}

function wavPlan(fmt: Uint8Array, data: number, length: number, outRate: number): PiecePlan | null {
  const view = new DataView(fmt.buffer, fmt.byteOffset, fmt.length);
  const format = view.getUint16(0, true);
  const channels = view.getUint16(2, true);
  const rate = view.getUint32(4, true);
  const blockAlign = view.getUint16(12, true);
  // Plain PCM, float, or the extensible form of either.
  const sub = format === 0xfffe && fmt.length >= 26 ? view.getUint16(24, true) : format;
  if ((sub !== 1 && sub !== 3) || channels < 1 || !(rate > 0) || blockAlign < 1) return null;
  const frames = Math.floor(length / blockAlign);
  const step = alignment(rate, outRate);
  const span = Math.ceil((PIECE_S * rate) / step) * step;
  const lead = Math.ceil((LEAD_S * rate) / step) * step;
  const header = (bytes: number) => {
    const out = new Uint8Array(12 + 8 + fmt.length + 8);
    const v = new DataView(out.buffer);
    out.set([..."RIFF"].map((c) => c.charCodeAt(0)));
    v.setUint32(4, out.length - 8 + bytes, true);
    out.set(
      [..."WAVEfmt "].map((c) => c.charCodeAt(0)),
      8,
    );
    v.setUint32(16, fmt.length, true);
    out.set(fmt, 20);
    out.set(
      [..."data"].map((c) => c.charCodeAt(0)),
      20 + fmt.length,
    );
    v.setUint32(24 + fmt.length, bytes, true);
    return out;
  };
  const pieces: AudioPiece[] = [];
  for (let from = 0; from < frames;) {
    let to = Math.min(frames, from + span);
    if (frames - to < span / 2) to = frames;
    const origin = Math.max(0, from - lead);
    const until = Math.min(frames, to + lead);
    const bytes = (until - origin) * blockAlign;
    pieces.push({
      parts: [
        header(bytes),
        { start: data + origin * blockAlign, end: data + origin * blockAlign + bytes },
      ],
      origin,
      frames: until - origin,
      from,
      to,
    });
    from = to;
  }
  return frames > 0 ? { rate, frames, pieces } : null;
}

/** The parts of a decoded buffer that are read here. */
export interface DecodedPiece {
  numberOfChannels: number;
  length: number;
  getChannelData(channel: number): Float32Array<ArrayBuffer>;
}

/** Receives a piece's decoded frames [start, start + count), which land at `at` in the whole. */
export type TakePiece = (piece: DecodedPiece, start: number, count: number, at: number) => void;

/** The bytes of one piece, as a file of its own that the decoder can read. */
export function pieceBytes(file: Blob, piece: AudioPiece): Promise<ArrayBuffer> {
  const parts = piece.parts.map((p) => (p instanceof Uint8Array ? p : file.slice(p.start, p.end)));
  return new Blob(parts).arrayBuffer();
}

/**
 * The whole output's length at `outRate`: the plan's, less what the decoder's resampler leaves
 * off the end of a file (seen on the first piece, decoded).
 */
export function outputLength(plan: PiecePlan, outRate: number, first: DecodedPiece): number {
  const scale = outRate / plan.rate;
  const piece = plan.pieces[0]!;
  return (
    Math.round(plan.frames * scale) - Math.max(0, Math.round(piece.frames * scale) - first.length)
  );
}

/**
 * Where piece `index` lands in a whole output of `total` frames at `outRate`: frames [at, until)
 * of the output, which are its decoded frames from `start` on.
 */
export function piecePlace(
  plan: PiecePlan,
  index: number,
  outRate: number,
  total: number,
): { at: number; until: number; start: number } {
  const scale = outRate / plan.rate;
  const piece = plan.pieces[index]!;
  const at = Math.round(piece.from * scale);
  const until = index === plan.pieces.length - 1 ? total : Math.round(piece.to * scale);
  return { at, until, start: at - Math.round(piece.origin * scale) };
}

/**
 * Decodes the pieces one after another at `outRate`. `open` is called once, with the first
 * piece decoded, for the whole output's length (see `outputLength`). Each piece's bytes and
 * samples are let go before the next is read.
 */
export async function decodePieces(
  file: Blob,
  plan: PiecePlan,
  outRate: number,
  decode: (bytes: ArrayBuffer) => Promise<DecodedPiece>,
  open: (length: number, first: DecodedPiece) => TakePiece,
): Promise<void> {
  let total = 0;
  let take: TakePiece | null = null;
  for (const [index, piece] of plan.pieces.entries()) {
    const decoded = await decode(await pieceBytes(file, piece));
    if (!take) {
      total = outputLength(plan, outRate, decoded);
      take = open(total, decoded);
    }
    const { at, until, start } = piecePlace(plan, index, outRate, total);
    const count = Math.max(0, Math.min(until - at, decoded.length - start));
    take(decoded, start, count, at);
  }
}

/** The plan for a file whose container is split here; null means decode it whole. */
export async function audioPieces(file: Blob, outRate: number): Promise<PiecePlan | null> {
  const read: ReadBytes = async (start, end) =>
    new Uint8Array(await file.slice(start, end).arrayBuffer());
  return (
    (await oggOpusPieces(read, file.size, outRate)) ?? (await wavPieces(read, file.size, outRate))
  );
}
