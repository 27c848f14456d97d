// The benchmarks' bench(): CTest's run (QTM_BENCH_SMOKE set) only keeps them
// working, so each takes one pass without warming up; figures come from
// `npm run bench`.
import { bench as vitestBench, type BenchFunction, type BenchOptions } from "vitest";

const smoke: BenchOptions = process.env.QTM_BENCH_SMOKE
  ? { time: 0, iterations: 1, warmupTime: 0, warmupIterations: 0 }
  : {};

export function bench(name: string, fn: BenchFunction, options: BenchOptions = {}): void {
  vitestBench(name, fn, { ...options, ...smoke });
}
