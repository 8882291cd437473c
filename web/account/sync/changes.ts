// Syncs a little while after the user changes the glossary or the history, so a change made on
// this device reaches the others without waiting for the window to come to the front again.
// Changes made while the sync itself runs are its own merges, and start nothing.
import { onStoreChange } from "../../stores/index";
import { accountServices } from "../services";
import type { SyncEngine, SyncStatus } from "./engine";

/** Quiet time after the last change before the sync starts: a burst of edits makes one sync. */
export const CHANGE_SYNC_DELAY_MS = 5_000;

export interface ChangeSyncDeps {
  onChange: (listener: () => void) => () => void;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  services: () => Promise<{ account: { signedIn: boolean }; engine: SyncEngine }>;
}

/** Starts listening; returns the function that stops it. */
export function installChangeSync(
  onSynced: (statuses: Record<string, SyncStatus>) => void,
  deps: ChangeSyncDeps = defaultDeps(),
): () => void {
  type Services = Awaited<ReturnType<ChangeSyncDeps["services"]>>;
  let services: Services | null = null;
  let timer: unknown = null;
  void deps
    .services()
    .then((made) => (services = made))
    .catch(() => undefined);

  // Only a change made while this device syncs counts: signed in, sync on, and not the merge of
  // a sync that is running.
  const counts = (s: Services | null): s is Services =>
    s !== null && s.account.signedIn && s.engine.enabled && !s.engine.busy;
  const sync = async (s: Services) => {
    timer = null;
    if (!s.account.signedIn || !s.engine.enabled || (await s.engine.locked())) return;
    onSynced(await s.engine.syncAll());
  };
  const stop = deps.onChange(() => {
    const s = services;
    if (!counts(s)) return;
    if (timer !== null) deps.clearTimeout(timer);
    timer = deps.setTimeout(() => void sync(s).catch(() => undefined), CHANGE_SYNC_DELAY_MS);
  });
  return () => {
    stop();
    if (timer !== null) deps.clearTimeout(timer);
    timer = null;
  };
}

function defaultDeps(): ChangeSyncDeps {
  return {
    onChange: (listener) => onStoreChange(() => listener()),
    setTimeout: (run, ms) => window.setTimeout(run, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    services: accountServices,
  };
}
