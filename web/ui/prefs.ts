// Preferences kept in local storage, each declared once with its key, default and parser.

/** The part of Storage that preferences use, so tests can pass a map. */
export interface PrefStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface Pref<T> {
  key: string;
  /** The stored value, or the default when nothing usable is stored or storage fails. */
  read(storage?: PrefStorage): T;
  /** Stores the value; a storage failure is ignored (the preference then lasts for the page). */
  write(value: T, storage?: PrefStorage): void;
}

function defaultStorage(): PrefStorage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/**
 * Declares a preference. `parse` gets the raw stored string and returns the value, or undefined
 * when the stored text is not usable; `serialize` turns a value back into text (strings are
 * stored as they are by default, other values as JSON).
 */
export function definePref<T>(
  key: string,
  fallback: () => T,
  parse: (raw: string) => T | undefined,
  serialize: (value: T) => string = (v) => (typeof v === "string" ? v : JSON.stringify(v)),
): Pref<T> {
  return {
    key,
    read(storage = defaultStorage()) {
      try {
        const raw = storage?.getItem(key);
        if (raw === null || raw === undefined) return fallback();
        const value = parse(raw);
        return value === undefined ? fallback() : value;
      } catch {
        return fallback();
      }
    },
    write(value, storage = defaultStorage()) {
      try {
        storage?.setItem(key, serialize(value));
      } catch {
        // Storage full or blocked: keep going with the value in memory.
      }
    },
  };
}

/** Parses stored JSON that must be a plain object; anything else is unusable. */
export function parseJsonObject(raw: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(raw);
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}
