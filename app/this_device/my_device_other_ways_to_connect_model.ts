import { asList, type ChannelValue } from "../engine/channel_value";
import { MyDeviceOnStateModel } from "./my_device_on_state_model";
import type { AppEngine } from "../app_engine";

// The text form of a value the server lists as an address.
function textOf(v: ChannelValue): string {
  switch (v.kind) {
    case "null":
      return "null";
    case "list":
      return `[${v.value.map(textOf).join(", ")}]`;
    case "map":
      return `{${v.value.map(([k, x]) => `${textOf(k)}: ${textOf(x)}`).join(", ")}}`;
    case "bytes":
    case "int32s":
    case "int64s":
    case "doubles":
    case "floats":
      return `[${Array.from(v.value as ArrayLike<number | bigint>).join(", ")}]`;
    default:
      return String(v.value);
  }
}

// The addresses under which this device can be reached, in the server's order.
export class MyDeviceOtherWaysToConnectModel extends MyDeviceOnStateModel {
  private list: string[] = [];

  constructor(engine: AppEngine) {
    super(engine);
    this.handle("updateOtherWaysToConnect", (args) => {
      this.list = asList(args).map(textOf);
      this.notify();
    });
  }

  get addresses(): readonly string[] {
    return this.list;
  }

  protected clearOnOff(): void {
    this.list = [];
  }
}
