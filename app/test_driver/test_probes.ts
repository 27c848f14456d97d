import type { Messenger } from "../engine/messenger";

// Page state that the interface tests read by name through the test link
// ("state NAME" answers "probe 1" and "label VALUE"), in place of hidden
// elements in the page: a probe costs nothing until the test driver, which
// exists only behind the test-features gate, asks for it. Kept per window
// (its messenger), since a test process may run several.
export type TestProbe = () => string;

const probesOf = new WeakMap<Messenger, Map<string, TestProbe>>();

export function testProbes(messenger: Messenger): Map<string, TestProbe> {
  let probes = probesOf.get(messenger);
  if (!probes) probesOf.set(messenger, (probes = new Map()));
  return probes;
}
