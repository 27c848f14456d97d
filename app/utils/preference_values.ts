import type { PreferencesStore } from "../app_engine";

// Enumerations are stored, and compared with texts, by member name; a name
// read back matches its member whatever its case.
export function memberNamed<T extends string>(members: readonly T[], name: string): T | null {
  const lower = name.toLowerCase();
  for (const m of members) if (m.toLowerCase() === lower) return m;
  return null;
}

// A stored list of member names, or null when it is not stored or one of
// its names matches no member: such a list is not used at all.
export async function readMemberList<T extends string>(
  prefs: PreferencesStore,
  key: string,
  members: readonly T[],
): Promise<T[] | null> {
  const names = await prefs.getStringList(key);
  if (names === null) return null;
  const out: T[] = [];
  for (const name of names) {
    const m = memberNamed(members, name);
    if (m === null) return null;
    out.push(m);
  }
  return out;
}

// A preference write that nobody waits for; a failure is only logged.
export function saveInBackground(
  write: Promise<void>,
  log: (...args: unknown[]) => void,
  what: string,
): void {
  write.catch((e: unknown) => log(what, e));
}
