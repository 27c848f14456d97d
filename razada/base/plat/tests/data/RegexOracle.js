// Answers the regular-expression cases of RegexOracleTest with the JavaScript
// engine. Input lines: flags, pattern, text, template (the last three as hex
// of UTF-8). Output lines: "err", or "ok", the match ("none" or start,end and
// one "start,end" or "-" per group, all byte offsets), the first and the
// global replacement and the split parts ("~" for an undefined part) as hex,
// and "1" or "0" for whether the whole text matches.
// A field is "?" where the engine cut a character in two (it may try an
// empty match between the halves of a surrogate pair): there it is no guide.
'use strict';
const fs = require('fs');

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const unhex = (h) => Buffer.from(h, 'hex').toString('utf8');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length);
const out = [];
for (const line of lines) {
  const [flags, p, t, r] = line.split('\t');
  const pattern = unhex(p);
  const text = unhex(t);
  const tmpl = unhex(r || '');
  let re;
  let reAll;
  let reFull;
  try {
    re = new RegExp(pattern, flags + 'du');
    reAll = new RegExp(pattern, flags + 'gu');
    reFull = new RegExp('(?:' + pattern + ')(?![^])', flags + 'yu');
  } catch (e) {
    out.push('err');
    continue;
  }
  // Byte offset of every UTF-16 index.
  const offsets = [0];
  for (let i = 0; i < text.length; i++) {
    const cp = text.codePointAt(i);
    const bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    offsets.push(offsets[i] + bytes);
    if (cp >= 0x10000) {
      offsets.push(offsets[i + 1]);
      i++;
    }
  }
  const m = re.exec(text);
  let match = 'none';
  if (m) {
    const parts = [offsets[m.indices[0][0]] + ',' + offsets[m.indices[0][1]]];
    for (let g = 1; g < m.indices.length; g++) {
      const ix = m.indices[g];
      parts.push(ix ? offsets[ix[0]] + ',' + offsets[ix[1]] : '-');
    }
    match = parts.join(' ');
  }
  const inPair = (i) => i > 0 && i < text.length && /[\uDC00-\uDFFF]/.test(text[i]);
  if (m && m.indices.some((ix) => ix && (inPair(ix[0]) || inPair(ix[1])))) match = '?';
  let cut = false;
  for (const mm of text.matchAll(reAll)) cut = cut || inPair(mm.index) || inPair(mm.index + mm[0].length);
  const whole = (s) => !cut && (s === undefined || s.isWellFormed());
  const first = text.replace(re, tmpl);
  const all = text.replace(reAll, tmpl);
  const parts = text.split(re);
  const split = parts.every(whole) ? parts.map((s) => (s === undefined ? '~' : hex(s))).join(',') : '?';
  const full = reFull.test(text) ? '1' : '0';
  out.push(['ok', match, whole(first) ? hex(first) : '?', whole(all) ? hex(all) : '?', split, full].join('\t'));
}
fs.writeFileSync(process.argv[3], out.join('\n') + '\n');
