// Base of the change-notifying models: screens subscribe, the model calls
// notify() after each change, and version counts the changes so a hook can
// tell a new state from the one it last drew.
export type ModelListener = () => void;

export class Model {
  private listeners: ModelListener[] = [];
  private changes = 0;

  get version(): number {
    return this.changes;
  }

  // Returns the function that unsubscribes this one subscription.
  subscribe(listener: ModelListener): () => void {
    this.listeners.push(listener);
    return () => {
      const i = this.listeners.indexOf(listener);
      if (i >= 0) this.listeners.splice(i, 1);
    };
  }

  protected notify(): void {
    this.changes++;
    // A copy, so a listener may unsubscribe while the others are told.
    for (const listener of [...this.listeners]) listener();
  }

  // Subclasses also leave their channels here.
  dispose(): void {
    this.listeners = [];
  }
}
