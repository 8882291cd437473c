// One typed wrapper per native command and the payloads of the native events. Views call these,
// never `invoke` with a name. Every wrapper rejects with the command's error string.
import { invoke, listen, type DesktopEvent, type UnlistenFn } from "./bridge";

/** What `engine_status`, `engine_install` and `engine_ensure_judge` answer. */
export interface EngineStatus {
  platformSupported: boolean;
  cli: string | null;
  model: string | null;
  judge: string | null;
  daemonLive: boolean;
  gpuLayers: number | null;
  lastGpuLayers: number | null;
  gpuLayersRequested: number;
  modelBytes: number;
  judgeBytes: number;
  /** What installing the engine program fetches (its archive); the page has a fallback. */
  engineBytes?: number;
}

export interface DiskUsageFile {
  name: string;
  bytes: number;
}

/** What `engine_disk_usage` answers: the engine folder's files and their total. */
export interface DiskUsage {
  bytes: number;
  files: DiskUsageFile[];
}

/** Payload of `engine-install-progress`. */
export interface InstallProgress {
  stage: "engine" | "model" | "judge" | "done";
  received: number;
  total: number;
  message?: string;
}

/** Payload of `engine-daemon-state`. */
export interface DaemonStateEvent {
  state: "starting" | "ready" | "failed";
}

/**
 * Payload of `hotkey-translate`: a text for the Translate tab and the languages it is to be
 * translated with (the quick panel's), or null where the tab keeps its own.
 */
export interface HotkeyTranslate {
  text: string;
  source: string | null;
  target: string | null;
}

/** The picked rectangle as fractions of the picker canvas. */
export interface RegionSelection {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface NetRequest {
  url: string;
  method: string;
  headers?: Record<string, string>;
  body?: string | null;
}

export interface NetResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** One output file of a batch: text, or bytes 0 to 255. */
export interface BatchWriteRequest {
  folder: string;
  name: string;
  text?: string;
  bytes?: number[];
  /** A correction of a file this application wrote: it replaces that file. */
  replace?: boolean;
}

/** A file from another application dropped on a window: read once from `url`. */
export interface DroppedFile {
  url: string;
  name: string;
  size: number;
  /** By the name's extension; empty when it says nothing. */
  type: string;
  /** For a file of a folder: its place from the folder's name on ("Reports/2024/a.docx"). */
  path?: string;
}

/** The files of a folder, handed over as dropped files are. */
export interface FolderFiles {
  /** Every file below the folder, subfolders included, in name order at every level. */
  files: DroppedFile[];
  /** Files past the number handed over at most, left out. */
  left: number;
}

/** Payload of `files-dropped`, sent to the window the files were dropped on. */
export interface FileDrop {
  /** The drop point in the page's coordinates. */
  x: number;
  y: number;
  /** Present when the drop held a folder: files past the number handed over, left out. */
  left?: number;
  /** The regular files of the drop, in their order; a folder's files in its place. */
  files: DroppedFile[];
}

/** Payload of `download-ended`. */
export interface DownloadEnded {
  saved: boolean;
  /** Why the file could not be saved, in the system's words; absent when the dialog was cancelled. */
  error?: string;
}

/** The native commands, by subsystem. */
export const commands = {
  // engine
  engineStatus: () => invoke<EngineStatus>("engine_status"),
  engineInstall: () => invoke<EngineStatus>("engine_install"),
  engineCancelInstall: () => invoke<null>("engine_cancel_install"),
  engineUninstall: () => invoke<number>("engine_uninstall"),
  engineTranslate: (args: { text: string; target: string; source?: string; timeoutMs?: number }) =>
    invoke<string>("engine_translate", { ...args }),
  engineEmbed: (args: { texts: string[]; timeoutMs?: number }) =>
    invoke<number[][]>("engine_embed", { ...args }),
  engineEnsureJudge: () => invoke<EngineStatus>("engine_ensure_judge"),
  engineDiskUsage: () => invoke<DiskUsage>("engine_disk_usage"),

  // pictures and screen text
  /** `runId`, when given, lets `ocrFileCancel` stop this recognition. */
  ocrFile: (imageBase64: string, runId?: string) =>
    invoke<string>("ocr_file", runId === undefined ? { imageBase64 } : { imageBase64, runId }),
  ocrFileCancel: (runId: string) => invoke<null>("ocr_file_cancel", { runId }),
  ocrRegion: (region: RegionSelection) => invoke<null>("ocr_region", { ...region }),
  ocrCapture: () => invoke<null>("ocr_capture"),
  ocrGetScreen: () => invoke<string>("ocr_get_screen"),
  ocrCancel: () => invoke<null>("ocr_cancel"),

  // batch output and job files
  batchWrite: (req: BatchWriteRequest) => invoke<string>("batch_write", { ...req }),
  batchReveal: (folder: string) => invoke<null>("batch_reveal", { folder }),
  batchOpenFolder: (folder: string) => invoke<string>("batch_open_folder", { folder }),
  /** The system's folder chooser; the chosen folder's files, or null when none was chosen. */
  batchChooseFolder: () => invoke<FolderFiles | null>("batch_choose_folder"),
  jobLoad: (key: string) => invoke<string | null>("job_load", { key }),
  jobSave: (key: string, json: string) => invoke<null>("job_save", { key, json }),
  jobClear: (key: string) => invoke<null>("job_clear", { key }),

  // the maker's site
  netRequest: (req: NetRequest) => invoke<NetResponse>("net_request", { req }),

  // the account's session token, one fixed item of the system's credential store
  accountTokenGet: () => invoke<string | null>("account_token_get"),
  accountTokenSet: (token: string) => invoke<null>("account_token_set", { token }),
  accountTokenClear: () => invoke<null>("account_token_clear"),

  // shell
  openExternal: (url: string) => invoke<null>("open_external", { url }),
  readClipboardText: () => invoke<string>("read_clipboard_text"),
  /** Opens a text in the main window, to be translated with these languages. */
  quickExpand: (text: string, source: string, target: string) =>
    invoke<null>("quick_expand", { text, source, target }),
  quickHide: () => invoke<null>("quick_hide"),
  /**
   * The quick panel's page listens for `quick-text`: answers the clipboard text that waited for
   * the page since the panel was built, or null.
   */
  quickReady: () => invoke<string | null>("quick_ready"),
  /** Whether the main page holds a translation not saved yet; a close then asks first. */
  mainUnsaved: (unsaved: boolean) => invoke<null>("main_unsaved", { unsaved }),
  /** Closes the main window as its close button does, without asking again. */
  closeMainWindow: () => invoke<null>("close_main_window"),
} as const;

export type Commands = typeof commands;

/** The native events and their payloads. */
export interface DesktopEvents {
  "engine-daemon-state": DaemonStateEvent;
  "engine-install-progress": InstallProgress;
  "ocr-translate": string;
  "ocr-error": string;
  "quick-text": string;
  "hotkey-translate": HotkeyTranslate;
  "files-dropped": FileDrop;
  /** The main window was asked to close while its page holds an unsaved translation. */
  "close-requested": null;
  /** A download is over: whether its file now stands where the person saved it. */
  "download-ended": DownloadEnded;
}

/** Listens to a native event by its name; the payload is typed by the event. */
export function onEvent<K extends keyof DesktopEvents>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
): Promise<UnlistenFn> {
  return listen<DesktopEvents[K]>(event, (e: DesktopEvent<DesktopEvents[K]>) => handler(e.payload));
}
