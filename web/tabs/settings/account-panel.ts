// The "Account & sync" panel of Settings: sign-in, the signed-in account with sign-out (and the
// choice to delete this device's work), and the sync section's account-dependent parts.
import { commands } from "../../desktop/commands";
import {
  HISTORY_SYNC_LIMIT,
  clearGlossary,
  clearUnpinnedHistory,
  listGlossary,
  listHistory,
} from "../../stores/index";
import { el, replaceChildren, type Child } from "../../ui/dom";
import type { AccountClient, AccountUser } from "../../account/client";
import { rewordError, syncErrorText } from "../../account/reword";
import type { AccountServices } from "../../account/services";
import { accountServices } from "../../account/services";
import { SEEN_KEY_PREFIX, type SyncEngine } from "../../account/sync/engine";
import { WrongPassphraseError } from "../../account/sync/errors";
import { passphraseStrength } from "../../account/sync/strength";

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
  onSynced: () => void = () => undefined,
  deps: AccountPanelDeps = {
    services: accountServices,
    device: pageDeviceData,
    storage: localStorage,
    openExternal: commands.openExternal,
  },
): AccountPanel {
  let account: AccountClient | null = null;
  let engine: SyncEngine | null = null;
  // "unlock": sync is on, but the key this device holds no longer opens the synced copies (the
  // passphrase was changed on another device), so the panel asks for the current one.
  let mode: "idle" | "enable" | "change" | "disable" | "unlock" = "idle";
  /** The passphrase typed before a form refused it, put back when the form is built again. */
  let draft = "";
  /** The e-mail of the sign-in form, kept across renders so a refused sign-in keeps it. */
  let email = "";
  /** The sign-in under way, which Cancel stops. */
  let signingIn: AbortController | null = null;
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
    const emailField = el("input", {
      type: "email",
      class: "set-field",
      id: "acct-email",
      placeholder: "Email",
      autocomplete: "email",
      required: true,
    });
    emailField.value = email;
    emailField.addEventListener("input", () => (email = emailField.value));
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
    // While signing in, a keyring prompt may wait for an answer that never comes.
    const cancel = signingIn
      ? el("button", { type: "button", class: "set-btn", id: "acct-signin-cancel" }, "Cancel")
      : null;
    cancel?.addEventListener("click", () => signingIn?.abort());
    const form = el(
      "form",
      { class: "acct-form", autocomplete: "on" },
      emailField,
      password,
      el("div", { class: "acct-actions" }, submit, cancel ?? signup),
    );
    form.addEventListener("submit", async (e) => {
      e.preventDefault();
      if (!a || busy !== null) return;
      email = emailField.value;
      const address = email.trim();
      const secret = password.value;
      busy = "Signing in…";
      error = null;
      const ctl = new AbortController();
      signingIn = ctl;
      await render();
      try {
        user = await a.login(address, secret, ctl.signal);
        info = null;
        email = "";
      } catch (err) {
        if (ctl.signal.aborted) info = "Sign-in cancelled. Nothing was kept on this device.";
        else error = rewordError(err);
      }
      signingIn = null;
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

  /** Runs one sync action from the panel with its busy label, messages and re-render. */
  const act = async (
    job: () => Promise<unknown>,
    done: string,
    after?: () => void,
    synced = true,
  ) => {
    busy = "Syncing…";
    error = null;
    info = null;
    await render();
    try {
      await job();
      // A sync may have brought work to this device: the sign-out note counts it again.
      counts = null;
      info = done;
      after?.();
      if (synced) onSynced();
    } catch (e) {
      error = syncErrorText(e);
      if (e instanceof WrongPassphraseError && engine?.enabled) mode = "unlock";
    }
    busy = null;
    await render();
  };

  const button = (label: string, primary: boolean, onClick: () => void, id?: string) => {
    const b = el(
      "button",
      {
        type: "button",
        class: primary ? "set-btn set-btn--primary" : "set-btn",
        disabled: busy !== null,
        ...(id ? { id } : {}),
      },
      label,
    );
    b.addEventListener("click", onClick);
    return b;
  };

  const toMode = (m: typeof mode) => () => {
    mode = m;
    error = null;
    info = null;
    void render();
  };

  const passphraseForm = (
    label: string,
    confirm: boolean,
    action: (passphrase: string) => Promise<unknown>,
    done: string,
  ): HTMLElement => {
    const first = el("input", {
      type: "password",
      class: "set-field",
      id: "sync-pass",
      placeholder: "Sync passphrase",
      autocomplete: "new-password",
    });
    first.value = draft;
    draft = "";
    const second = el("input", {
      type: "password",
      class: "set-field",
      id: "sync-pass2",
      placeholder: "Confirm passphrase",
      autocomplete: "new-password",
    });
    const strength = el("p", { class: "hint", id: "sync-strength" });
    const rate = () => {
      strength.textContent = first.value ? `Strength: ${passphraseStrength(first.value)}` : "";
    };
    first.addEventListener("input", rate);
    rate();
    const submit = el(
      "button",
      {
        type: "submit",
        class: "set-btn set-btn--primary",
        id: "sync-submit",
        disabled: busy !== null,
      },
      busy ?? label,
    );
    const form = el(
      "form",
      { class: "acct-form" },
      confirm
        ? el(
            "p",
            { class: "hint" },
            "We cannot recover this passphrase — write it down. Lose it and the synced copies are unreadable forever (that is the point). On another device, enter the same passphrase to pull and merge.",
          )
        : null,
      first,
      confirm ? second : null,
      confirm ? strength : null,
      el(
        "div",
        { class: "acct-actions" },
        submit,
        button("Cancel", false, toMode("idle"), "sync-cancel"),
      ),
    );
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      if (busy !== null) return;
      const pass = first.value;
      if (pass.length < 8) {
        error = "Too short — at least 8 characters.";
        draft = pass;
        void render();
      } else if (confirm && pass !== second.value) {
        // The passphrase stays; only the confirmation is typed again.
        error = "The passphrases do not match.";
        draft = pass;
        void render();
      } else {
        void act(
          () => action(pass),
          done,
          () => (mode = "idle"),
        );
      }
    });
    return form;
  };

  const syncView = async (e: SyncEngine): Promise<Child[]> => {
    if (!e.enabled) {
      if (mode !== "enable") {
        return [
          el("p", { class: "hint" }, "Off — nothing is synced."),
          el(
            "div",
            { class: "acct-actions" },
            button("Enable sync", true, toMode("enable"), "sync-enable"),
          ),
        ];
      }
      return [
        passphraseForm(
          "Set passphrase & sync",
          true,
          (p) => e.enableSync(p),
          "Sync is on — everything pushed or merged.",
        ),
      ];
    }
    if (await e.locked()) {
      return [
        el(
          "p",
          { class: "hint" },
          "Enabled, but this device does not hold the key — enter your sync passphrase to unlock and merge.",
        ),
        passphraseForm("Unlock & sync", false, (p) => e.enableSync(p), "Unlocked and merged."),
      ];
    }
    const status = e.config?.status ?? {};
    const nodes: Child[] = [
      el(
        "p",
        { class: "hint" },
        "On — syncs when this app comes to the front and after your changes.",
      ),
    ];
    for (const d of e.datasets) {
      const s = status[d];
      const label = DATASET_LABELS[d as keyof typeof DATASET_LABELS] ?? d;
      nodes.push(
        el(
          "p",
          { class: "hint sync-dataset" },
          `${label}: `,
          s
            ? `${s.records} record${s.records === 1 ? "" : "s"} · ${formatSyncBytes(s.bytes)} encrypted · last synced ${new Date(s.at).toLocaleString()}`
            : "not synced yet",
        ),
      );
    }
    nodes.push(
      el(
        "div",
        { class: "acct-actions" },
        button(busy ?? "Sync now", true, () => void act(() => e.syncAll(), "Synced."), "sync-now"),
      ),
    );
    if (mode === "unlock") {
      nodes.push(
        passphraseForm("Unlock & sync", false, (p) => e.enableSync(p), "Unlocked and merged."),
      );
    } else if (mode === "change") {
      nodes.push(
        passphraseForm(
          "Change & re-push",
          true,
          (p) => e.changePassphrase(p),
          "Passphrase changed — every dataset re-encrypted and pushed. Other devices will ask for it.",
        ),
      );
    } else if (mode === "disable") {
      const off = (deleting: boolean, done: string) => () =>
        void act(
          () => e.disableSync(deleting),
          done,
          () => (mode = "idle"),
          false,
        );
      nodes.push(
        el("p", { class: "hint" }, "Local data stays on this device either way."),
        el(
          "div",
          { class: "acct-actions" },
          button(
            "Disable, keep server copies",
            false,
            off(
              false,
              "Sync is off on this device. The encrypted server copies remain for your other devices.",
            ),
            "sync-off-keep",
          ),
          button(
            "Disable & delete server copies",
            false,
            off(true, "Sync is off and the encrypted server copies were deleted."),
            "sync-off-delete",
          ),
          button("Cancel", false, toMode("idle"), "sync-cancel"),
        ),
      );
    } else {
      nodes.push(
        el(
          "div",
          { class: "acct-actions" },
          button("Change passphrase", false, toMode("change"), "sync-change"),
          button("Disable sync", false, toMode("disable"), "sync-disable"),
        ),
      );
    }
    return nodes;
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
    else if (engine) nodes.push(...(await syncView(engine)));
    if (error) nodes.push(el("p", { class: "hint hint--error", role: "alert" }, error));
    else if (info) nodes.push(el("p", { class: "hint", role: "status" }, info));
    replaceChildren(host, ...nodes);
  };

  const ready = deps.services().then(async (s) => {
    account = s.account;
    engine = s.engine;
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
