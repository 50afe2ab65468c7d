// dwg2dxf over LibreDWG's own DXF writer: `dwg2dxf -y <file.dwg>` writes <stem>.dxf beside the drawing,
// replacing an existing one (-y). Exit status 0 when the DXF was written. The writer marks layers off
// (negative colour number) that the drawing has on, so each LAYER record's colour sign is set again from
// the layer's own on state, as the bridge's staging reads it.

import fs from 'node:fs';
import path from 'node:path';

import { BridgeError, checkSignature, failAndExit, loadLibreDwg, readDwg, readInput } from './lib/libredwg.mjs';
import { layerSwitches } from './lib/stage.mjs';

// The DXF text with the colour number (62) of every LAYER record signed by its layer's on state (handle 5).
function switchLayers(text, switches) {
  const lines = text.split(/(?<=\n)/);
  const code = (k) => lines[k].trim();
  let inLayers = false;
  let record = null;
  const settle = () => {
    if (!record || record.colour < 0 || !switches.has(record.handle)) return;
    const value = Math.abs(parseInt(lines[record.colour], 10));
    if (!Number.isInteger(value)) return;
    const end = lines[record.colour].match(/\r?\n$/)?.[0] ?? '';
    lines[record.colour] = `${String(switches.get(record.handle) ? value : -value).padStart(6)}${end}`;
  };
  for (let k = 0; k + 1 < lines.length; k += 2) {
    const c = code(k);
    const v = lines[k + 1].trim();
    if (c === '0') {
      settle();
      record = null;
      if (v === 'ENDTAB') inLayers = false;
      else if (inLayers && v === 'LAYER') record = { handle: '', colour: -1 };
    } else if (c === '2' && k >= 2 && code(k - 2) === '0' && lines[k - 1].trim() === 'TABLE') {
      inLayers = v === 'LAYER';
    } else if (record && c === '5') {
      record.handle = v.toUpperCase();
    } else if (record && c === '62') {
      record.colour = k + 1;
    }
  }
  settle();
  return lines.join('');
}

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
    const m = await loadLibreDwg();
    checkSignature(m, bytes);
    m.FS.writeFile('/input.dwg', bytes);
    const rc = m.dwg_write_dxf('/input.dwg', '/output.dxf');
    if (rc >= 128 || !m.FS.analyzePath('/output.dxf').exists) throw new BridgeError(`LibreDWG wrote no DXF (error ${rc})`);
    const { data, decoder } = readDwg(m, bytes);
    const text = Buffer.from(m.FS.readFile('/output.dxf')).toString('latin1');
    const part = `${output}.part`;
    fs.writeFileSync(part, Buffer.from(switchLayers(text, layerSwitches(m, data, decoder)), 'latin1'));
    fs.renameSync(part, output);
  } catch (e) {
    failAndExit(null, `dwg2dxf: ${e?.message ?? e}`, 1);
  }
  process.exit(0);
}

await main();
