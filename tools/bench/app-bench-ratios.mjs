#!/usr/bin/env node
// The app's Vitest benchmarks as the goals table reads them: for every two
// benchmarks of one group, "ratio GROUP > A / GROUP > B = r", r being B's
// median time over A's (A's throughput against B's). The group is its
// describe title, without the file. Usage: app-bench-ratios REPORT.json
// (the report of `vitest bench --outputJson`).
import { readFileSync } from "node:fs";

const report = JSON.parse(readFileSync(process.argv[2], "utf8"));
for (const file of report.files ?? [])
  for (const group of file.groups ?? []) {
    const title = group.fullName.replace(/^[^>]*> /, "");
    const done = (group.benchmarks ?? []).filter((b) => b.median > 0);
    for (const a of done)
      for (const b of done)
        if (a !== b)
          console.log(
            `ratio ${title} > ${a.name} / ${title} > ${b.name} = ${(b.median / a.median).toFixed(3)}`,
          );
  }
