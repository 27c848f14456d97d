import { useCallback, useSyncExternalStore } from "react";
import type { Model } from "./model";

const noSubscription = () => () => {};

// Rebuilds the calling component whenever the model notifies (null: never).
export function useModel<M extends Model | null>(model: M): M {
  const subscribe = useCallback(
    (onChange: () => void) => (model ? model.subscribe(onChange) : noSubscription()),
    [model],
  );
  useSyncExternalStore(subscribe, () => model?.version ?? 0);
  return model;
}
