// Orvaline's DWG bridge: reads one DWG through LibreDWG and writes the importer's staging file, a coverage
// file (S.coverage: "<entities found> <entities staged>", then one "<handle> <TYPE> <reason>" line per
// entity left out) and, on failure, an error log whose first line says why.
//
//   --input DWG --output S --request ID --heartbeat H --error-log E [--workers N] [--bounded-memory]
//   [--batch-entities N]
//   --convert-dxf --input DXF --output DWG --error-log E   (refused: nothing here writes DWG)
//   --serve
//
// Exit status: 0 staged, 1 the drawing could not be staged, 2 a command line this bridge does not serve.
//
// With --serve it stays running for many drawings, so the module is compiled once: it prints "ready" once,
// then reads one request per line on standard input (a JSON array of the arguments above), does exactly what
// a run with those arguments does, writes the same files and prints that run's exit status on a line of its
// own. It ends at the end of its input, or after five minutes without a request.

import crypto from 'node:crypto';
import fs from 'node:fs';
import readline from 'node:readline';

import { BridgeError, failure, libreDwgMaker, readDwg, readInput } from './lib/libredwg.mjs';
import { Stager } from './lib/stage.mjs';
import { encodeStaging } from './lib/staging-writer.mjs';

const VALUE_OPTIONS = new Set(['--input', '--output', '--request', '--heartbeat', '--error-log', '--workers', '--batch-entities']);
const FLAG_OPTIONS = new Set(['--bounded-memory', '--convert-dxf']);

function parseArguments(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (FLAG_OPTIONS.has(a)) {
      opts[a] = true;
    } else if (VALUE_OPTIONS.has(a) && i + 1 < argv.length) {
      opts[a] = argv[++i];
    } else {
      return { error: `unknown or incomplete argument: ${a}`, opts };
    }
  }
  return { opts };
}

// The request id as given: decimal, without sign, at most 64 bits.
function requestIdOf(text) {
  if (!/^[0-9]{1,20}$/.test(text ?? '')) return null;
  const v = BigInt(text);
  return v <= 0xffffffffffffffffn ? v : null;
}

// A stable id of the drawing's content, so the same file staged twice names its records the same way.
function sourceIdOf(bytes) {
  return crypto.createHash('sha256').update(bytes).digest().readBigUInt64LE(0);
}

// Written next to the target and renamed over it, so a reader never sees half a file.
function writeWhole(path, bytes) {
  const part = `${path}.part`;
  fs.writeFileSync(part, bytes);
  fs.renameSync(part, path);
}

// One run of the bridge's command line; returns its exit status.
async function stageOne(makeLibreDwg, argv) {
  const { opts, error } = parseArguments(argv);
  const errorLog = opts['--error-log'];
  if (error) return failure(errorLog, error, 2);
  if (opts['--convert-dxf']) return failure(errorLog, 'DWG export is not available in this build.', 2);
  const input = opts['--input'];
  const output = opts['--output'];
  const requestId = requestIdOf(opts['--request']);
  if (!input || !output || requestId === null) return failure(errorLog, 'usage: --input DWG --output STAGING --request ID', 2);

  try {
    const bytes = readInput(input);
    const m = await makeLibreDwg();
    const { data, decoder } = readDwg(m, bytes);
    const stager = new Stager(m, data, decoder);
    const doc = stager.run();
    doc.requestId = requestId;
    doc.sourceId = sourceIdOf(bytes);
    writeWhole(output, encodeStaging(doc));
    const lines = [`${stager.total} ${doc.entities.length}`, ...stager.left];
    fs.writeFileSync(`${output}.coverage`, `${lines.join('\n')}\n`);
  } catch (e) {
    const message = e instanceof BridgeError ? e.message : `DWG bridge failed: ${e?.message ?? e}`;
    return failure(errorLog, message, 1);
  }
  return 0;
}

// A bridge left waiting this long gives its memory back; the importer starts another when it needs one.
const IDLE_MS = 5 * 60 * 1000;

async function serve() {
  const makeLibreDwg = await libreDwgMaker();
  process.stdout.on('error', () => process.exit(0));
  process.stdout.write('ready\n');
  let idle = setTimeout(() => process.exit(0), IDLE_MS);
  for await (const line of readline.createInterface({ input: process.stdin, crlfDelay: Infinity })) {
    clearTimeout(idle);
    let status = 2;
    try {
      const argv = JSON.parse(line);
      if (Array.isArray(argv) && argv.every((a) => typeof a === 'string')) status = await stageOne(makeLibreDwg, argv);
    } catch {
      status = 2;
    }
    // The drawing's instance is garbage now; its heap is given back before the next one.
    globalThis.gc?.();
    process.stdout.write(`${status}\n`);
    idle = setTimeout(() => process.exit(0), IDLE_MS);
  }
  process.exit(0);
}

async function main() {
  const argv = process.argv.slice(2);
  if (argv.length === 1 && argv[0] === '--serve') return serve();
  // The module is compiled only once the command line asks for a drawing.
  return process.exit(await stageOne(async () => (await libreDwgMaker())(), argv));
}

await main();
