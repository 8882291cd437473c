// Region picker entry.
import "../desktop/bridge";
import { commands } from "../desktop/commands";
import { byId } from "../ui/dom";
import { mountRegionPicker } from "./region-picker";

void mountRegionPicker({
  win: window,
  canvas: byId<HTMLCanvasElement>("shot"),
  newImage: () => new Image(),
  commands,
});
