// The "Account & sync" panel of Settings: sign-in, the signed-in account with sign-out (and the
// choice to delete this device's work), and the sync section's account-dependent parts.
import { commands } from "../desktop/commands";
import { clearGlossary, listGlossary } from "../stores/index";
import { el, replaceChildren, type Child } from "../ui/dom";
import type { AccountClient, AccountUser } from "./client";
import { rewordError } from "./reword";
import type { AccountServices } from "./services";
import { accountServices } from "./services";
import { SEEN_KEY_PREFIX } from "./sync/engine";

export const DATASET_LABELS = { glossary: "Glossary", history: "History" } as const;

/** Bytes as the sync notes show them: 1023 B, 1.5 KB, 3.00 MB. */
export function formatSyncBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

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
 * Forgets which records this device has synced. Once the device's data is deleted, a later sync
 * must pull the server copy back rather than read every missing record as deleted here, which
 * would delete it on the server and on every other device too.
 */
export function clearSeenLists(storage: Storage): void {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key?.startsWith(SEEN_KEY_PREFIX)) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
}

/**
 * The device data of this page: the glossary store. The history has no store on this page yet,
 * so it counts as empty and nothing of it is cleared.
 */
export const pageDeviceData: DeviceData = {
  count: async () => ({
    glossary: await listGlossary().then(
      (entries) => entries.length,
      () => 0,
    ),
    history: 0,
  }),
  clear: async () => {
    await clearGlossary();
  },
};

export interface AccountPanelDeps {
  services: () => Promise<AccountServices>;
  device: DeviceData;
  storage: Storage;
  openExternal(url: string): Promise<unknown>;
}

export interface AccountPanel {
  refresh(): Promise<void>;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/**
 * Renders the panel into `host` and keeps it current; the callback is for syncs the panel
 * starts. The panel renders once at mount with the stored user; call `refresh` when it shows.
 */
export function mountAccountPanel(
  host: HTMLElement,
  _onSynced: () => void = () => undefined,
  deps: AccountPanelDeps = {
    services: accountServices,
    device: pageDeviceData,
    storage: localStorage,
    openExternal: commands.openExternal,
  },
): AccountPanel {
  let account: AccountClient | null = null;
  let user: AccountUser | null = null;
  let busy: string | null = null;
  let error: string | null = null;
  let info: string | null = null;
  let counts: DeviceCounts | null = null;
  let deleteOnSignOut = false;

  const countDevice = () => deps.device.count().catch(() => null);

  const signedInView = (a: AccountClient, u: AccountUser): Child[] => {
    const name = (u.name ?? "").trim();
    const who = el(
      "p",
      { class: "hint acct-who" },
      el("b", {}, name || u.email),
      name ? ` · ${u.email}` : null,
    );
    const signOut = el(
      "button",
      { type: "button", class: "set-btn", id: "acct-signout", disabled: busy !== null },
      busy === "Signing out…" ? "Signing out…" : "Sign out",
    );
    signOut.addEventListener("click", async () => {
      busy = "Signing out…";
      await render();
      await a.logout();
      if (deleteOnSignOut) {
        await deps.device.clear().catch(() => undefined);
        clearSeenLists(deps.storage);
      }
      counts = null;
      deleteOnSignOut = false;
      user = null;
      busy = null;
      info = null;
      error = null;
      await render();
    });
    const nodes: Child[] = [who, el("div", { class: "acct-actions" }, signOut)];
    if (counts && counts.glossary + counts.history > 0) {
      const parts: string[] = [];
      if (counts.history > 0)
        parts.push(plural(counts.history, "history entry", "history entries"));
      if (counts.glossary > 0)
        parts.push(plural(counts.glossary, "glossary term", "glossary terms"));
      nodes.push(
        el(
          "p",
          { class: "hint" },
          `Signing out leaves your work on this device: ${parts.join(" and ")}. That is what makes it work offline, and the next person to open this app can see it.`,
        ),
      );
      const box = el("input", { type: "checkbox", id: "acct-delete", checked: deleteOnSignOut });
      box.addEventListener("change", () => {
        deleteOnSignOut = box.checked;
        void render();
      });
      nodes.push(
        el(
          "label",
          { class: "hint acct-delete" },
          box,
          deleteOnSignOut
            ? " Delete it from this device when I sign out - this cannot be undone unless it is synced."
            : " Delete it from this device when I sign out",
        ),
      );
    }
    return nodes;
  };

  const signedOutView = (a: AccountClient | null): Child[] => {
    const email = el("input", {
      type: "email",
      class: "set-field",
      id: "acct-email",
      placeholder: "Email",
      autocomplete: "email",
      required: true,
    });
    const password = el("input", {
      type: "password",
      class: "set-field",
      id: "acct-password",
      placeholder: "Password",
      autocomplete: "current-password",
      required: true,
    });
    const submit = el(
      "button",
      {
        type: "submit",
        class: "set-btn set-btn--primary",
        id: "acct-signin",
        disabled: busy !== null,
      },
      busy ?? "Sign in",
    );
    const signup = el(
      "button",
      { type: "button", class: "set-btn", id: "acct-signup" },
      "Create an account",
    );
    signup.addEventListener("click", () => {
      void deps.openExternal((a?.baseUrl ?? "") + "/signup").catch(() => undefined);
    });
    const form = el(
      "form",
      { class: "acct-form", autocomplete: "on" },
      email,
      password,
      el("div", { class: "acct-actions" }, submit, signup),
    );
    form.addEventListener("submit", async (e) => {
      e.preventDefault();
      if (!a || busy !== null) return;
      const address = email.value.trim();
      const secret = password.value;
      busy = "Signing in…";
      error = null;
      await render();
      try {
        user = await a.login(address, secret);
        info = null;
      } catch (err) {
        error = rewordError(err);
      }
      busy = null;
      await render();
    });
    return [
      form,
      el(
        "p",
        { class: "hint" },
        "Signing in keeps your glossary and history in step with your other devices — encrypted before it leaves this one. Translation never needs an account.",
      ),
    ];
  };

  const render = async (): Promise<void> => {
    const signedIn = account !== null && account.signedIn && user !== null;
    if (signedIn && counts === null) counts = await countDevice();
    const nodes: Child[] = [el("h4", { class: "set-h" }, "Account")];
    if (signedIn && account && user) nodes.push(...signedInView(account, user));
    else nodes.push(...signedOutView(account));
    nodes.push(
      el("h4", { class: "set-h" }, "Sync across devices"),
      el(
        "p",
        { class: "hint" },
        "End-to-end encrypted. Your glossary and history are encrypted on this device with a key derived from your passphrase; the key and the passphrase never leave it. The server stores only ciphertext.",
      ),
    );
    if (!signedIn) nodes.push(el("p", { class: "hint" }, "Sync needs an account — sign in above."));
    if (error) nodes.push(el("p", { class: "hint hint--error", role: "alert" }, error));
    else if (info) nodes.push(el("p", { class: "hint", role: "status" }, info));
    replaceChildren(host, ...nodes);
  };

  const ready = deps.services().then(async (s) => {
    account = s.account;
    user = s.account.cachedUser;
    await render();
  });

  return {
    async refresh() {
      await ready;
      const a = account;
      if (!a) return;
      if (a.signedIn) {
        user = await a.me().catch(() => a.cachedUser);
      } else {
        user = null;
      }
      counts = user ? await countDevice() : null;
      await render();
    },
  };
}
