// The sync section of the "Account & sync" panel once signed in: turning sync on with a new
// passphrase, unlocking with the current one, each dataset's state, Sync now, changing the
// passphrase, and turning sync off with or without the server copies.
import { syncErrorText } from "../../account/reword";
import type { SyncEngine } from "../../account/sync/engine";
import { UnreadableCopyError, WrongPassphraseError } from "../../account/sync/errors";
import { passphraseStrength } from "../../account/sync/strength";
import { el, type Child } from "../../ui/dom";
import { errorReason } from "../../ui/errors";
import type { DeviceCounts } from "./device-data";

export const DATASET_LABELS = { glossary: "Glossary", history: "History" } as const;

/** Bytes as the sync notes show them: 1023 B, 1.5 KB, 3.00 MB. */
export function formatSyncBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

// "unlock": sync is on, but the key this device holds no longer opens the synced copies (the
// passphrase was changed on another device), so the panel asks for the current one.
export type SyncMode = "idle" | "enable" | "change" | "disable" | "unlock";

/** What the account part of the panel and its sync section both read and set. */
export interface PanelState {
  engine: SyncEngine | null;
  mode: SyncMode;
  /** The passphrase typed before a form refused it, put back when the form is built again. */
  draft: string;
  busy: string | null;
  error: string | null;
  info: string | null;
  /** The device's work as the sign-out note counts it; null until counted again. */
  counts: DeviceCounts | null;
}

export interface SyncSectionHooks {
  /** Draws the whole panel again from `state`. */
  render(): Promise<void>;
  /** Called after a sync the section started. */
  onSynced(): void;
}

/** The builder of the sync section's nodes for an engine, over the panel's shared state. */
export function syncSection(
  state: PanelState,
  hooks: SyncSectionHooks,
): (e: SyncEngine) => Promise<Child[]> {
  /** Runs one sync action from the panel with its busy label, messages and re-render. */
  const act = async (
    job: () => Promise<unknown>,
    done: string,
    after?: () => void,
    synced = true,
  ) => {
    state.busy = "Syncing…";
    state.error = null;
    state.info = null;
    await hooks.render();
    try {
      await job();
      // A sync may have brought work to this device: the sign-out note counts it again.
      state.counts = null;
      state.info = done;
      after?.();
      if (synced) hooks.onSynced();
    } catch (e) {
      // People read the sentence; the technical reason is for the log.
      console.error("[sync] failed:", errorReason(e));
      state.error = syncErrorText(e);
      if (e instanceof WrongPassphraseError && state.engine?.enabled) state.mode = "unlock";
      if (e instanceof UnreadableCopyError) {
        // Sync is on with this passphrase, and what synced before the copy may be new here.
        state.mode = "idle";
        state.counts = null;
      }
    }
    state.busy = null;
    await hooks.render();
  };

  // The controls of the latest drawing by id: the panel is drawn anew on every change, so the
  // focus is put back by id onto the new control once a form opens or closes.
  const drawn = new Map<string, HTMLElement>();
  const focusDrawn = (id: string) => drawn.get(id)?.focus();

  const button = (label: string, primary: boolean, onClick: () => void, id?: string) => {
    const b = el(
      "button",
      {
        type: "button",
        class: primary ? "set-btn set-btn--primary" : "set-btn",
        disabled: state.busy !== null,
        ...(id ? { id } : {}),
      },
      label,
    );
    b.addEventListener("click", onClick);
    if (id) drawn.set(id, b);
    return b;
  };

  // The button each form opens from, which takes the focus back when the form is left.
  const OPENER: Record<SyncMode, string> = {
    idle: "sync-now",
    enable: "sync-enable",
    change: "sync-change",
    disable: "sync-disable",
    unlock: "sync-now",
  };
  /** Opens a form (its first control takes the focus), or leaves it for its opener. */
  const toMode = (m: SyncMode, focus?: string) => () => {
    const leaving = state.mode;
    state.mode = m;
    state.error = null;
    state.info = null;
    void hooks.render().then(() => focusDrawn(focus ?? OPENER[leaving]));
  };
  const cancel = () => toMode("idle")();
  // The open form, whose Escape leaves it as its Cancel does, wherever the focus is: a drawing
  // after a refused passphrase leaves the focus on the page.
  let openForm: HTMLElement | null = null;
  let escapeListened = false;
  const cancelOnEscape = (node: HTMLElement) => {
    openForm = node;
    if (!escapeListened) {
      escapeListened = true;
      node.ownerDocument.addEventListener("keydown", (e) => {
        if (e.key !== "Escape" || e.defaultPrevented || !openForm?.isConnected) return;
        e.preventDefault();
        cancel();
      });
    }
    return node;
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
    first.value = state.draft;
    state.draft = "";
    drawn.set("sync-pass", first);
    const second = el("input", {
      type: "password",
      class: "set-field",
      id: "sync-pass2",
      placeholder: "Confirm passphrase",
      autocomplete: "new-password",
    });
    drawn.set("sync-pass2", second);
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
        disabled: state.busy !== null,
      },
      state.busy ?? label,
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
      el("div", { class: "acct-actions" }, submit, button("Cancel", false, cancel, "sync-cancel")),
    );
    cancelOnEscape(form);
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      if (state.busy !== null) return;
      const pass = first.value;
      if (pass.length < 8) {
        state.error = "Too short — at least 8 characters.";
        state.draft = pass;
        void hooks.render().then(() => focusDrawn("sync-pass"));
      } else if (confirm && pass !== second.value) {
        // The passphrase stays; only the confirmation is typed again.
        state.error = "The passphrases do not match.";
        state.draft = pass;
        void hooks.render().then(() => focusDrawn("sync-pass2"));
      } else {
        void act(
          () => action(pass),
          done,
          () => (state.mode = "idle"),
        );
      }
    });
    return form;
  };

  return async (e: SyncEngine): Promise<Child[]> => {
    drawn.clear();
    openForm = null;
    if (!e.enabled) {
      if (state.mode !== "enable") {
        return [
          el("p", { class: "hint" }, "Off — nothing is synced."),
          el(
            "div",
            { class: "acct-actions" },
            button("Enable sync", true, toMode("enable", "sync-pass"), "sync-enable"),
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
        button(
          state.busy ?? "Sync now",
          true,
          () => void act(() => e.syncAll(), "Synced."),
          "sync-now",
        ),
      ),
    );
    if (state.mode === "unlock") {
      nodes.push(
        passphraseForm("Unlock & sync", false, (p) => e.enableSync(p), "Unlocked and merged."),
      );
    } else if (state.mode === "change") {
      nodes.push(
        passphraseForm(
          "Change & re-push",
          true,
          (p) => e.changePassphrase(p),
          "Passphrase changed — every dataset re-encrypted and pushed. Other devices will ask for it.",
        ),
      );
    } else if (state.mode === "disable") {
      const off = (deleting: boolean, done: string) => () =>
        void act(
          () => e.disableSync(deleting),
          done,
          () => (state.mode = "idle"),
          false,
        );
      nodes.push(
        el("p", { class: "hint" }, "Local data stays on this device either way."),
        cancelOnEscape(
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
            button("Cancel", false, cancel, "sync-cancel"),
          ),
        ),
      );
    } else {
      nodes.push(
        el(
          "div",
          { class: "acct-actions" },
          button("Change passphrase", false, toMode("change", "sync-pass"), "sync-change"),
          // The safe answer takes the focus, as in every question that cannot be undone.
          button("Disable sync", false, toMode("disable", "sync-cancel"), "sync-disable"),
        ),
      );
    }
    return nodes;
  };
}
