// 16-bit PCM WAV files from float channels, the format the dubbed track is saved and played in.

const HEADER_BYTES = 44;

function ascii(view: DataView, at: number, text: string): void {
  for (let i = 0; i < text.length; i++) view.setUint8(at + i, text.charCodeAt(i));
}

/** The bytes of a little-endian RIFF/WAVE file holding `channels` interleaved as 16-bit PCM. */
export function encodeWav16(channels: readonly Float32Array[], sampleRate: number): Uint8Array {
  const first = channels[0];
  if (!first) throw new Error("encodeWav16: no channels");
  if (!Number.isInteger(sampleRate) || sampleRate <= 0) {
    throw new Error(`encodeWav16: invalid sample rate ${sampleRate}`);
  }
  const frames = first.length;
  if (channels.some((c) => c.length !== frames)) {
    throw new Error("encodeWav16: channel length mismatch");
  }
  const count = channels.length;
  const dataBytes = frames * count * 2;
  const bytes = new Uint8Array(HEADER_BYTES + dataBytes);
  const view = new DataView(bytes.buffer);
  ascii(view, 0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  ascii(view, 8, "WAVE");
  ascii(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  ascii(view, 36, "data");
  view.setUint32(40, dataBytes, true);
  let at = HEADER_BYTES;
  for (let f = 0; f < frames; f++) {
    for (const channel of channels) {
      const s = Math.max(-1, Math.min(1, channel[f] ?? 0));
      view.setInt16(at, Math.round(s < 0 ? s * 32768 : s * 32767), true);
      at += 2;
    }
  }
  return bytes;
}
