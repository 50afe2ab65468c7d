// dwg2dxf over LibreDWG's own DXF writer: `dwg2dxf -y <file.dwg>` writes <stem>.dxf beside the drawing,
// replacing an existing one (-y). Exit status 0 when the DXF was written.

import fs from 'node:fs';
import path from 'node:path';

import { BridgeError, failAndExit, loadLibreDwg, readInput } from './lib/libredwg.mjs';

async function main() {
  const args = process.argv.slice(2);
  let overwrite = false;
  const files = [];
  for (const a of args) {
    if (a === '-y' || a === '--overwrite') overwrite = true;
    else if (a.startsWith('-')) failAndExit(null, `dwg2dxf: unknown option ${a}`, 2);
    else files.push(a);
  }
  if (files.length !== 1) failAndExit(null, 'usage: dwg2dxf [-y] <file.dwg>', 2);
  const input = files[0];
  const parsed = path.parse(input);
  const output = path.join(parsed.dir, `${parsed.name}.dxf`);
  if (!overwrite && fs.existsSync(output)) failAndExit(null, `dwg2dxf: ${output} exists (use -y)`, 1);
  try {
    const bytes = readInput(input);
    if (bytes.length < 6 || bytes.toString('latin1', 0, 4) !== 'AC10') throw new BridgeError('not a DWG file');
    const m = await loadLibreDwg();
    m.FS.writeFile('/input.dwg', bytes);
    const rc = m.dwg_write_dxf('/input.dwg', '/output.dxf');
    if (rc >= 128 || !m.FS.analyzePath('/output.dxf').exists) throw new BridgeError(`LibreDWG wrote no DXF (error ${rc})`);
    const part = `${output}.part`;
    fs.writeFileSync(part, m.FS.readFile('/output.dxf'));
    fs.renameSync(part, output);
  } catch (e) {
    failAndExit(null, `dwg2dxf: ${e?.message ?? e}`, 1);
  }
  process.exit(0);
}

await main();
