import { Model } from "../model/model";

// Placeholder: the favourite label currently selected ("" for none).
export class FavoritesModel extends Model {
  private labelId = "";

  get selectedLabelId(): string {
    return this.labelId;
  }
}
