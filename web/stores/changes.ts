// Tells listeners in this page that a store's records changed, after the write committed. The
// sync uses it to push a change soon after it is made instead of waiting for the next focus.
export type ChangedStore = "glossary" | "history";

type Listener = (store: ChangedStore) => void;

const listeners = new Set<Listener>();

/** Calls `listener` after every committed write to the glossary or the history; returns the undo. */
export function onStoreChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Runs the write and, once it has committed, tells the listeners; a failed write tells nobody. */
export async function announcing<T>(store: ChangedStore, write: Promise<T>): Promise<T> {
  const result = await write;
  for (const listener of [...listeners]) {
    try {
      listener(store);
    } catch {
      // A listener's fault is its own; the write stands.
    }
  }
  return result;
}
