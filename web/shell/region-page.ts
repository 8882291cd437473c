// Region picker entry.
import "../desktop/bridge";
import { commands } from "../desktop/commands";
import { byId } from "../ui/dom";
import { RELOADED_TEXT, wasReloaded } from "../ui/reloaded";
import { hintPlacement, mountRegionPicker } from "./region-picker";

// The hint goes on the monitor under the pointer, not across the seam of two.
const place = hintPlacement(location.hash);
if (place) {
  const hint = byId("hint");
  hint.style.left = `${place.left}px`;
  hint.style.top = `${place.bottom}px`;
  hint.style.bottom = "auto";
  hint.style.transform = "translate(-50%, -100%)";
}

// Loaded again after its web process ended: the capture is still held, and the hint says why
// the picker came back.
if (wasReloaded(location.search)) {
  const hint = byId("hint");
  hint.textContent = `${RELOADED_TEXT} ${hint.textContent ?? ""}`;
}

void mountRegionPicker({
  win: window,
  canvas: byId<HTMLCanvasElement>("shot"),
  newImage: () => new Image(),
  commands,
});
