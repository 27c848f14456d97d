import type { AppEngine } from "../app_engine";
import { ConnsAllowedModel } from "./conns_allowed_model";

export const IB_CONNS_CHANNEL = "com.tessaly.connect/ibConns";

// Whether this computer may accept inbound connections ("AllowInboundConnections").
export class IbConnsModel extends ConnsAllowedModel {
  constructor(engine: AppEngine) {
    super(engine, IB_CONNS_CHANNEL);
  }
}
