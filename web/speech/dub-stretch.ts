// Time stretching of spoken lines by overlap-add: the speed changes, the pitch stays. No
// waveform alignment is searched, which is good enough for the modest ratios dubbing uses.

// A ratio this close to 1 is no audible change; the samples are copied.
const UNITY_TOLERANCE = 0.001;
// Output samples with less window weight than this are left as they are, not divided.
const MIN_WEIGHT = 1e-4;

/** `samples` played over `ratio` times their length (ratio below 1 shortens). */
export function timeStretch(
  samples: Float32Array,
  sampleRate: number,
  ratio: number,
): Float32Array {
  if (!Number.isFinite(ratio) || !(ratio > 0)) throw new Error(`invalid stretch ratio: ${ratio}`);
  if (samples.length === 0) return new Float32Array(0);
  if (Math.abs(ratio - 1) <= UNITY_TOLERANCE) return samples.slice();

  let w = Math.round(sampleRate * 0.05);
  if (w % 2 === 1) w += 1;
  const outLength = Math.max(1, Math.round(samples.length * ratio));
  const out = new Float32Array(outLength);
  if (samples.length <= w || outLength <= w) {
    out.set(samples.subarray(0, outLength));
    return out;
  }

  const window = new Float32Array(w);
  for (let k = 0; k < w; k++) window[k] = 0.5 - 0.5 * Math.cos((2 * Math.PI * k) / (w - 1));
  const weight = new Float32Array(outLength);
  const hop = w / 2;
  for (let c = 0; c < outLength; c += hop) {
    const at = Math.min(Math.round(c / ratio), samples.length - w);
    const count = Math.min(w, outLength - c);
    for (let k = 0; k < count; k++) {
      out[c + k] = (out[c + k] ?? 0) + (samples[at + k] ?? 0) * (window[k] ?? 0);
      weight[c + k] = (weight[c + k] ?? 0) + (window[k] ?? 0);
    }
  }
  for (let i = 0; i < outLength; i++) {
    const wt = weight[i] ?? 0;
    if (wt > MIN_WEIGHT) out[i] = (out[i] ?? 0) / wt;
  }
  return out;
}
