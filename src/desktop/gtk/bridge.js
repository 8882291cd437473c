// Injected at document start into every page of the application: the one bridge object that
// web/desktop/ wraps. Replies and events arrive as JSON text and are parsed here.
(() => {
  "use strict";
  if (window.__pelundra) return;
  const channel = window.webkit?.messageHandlers?.pelundra;
  const listeners = new Map();
  let nextListener = 1;

  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject("the desktop bridge is not available");
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      return Promise.reject(`arguments of ${cmd} are not JSON: ${e?.message ?? e}`);
    }
    return channel.postMessage(message).then(
      (text) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, "err")) throw String(answer.err);
        return answer.ok;
      },
      (e) => {
        throw String(e?.message ?? e);
      },
    );
  };

  const listen = (event, handler) => {
    const id = nextListener++;
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Map()));
    set.set(id, handler);
    return id;
  };

  const unlisten = (event, id) => {
    const set = listeners.get(event);
    if (set) set.delete(id);
  };

  const dispatch = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...set.values()]) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  // The window's drag region: a press of the primary button on an element marked
  // data-drag-region moves the window, as a title bar would; the controls inside it stay
  // controls.
  const dragChannel = window.webkit?.messageHandlers?.pelundraDrag;
  if (dragChannel) {
    const CONTROLS = "button, select, input, textarea, a, label, [contenteditable]";
    document.addEventListener("mousedown", (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      const region = e.target.closest("[data-drag-region]");
      if (!region) return;
      const control = e.target.closest(CONTROLS);
      if (control && region.contains(control)) return;
      e.preventDefault();
      dragChannel.postMessage("");
    });
  }

  Object.defineProperty(window, "__pelundra", {
    value: Object.freeze({ invoke, listen, unlisten, dispatch }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
