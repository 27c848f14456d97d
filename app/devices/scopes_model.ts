import { Model } from "../model/model";

export interface Scope {
  readonly id: string;
  readonly name: string;
}

// Placeholder of the organisation's scopes: empty until their channel comes.
export class ScopesModel extends Model {
  private scopeMap = new Map<string, Scope>();
  private groupsShown = false;
  private orgScope = "";
  private groupScope = { scopeId: "", groupId: "" };

  get scopes(): ReadonlyMap<string, Scope> {
    return this.scopeMap;
  }
  get showGroups(): boolean {
    return this.groupsShown;
  }
  get orgSelectedScopeId(): string {
    return this.orgScope;
  }
  get groupSelection(): { readonly scopeId: string; readonly groupId: string } {
    return this.groupScope;
  }

  setScopes(scopes: readonly Scope[]): void {
    this.scopeMap = new Map(scopes.map((s) => [s.id, s]));
    this.notify();
  }

  updateShowGroups(show: boolean): void {
    this.groupsShown = show;
    this.notify();
  }
}
