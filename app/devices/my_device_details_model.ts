import { Model } from "../model/model";

// Placeholder: this computer's details. Its channels come with the
// this-device page; until then the texts stay empty.
export class MyDeviceDetailsModel extends Model {
  protected deviceNameText = "";
  protected detailLine = "";
  protected catchphraseText = "";
  protected signatureText = "";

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
