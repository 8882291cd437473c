// The user's work kept on this device, as the account panel's sign-out sees it: how much there
// is, and deleting it together with the record of what this device has synced.
import { GONE_KEY_PREFIX, SEEN_KEY_PREFIX } from "../../account/sync/local-log";
import {
  HISTORY_SYNC_LIMIT,
  clearGlossary,
  clearUnpinnedHistory,
  listGlossary,
  listHistory,
} from "../../stores/index";

export interface DeviceCounts {
  glossary: number;
  history: number;
}

/** The user's work kept on this device, as sign-out sees it. */
export interface DeviceData {
  count(): Promise<DeviceCounts>;
  /** Removes the glossary and the unpinned history. */
  clear(): Promise<void>;
}

/**
 * Forgets which records this device has synced, and what it noted of those gone since. Once the device's data is deleted, a later sync
 * must pull the server copy back rather than read every missing record as deleted here, which
 * would delete it on the server and on every other device too.
 */
export function clearSeenLists(storage: Storage): void {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key?.startsWith(SEEN_KEY_PREFIX) || key?.startsWith(GONE_KEY_PREFIX)) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
}

/** The device data of this page: the glossary and the history stores. */
export const pageDeviceData: DeviceData = {
  count: async () => {
    const [glossary, history] = await Promise.all([
      listGlossary().then(
        (entries) => entries.length,
        () => 0,
      ),
      listHistory(HISTORY_SYNC_LIMIT).then((entries) => entries.length),
    ]);
    return { glossary, history };
  },
  clear: async () => {
    // Both are tried even when one fails; the first failure is the caller's.
    const results = await Promise.allSettled([clearGlossary(), clearUnpinnedHistory()]);
    const failed = results.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
  },
};
