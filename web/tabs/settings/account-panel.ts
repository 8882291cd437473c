// The "Account & sync" panel of Settings: sign-in, the signed-in account with sign-out (and the
// choice to delete this device's work), and below them the sync section of sync-section.ts,
// which shares the panel's state.
import { commands } from "../../desktop/commands";
import { el, replaceChildren, type Child } from "../../ui/dom";
import { errorMessage, errorReason } from "../../ui/errors";
import { AccountError, type AccountClient, type AccountUser } from "../../account/client";
import { rewordError, syncErrorText } from "../../account/reword";
import type { AccountServices } from "../../account/services";
import { accountServices } from "../../account/services";
import { clearSeenLists, pageDeviceData, type DeviceData } from "./device-data";
import { noBrowserNote } from "./external-link";
import { syncSection, type PanelState } from "./sync-section";

export interface AccountPanelDeps {
  services: () => Promise<AccountServices>;
  device: DeviceData;
  storage: Storage;
  openExternal(url: string): Promise<unknown>;
}

export interface AccountPanel {
  refresh(): Promise<void>;
}

/** After a sign-out whose session the credential store kept (a locked keyring). */
export const SESSION_LEFT_IN_KEYRING =
  "This app no longer uses your session, but could not remove it from the keyring, which may be locked. It is removed the next time this app finds the keyring open.";

/** Beside the stored user, when the site's answer to the account check said nothing of it. */
export const ACCOUNT_NOT_CHECKED =
  "Your account could not be checked with the site just now, so this device stays signed in. Settings checks again the next time it opens.";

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
  const state: PanelState = {
    engine: null,
    mode: "idle",
    draft: "",
    busy: null,
    error: null,
    info: null,
    counts: null,
  };
  /** The e-mail of the sign-in form, kept across renders so a refused sign-in keeps it. */
  let email = "";
  /** The password, kept only when the site was never reached: nothing was wrong with it. */
  let password = "";
  /** The sign-in under way, which Cancel stops. */
  let signingIn: AbortController | null = null;
  let user: AccountUser | null = null;
  /** Goes up at every sign-in and sign-out, so a refresh begun before one knows it is stale. */
  let session = 0;
  let deleteOnSignOut = false;
  /** Why the changes could not be sent before a sign-out that deletes the work; null if sent. */
  let unsent: string | null = null;
  /** The last check of the account got no answer about it; the stored user is shown. */
  let unchecked = false;
  /** The sign-up page's address when no browser opened it, shown to be copied. */
  let unopened: string | null = null;
  /**
   * The sign-in form's control that had the focus when a drawing could not give it back (it was
   * disabled while busy), so the next drawing does.
   */
  let pendingFocus: string | null = null;

  /** Scrolls the note a drawing just showed into sight, as little as it takes. */
  const reveal = (selector: string) =>
    host.querySelector(selector)?.scrollIntoView({ block: "nearest" });

  const countDevice = () => deps.device.count().catch(() => null);

  const signedInView = (a: AccountClient, u: AccountUser): Child[] => {
    const name = (u.name ?? "").trim();
    const who = el(
      "p",
      { class: "hint acct-who" },
      el("b", {}, name || u.email),
      name ? ` · ${u.email}` : null,
    );
    const checkNote = unchecked
      ? el("p", { class: "hint", role: "status", id: "acct-unchecked" }, ACCOUNT_NOT_CHECKED)
      : null;
    const signOut = el(
      "button",
      { type: "button", class: "set-btn", id: "acct-signout", disabled: state.busy !== null },
      state.busy === "Signing out…" ? "Signing out…" : "Sign out",
    );
    const signOutNow = async (sendFirst: boolean) => {
      session++;
      state.busy = "Signing out…";
      state.error = null;
      state.info = null;
      unsent = null;
      await render();
      const engine = state.engine;
      // The work is about to go from this device: what the change timer has not sent yet, and
      // what a sync under way carries, go to the site first, while the session still works.
      if (sendFirst && deleteOnSignOut && engine?.enabled && !(await engine.locked())) {
        try {
          await engine.syncPending();
        } catch (e) {
          console.error("[sync] the changes before sign-out were not sent:", errorReason(e));
          unsent = syncErrorText(e);
          state.busy = null;
          session++;
          await render();
          host.querySelector<HTMLElement>("#acct-signout-anyway")?.focus();
          return;
        }
      }
      const removed = await a.logout();
      if (deleteOnSignOut) {
        const clear = async () => {
          await deps.device.clear().catch(() => undefined);
          clearSeenLists(deps.storage);
        };
        // A sync under way writes records and the list of what this device has seen as it
        // ends: written after the deletion, they would bring work back and make the next sync
        // read every record missing here as deleted here. The work goes once it has ended.
        await (engine ? engine.runAlone(clear) : clear());
      }
      state.counts = null;
      deleteOnSignOut = false;
      unchecked = false;
      user = null;
      state.busy = null;
      state.info = removed ? null : SESSION_LEFT_IN_KEYRING;
      state.error = null;
      session++;
      await render();
    };
    signOut.addEventListener("click", () => void signOutNow(true));
    if (unsent !== null) {
      const anyway = el(
        "button",
        {
          type: "button",
          class: "set-btn",
          id: "acct-signout-anyway",
          disabled: state.busy !== null,
        },
        "Sign out anyway",
      );
      anyway.addEventListener("click", () => void signOutNow(false));
      const keep = el(
        "button",
        {
          type: "button",
          class: "set-btn",
          id: "acct-signout-cancel",
          disabled: state.busy !== null,
        },
        "Cancel",
      );
      keep.addEventListener("click", () => {
        unsent = null;
        void render().then(() => host.querySelector<HTMLElement>("#acct-signout")?.focus());
      });
      return [
        who,
        checkNote,
        el(
          "p",
          { class: "hint hint--error", role: "alert", id: "acct-unsent" },
          `Your latest changes could not be sent before signing out: ${unsent} Sign out anyway? What was not sent is then deleted from this device and lost.`,
        ),
        el("div", { class: "acct-actions" }, anyway, keep),
      ];
    }
    const nodes: Child[] = [who, checkNote, el("div", { class: "acct-actions" }, signOut)];
    if (state.counts && state.counts.glossary + state.counts.history > 0) {
      const parts: string[] = [];
      if (state.counts.history > 0)
        parts.push(plural(state.counts.history, "history entry", "history entries"));
      if (state.counts.glossary > 0)
        parts.push(plural(state.counts.glossary, "glossary term", "glossary terms"));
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
    const passwordField = el("input", {
      type: "password",
      class: "set-field",
      id: "acct-password",
      placeholder: "Password",
      autocomplete: "current-password",
      required: true,
    });
    passwordField.value = password;
    const submit = el(
      "button",
      {
        type: "submit",
        class: "set-btn set-btn--primary",
        id: "acct-signin",
        disabled: state.busy !== null,
      },
      state.busy ?? "Sign in",
    );
    const signup = el(
      "button",
      { type: "button", class: "set-btn", id: "acct-signup" },
      "Create an account",
    );
    signup.addEventListener("click", () => {
      const url = (a?.baseUrl ?? "") + "/signup";
      deps.openExternal(url).then(
        () => {
          if (unopened === null) return;
          unopened = null;
          void render();
        },
        async (e: unknown) => {
          console.error("[account] the sign-up page did not open:", errorMessage(e));
          unopened = url;
          await render();
          reveal("#acct-unopened");
        },
      );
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
      passwordField,
      el("div", { class: "acct-actions" }, submit, cancel ?? signup),
    );
    form.addEventListener("submit", async (e) => {
      e.preventDefault();
      if (!a || state.busy !== null) return;
      email = emailField.value;
      const address = email.trim();
      const secret = passwordField.value;
      password = "";
      session++;
      state.busy = "Signing in…";
      state.error = null;
      unopened = null;
      const ctl = new AbortController();
      signingIn = ctl;
      await render();
      try {
        user = await a.login(address, secret, ctl.signal);
        unchecked = false;
        state.info = null;
        email = "";
      } catch (err) {
        if (ctl.signal.aborted) state.info = "Sign-in cancelled. Nothing was kept on this device.";
        else {
          state.error = rewordError(err);
          // The site answers with an AccountError; anything else never reached it, so the
          // password may well be right and is kept for the next try.
          if (!(err instanceof AccountError)) {
            password = secret;
            const reason = err instanceof Error ? err.message : String(err);
            console.error("[account] the sign-in did not reach the site:", reason);
          }
        }
      }
      signingIn = null;
      state.busy = null;
      session++;
      await render();
      reveal(".acct-form ~ [role=alert], .acct-form ~ [role=status]");
    });
    return [
      form,
      unopened === null ? null : noBrowserNote(unopened, "acct-unopened"),
      // Beside the form it is about, not below the sync section out of sight.
      ...notes(),
      el(
        "p",
        { class: "hint" },
        "Signing in keeps your glossary and history in step with your other devices — encrypted before it leaves this one. Translation never needs an account.",
      ),
    ];
  };

  /** The error, or else the news, of the last action. */
  const notes = (): Child[] => {
    if (state.error) return [el("p", { class: "hint hint--error", role: "alert" }, state.error)];
    if (state.info) return [el("p", { class: "hint", role: "status" }, state.info)];
    return [];
  };

  const syncView = syncSection(state, { render: () => render(), onSynced });

  // A drawing is built from the state as it is when it starts, and waits (for the counts, for
  // the key) before it is put in: only the latest one is put in, or an earlier one that waited
  // longer would show what is no longer so (a box ticked since, unticked again).
  let drawings = 0;
  let latest: Promise<void> = Promise.resolve();
  const render = (): Promise<void> => {
    const mine = ++drawings;
    latest = draw(mine);
    return latest;
  };

  /** Builds drawing `mine` and puts it in; one outdated meanwhile answers when the latest is in. */
  const draw = async (mine: number): Promise<void> => {
    const signedIn = account !== null && account.signedIn && user !== null;
    if (signedIn && state.counts === null) state.counts = await countDevice();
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
    else if (state.engine) nodes.push(...(await syncView(state.engine)));
    if (signedIn) nodes.push(...notes());
    if (mine !== drawings) return latest;
    // Each drawing replaces the controls: the one of the sign-in form that had the focus (a
    // person typing, or pressing Enter in the password) has it again in the new drawing, so
    // it does not fall to the page.
    const doc = host.ownerDocument;
    const active = doc.activeElement;
    let wanted: string | null = null;
    if (active instanceof HTMLElement && host.contains(active)) {
      wanted = active.closest(".acct-form") && active.id ? active.id : null;
    } else if (active === null || active === doc.body) {
      wanted = pendingFocus;
    }
    replaceChildren(host, ...nodes);
    pendingFocus = null;
    const next = wanted ? host.querySelector<HTMLElement>(`.acct-form #${wanted}`) : null;
    if (next) {
      next.focus({ preventScroll: true });
      if (doc.activeElement !== next) pendingFocus = wanted;
    }
  };

  const ready = deps.services().then(async (s) => {
    account = s.account;
    state.engine = s.engine;
    user = s.account.cachedUser;
    await render();
  });

  return {
    async refresh() {
      await ready;
      const a = account;
      if (!a) return;
      // A sign-in or sign-out while the site is asked sets the user itself: the answer, about
      // the session as it was before, must not land over it.
      const mine = session;
      // A check that got no answer about the session keeps it, with the user stored here.
      let answered = true;
      const next = a.signedIn
        ? await a.me().catch((e: unknown) => {
            answered = false;
            console.error("[account] the account could not be checked:", errorMessage(e));
            return a.cachedUser;
          })
        : null;
      if (mine !== session) return;
      user = next;
      unchecked = !answered;
      const counts = user ? await countDevice() : null;
      if (mine !== session) return;
      state.counts = counts;
      await render();
    },
  };
}
