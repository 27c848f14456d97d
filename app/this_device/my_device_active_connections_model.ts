import {
  asBool,
  asList,
  asText,
  ChannelValueError,
  mapGet,
  Value,
  type ChannelValue,
} from "../engine/channel_value";
import { MyDeviceOnStateModel } from "./my_device_on_state_model";
import type { AppEngine } from "../app_engine";

const FIELDS = ["userType", "peerDisplayAddr", "permissions", "peerAddr", "localAddr"] as const;

// One connection the server serves; peerAddr and localAddr name it to the server.
export class ConnectionInfo {
  constructor(
    readonly userType: string,
    readonly peerDisplayAddr: string,
    readonly permissions: string,
    readonly peerAddr: string,
    readonly localAddr: string,
  ) {}

  static fromMap(map: ChannelValue): ConnectionInfo {
    const [userType, peerDisplayAddr, permissions, peerAddr, localAddr] = FIELDS.map((key) => {
      const value = mapGet(map, Value.string(key));
      if (value === undefined) throw new ChannelValueError(`Connection without "${key}"`);
      return asText(value);
    });
    return new ConnectionInfo(userType!, peerDisplayAddr!, permissions!, peerAddr!, localAddr!);
  }

  equals(other: ConnectionInfo): boolean {
    return FIELDS.every((key) => this[key] === other[key]);
  }
}

// The connections the server currently serves, in the order they came;
// an equal connection may be there twice.
export class MyDeviceActiveConnectionsModel extends MyDeviceOnStateModel {
  private list: ConnectionInfo[] = [];

  constructor(engine: AppEngine) {
    super(engine);
    this.handle("updateConnectionInfo", (args) => {
      const item = asList(args);
      if (item.length < 2) throw new ChannelValueError("Expected a flag and a connection");
      const added = asBool(item[0]!);
      const info = ConnectionInfo.fromMap(item[1]!);
      if (added) this.list = [...this.list, info];
      else {
        const i = this.list.findIndex((c) => c.equals(info));
        if (i >= 0) this.list = this.list.filter((_, j) => j !== i);
      }
      this.notify();
    });
  }

  get connections(): readonly ConnectionInfo[] {
    return this.list;
  }
  get hasActiveConns(): boolean {
    return this.list.length > 0;
  }

  // The server's removal comes back as its own update.
  disconnect(info: ConnectionInfo): void {
    this.channels
      .invokeMethod(
        "disconnect",
        Value.list([Value.string(info.peerAddr), Value.string(info.localAddr)]),
      )
      .catch((e: unknown) => this.engine.log("disconnect failed:", e));
  }

  protected clearOnOff(): void {
    this.list = [];
  }
}
