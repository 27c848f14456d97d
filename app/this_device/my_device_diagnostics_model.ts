import { asText } from "../engine/channel_value";
import { MyDeviceBridgeModel } from "./my_device_bridge_model";
import type { AppEngine } from "../app_engine";

// The server's diagnostics report, whole, as the native side formats it.
export class MyDeviceDiagnosticsModel extends MyDeviceBridgeModel {
  private report = "";

  constructor(engine: AppEngine) {
    super(engine);
    this.handle("updateDiagnostics", (args) => {
      this.report = asText(args);
      this.notify();
    });
  }

  get diagnostics(): string {
    return this.report;
  }
}
