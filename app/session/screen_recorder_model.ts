import { NULL, Value, asBool, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { pickDirectory } from "../utils/file_utils";

export const RECORD_ACTION_CHANNEL = "com.tessaly.viewer/recordAction";
export const RECORD_STATE_CHANNEL = "com.tessaly.viewer/recordState";

export type ShowType = "none" | "info" | "start";

// The texts the model puts in its boxes, in the language in force.
export interface ScreenRecorderTexts {
  hasStarted: string;
  start: string;
  startButton: string;
  chooseFolder: string;
}

const INFO_SECONDS = 5;
const ERROR_SECONDS = 10;
// How long a box without its own timeout stays: ten hours.
export const NO_TIMEOUT_SECONDS = 36000;

// Session recording as the window sees it: the native recorder's state and
// notices, the start prompt, the folder choice and the result box.
export class ScreenRecorderModel extends Model {
  showType: ShowType = "none";
  timeoutSeconds: number | undefined = INFO_SECONDS;
  isEnabled = false;
  previousState: string | undefined;
  state: string | undefined;
  infoText: string | undefined;
  startButtonText: string | undefined;
  videoFolder: string | undefined;
  showResult = false;

  private readonly action: MethodChannel | null = null;
  private readonly stateChannel: MethodChannel | null = null;

  constructor(
    private readonly messenger?: Messenger,
    private readonly texts: () => ScreenRecorderTexts = () => ({
      hasStarted: "Screen recording has started",
      start: "Start screen recording",
      startButton: "Start recording",
      chooseFolder: "Choose a folder for recordings",
    }),
    private readonly log: (...args: unknown[]) => void = console.error,
    // The folder dialog; the system's by default.
    private readonly chooseDirectory: (
      title: string,
      initialDirectory?: string,
    ) => Promise<string | null> = (title, initialDirectory) =>
      messenger ? pickDirectory(messenger, title, initialDirectory) : Promise.resolve(null),
  ) {
    super();
    if (!messenger) return;
    this.action = new MethodChannel(messenger, RECORD_ACTION_CHANNEL);
    const ch = new MethodChannel(messenger, RECORD_STATE_CHANNEL);
    this.stateChannel = ch;
    ch.setHandler("enabled", (args) => {
      this.isEnabled = asBool(args);
      this.notify();
      return NULL;
    });
    ch.setHandler("state", (args) => {
      this.setState(asText(args));
      return NULL;
    });
    ch.setHandler("showInfo", (args) => {
      this.showNotice(asText(args), INFO_SECONDS);
      return NULL;
    });
    ch.setHandler("showError", (args) => {
      this.showNotice(asText(args), ERROR_SECONDS);
      return NULL;
    });
    ch.setHandler("videoFolder", (args) => {
      this.videoFolder = asText(args);
      this.notify();
      return NULL;
    });
    ch.setHandler("chooseFolder", async () => {
      await this.pickFolder();
      await this.request("folderSetCallback");
      return NULL;
    });
  }

  get isRecording(): boolean {
    return this.state === "RECORDING";
  }

  private setState(state: string): void {
    this.previousState = this.state;
    this.state = state;
    this.showType = "none";
    if (this.previousState === "STOPPED" && state === "RECORDING") {
      this.showType = "info";
      this.timeoutSeconds = INFO_SECONDS;
      this.infoText = this.texts().hasStarted;
    } else if (this.previousState === "RECORDING" && state === "STOPPED") {
      this.showResult = true;
    }
    this.notify();
  }

  private showNotice(text: string, seconds: number): void {
    this.showType = "info";
    this.timeoutSeconds = seconds;
    this.infoText = text;
    this.notify();
  }

  // The record button: stops a recording at once; otherwise the prompt,
  // from which the recording starts.
  toggleRecordingButton(): void {
    this.showType = "none";
    if (this.state !== undefined && this.state !== "STOPPED") {
      void this.request("toggleRecording");
      this.notify();
      return;
    }
    const t = this.texts();
    this.showType = "start";
    this.timeoutSeconds = undefined;
    this.infoText = t.start;
    this.startButtonText = t.startButton;
    this.notify();
  }

  // The prompt's start button and the shortcut: no prompt.
  startRecording(): Promise<void> {
    if (this.showType !== "none") {
      this.showType = "none";
      this.notify();
    }
    return this.request("toggleRecording");
  }

  hideInfo(): void {
    if (this.showType === "none") return;
    this.showType = "none";
    this.notify();
  }

  closeResult(): void {
    this.showResult = false;
    this.notify();
  }

  openRecordingLocation(): Promise<void> {
    this.closeResult();
    return this.request("openRecordingLocation");
  }

  // The folder dialog; a chosen folder goes to the native side, which checks
  // it, and becomes the folder shown once it is taken.
  async pickFolder(): Promise<void> {
    let path: string | null;
    try {
      path = await this.chooseDirectory(this.texts().chooseFolder, this.videoFolder);
    } catch (e) {
      this.log("chooseFolder:", e);
      return;
    }
    if (!path) return;
    try {
      await this.action?.invoke("setFolder", Value.string(path));
    } catch (e) {
      this.log("setFolder:", e);
      return;
    }
    this.videoFolder = path;
    this.notify();
  }

  // The answer is not used; a failure is only logged.
  private async request(method: string): Promise<void> {
    try {
      await this.action?.invoke(method, NULL);
    } catch (e) {
      this.log(`${method}:`, e);
    }
  }

  override dispose(): void {
    this.stateChannel?.dispose();
    this.action?.dispose();
    super.dispose();
  }
}
