// What a press and a release of the microphone button do. A press held for 600 ms or more
// records while held (push to talk); a shorter tap starts a recording that the next press stops.

export type MicState = "idle" | "recording" | "transcribing";
export type MicPressAction = "stopAndTranscribe" | "none" | "record" | "offerInstall";
export type MicReleaseAction = "stopAndTranscribe" | "none";

export const PUSH_TO_TALK_MS = 600;

export function micPressAction(state: MicState, installed: boolean): MicPressAction {
  if (state === "recording") return "stopAndTranscribe";
  if (state === "transcribing") return "none";
  return installed ? "record" : "offerInstall";
}

export function micReleaseAction(state: MicState, heldMs: number): MicReleaseAction {
  return state === "recording" && heldMs >= PUSH_TO_TALK_MS ? "stopAndTranscribe" : "none";
}
