import { Model } from "../model/model";

// Placeholder: its screens and channels come later; the window's providers
// already build and offer it.
export class AbBkModel extends Model {}
