// Syncs when the window comes to the front, at most every five minutes. WebKitGTK sends two
// focus events when the window is shown; the pacing absorbs the second.
import { accountServices } from "../services";
import type { SyncEngine, SyncStatus } from "./engine";

export const FOCUS_SYNC_INTERVAL_MS = 300_000;

export interface FocusSyncDeps {
  target: Pick<EventTarget, "addEventListener">;
  now: () => number;
  services: () => Promise<{ account: { signedIn: boolean }; engine: SyncEngine }>;
}

export function installFocusSync(
  onSynced: (statuses: Record<string, SyncStatus>) => void,
  deps: FocusSyncDeps = defaultDeps(),
): void {
  let last = 0;
  let first = true;
  deps.target.addEventListener("focus", () => {
    void (async () => {
      const { account, engine } = await deps.services();
      if (!account.signedIn || !engine.enabled) return;
      const now = deps.now();
      if (!first && now - last < FOCUS_SYNC_INTERVAL_MS) return;
      first = false;
      last = now;
      onSynced(await engine.syncAll());
    })().catch(() => undefined);
  });
}

function defaultDeps(): FocusSyncDeps {
  return {
    target: window,
    now: Date.now,
    services: accountServices,
  };
}
