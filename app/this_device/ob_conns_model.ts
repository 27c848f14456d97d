import type { AppEngine } from "../app_engine";
import { ConnsAllowedModel } from "./conns_allowed_model";

export const OB_CONNS_CHANNEL = "com.tessaly.connect/obConns";

// Whether this computer may make outbound connections ("AllowOutboundConnections").
export class ObConnsModel extends ConnsAllowedModel {
  constructor(engine: AppEngine) {
    super(engine, OB_CONNS_CHANNEL);
  }
}
