import { createContext, useContext, useMemo, type ReactNode } from "react";
import { Model } from "./model";
import { useModel } from "./use_model";

// A model type as providers know it: its class.
export type ModelType<T> = abstract new (...args: any[]) => T;

export interface ProvidedModel {
  readonly type: ModelType<unknown>;
  readonly instance: unknown;
  // Listening providers rebuild their dependents on each notification.
  readonly listening: boolean;
}

export const listening = <T,>(type: ModelType<T>, instance: T): ProvidedModel => ({
  type,
  instance,
  listening: true,
});
export const plain = <T,>(type: ModelType<T>, instance: T): ProvidedModel => ({
  type,
  instance,
  listening: false,
});

const ModelsContext = createContext<ReadonlyMap<ModelType<unknown>, ProvidedModel>>(new Map());

// Offers existing instances to the tree below; it neither creates nor
// disposes them. Inner providers add to (and may shadow) outer ones.
export function ModelProviders({
  models,
  children,
}: {
  models: readonly ProvidedModel[];
  children?: ReactNode;
}) {
  const outer = useContext(ModelsContext);
  const all = useMemo(() => {
    const map = new Map(outer);
    for (const m of models) map.set(m.type, m);
    return map;
    // The entries name instances made once per window: only what they are counts.
  }, [outer, ...models.flatMap((m) => [m.type, m.instance, m.listening])]);
  return <ModelsContext.Provider value={all}>{children}</ModelsContext.Provider>;
}

// Looks a provided model up by its type; a model from a listening provider
// rebuilds the caller when it notifies.
export function useProvided<T>(type: ModelType<T>): T {
  const entry = useContext(ModelsContext).get(type);
  if (!entry) throw new Error(`No provider of ${type.name}`);
  useModel(entry.listening && entry.instance instanceof Model ? entry.instance : null);
  return entry.instance as T;
}

// Models of a window in creation order, each with the type screens look it up by.
export class ModelSet {
  readonly models: { readonly type: ModelType<Model>; readonly instance: Model }[] = [];

  make<M extends Model>(type: ModelType<M>, create: () => M): M {
    const instance = create();
    this.models.push({ type, instance });
    return instance;
  }

  get<M extends Model>(type: ModelType<M>): M {
    const found = this.models.find((m) => m.type === type);
    if (!found) throw new Error(`No ${type.name} in this window`);
    return found.instance as M;
  }

  listening(): ProvidedModel[] {
    return this.models.map((m) => listening(m.type, m.instance));
  }
}
