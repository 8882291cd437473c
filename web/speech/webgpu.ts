// Keeps the speech libraries from choosing WebGPU by themselves while a model loads.
//
// `navigator.gpu` is normally a getter on Navigator.prototype, so hiding it means shadowing it
// with an own property and restoring means removing that property again (or putting back an own
// property that was there). Loads of speech and voice models may overlap, so hiding is counted:
// the first hide shadows, the last restore un-shadows, and a restore runs at most once.

interface HiddenState {
  count: number;
  /** The own property that was there before the first hide, if any. */
  previous: PropertyDescriptor | undefined;
}

let hidden: HiddenState | null = null;
let paused = 0;

function shadow(nav: object): void {
  try {
    Object.defineProperty(nav, "gpu", { value: undefined, configurable: true, writable: true });
  } catch {
    // A navigator that refuses the property keeps its GPU; the libraries then may use it.
  }
}

function unshadow(nav: object, previous: PropertyDescriptor | undefined): void {
  try {
    if (previous) Object.defineProperty(nav, "gpu", previous);
    else delete (nav as { gpu?: unknown }).gpu;
  } catch {
    // Nothing more can be done.
  }
}

/** Hides `navigator.gpu`; the returned function undoes this hide (once). */
export function hideWebGpu(nav: object | undefined = globalThis.navigator): () => void {
  if (!nav) return () => undefined;
  if (!hidden) {
    hidden = { count: 0, previous: Object.getOwnPropertyDescriptor(nav, "gpu") };
    if (paused === 0) shadow(nav);
  }
  hidden.count++;
  let done = false;
  return () => {
    if (done || !hidden) return;
    done = true;
    if (--hidden.count === 0) {
      if (paused === 0) unshadow(nav, hidden.previous);
      hidden = null;
    }
  };
}

/**
 * Shows the real `navigator.gpu` for a moment inside a hidden stretch (to ask for an adapter and
 * build a GPU pipeline on purpose); the returned function hides it again if a hide still holds.
 */
export function revealWebGpu(nav: object | undefined = globalThis.navigator): () => void {
  if (!nav) return () => undefined;
  if (paused++ === 0 && hidden) unshadow(nav, hidden.previous);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (--paused === 0 && hidden) shadow(nav);
  };
}
