// Tells listeners in this page that a store's records changed, after the write committed. The
// sync uses it to push a change soon after it is made instead of waiting for the next focus,
// and to tell the records a person removed from those the store let go of by itself.
export type ChangedStore = "glossary" | "history";

/** What one committed write did, by record key (the history's ids, the glossary's keys). */
export interface StoreChange {
  /** Records removed on purpose: by a person, or by the sync carrying a removal. */
  removed: readonly string[];
  /** Records the store let go of by itself (pruning the history): not removals. */
  dropped: readonly string[];
}

type Listener = (store: ChangedStore, change: StoreChange) => void;

const listeners = new Set<Listener>();

/** Calls `listener` after every committed write to the glossary or the history; returns the undo. */
export function onStoreChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Runs the write and, once it has committed, tells the listeners what it did (`change` is read
 * then, so a write can fill it while it runs); a failed write tells nobody.
 */
export async function announcing<T>(
  store: ChangedStore,
  write: Promise<T>,
  change: () => Partial<StoreChange> = () => ({}),
): Promise<T> {
  const result = await write;
  const { removed = [], dropped = [] } = change();
  for (const listener of [...listeners]) {
    try {
      listener(store, { removed, dropped });
    } catch {
      // A listener's fault is its own; the write stands.
    }
  }
  return result;
}
