import { asList, asText, ChannelValueError } from "../engine/channel_value";
import { MyDeviceBridgeModel } from "./my_device_bridge_model";
import type { AppEngine } from "../app_engine";

// This computer's identity as its server states it.
export class MyDeviceDetailsModel extends MyDeviceBridgeModel {
  protected deviceNameText = "";
  // Plain text, then one part between "<b>" and "</b>".
  protected detailLine = "";
  protected catchphraseText = "";
  protected signatureText = "";

  constructor(engine: AppEngine) {
    super(engine);
    this.handle("updateServerDetails", (args) => {
      const list = asList(args);
      if (list.length < 2) throw new ChannelValueError("Expected a name and a detail text");
      const name = asText(list[0]!);
      const detail = asText(list[1]!);
      this.deviceNameText = name;
      this.detailLine = detail;
      this.notify();
    });
    this.handle("updateCatchphrase", (args) => {
      this.catchphraseText = asText(args);
      this.notify();
    });
    this.handle("updateSignature", (args) => {
      this.signatureText = asText(args);
      this.notify();
    });
  }

  get deviceName(): string {
    return this.deviceNameText;
  }
  get detailText(): string {
    return this.detailLine;
  }
  get catchphrase(): string {
    return this.catchphraseText;
  }
  get signature(): string {
    return this.signatureText;
  }
}
