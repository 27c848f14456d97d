import { useCallback, useSyncExternalStore } from "react";
import type { Model } from "./model";

// Rebuilds the calling component whenever the model notifies.
export function useModel<M extends Model>(model: M): M {
  const subscribe = useCallback((onChange: () => void) => model.subscribe(onChange), [model]);
  useSyncExternalStore(subscribe, () => model.version);
  return model;
}
