// Loading LibreDWG (WebAssembly) and reading one DWG file into it. One drawing per instance: a damaged file
// can leave the module's heap in a state no second drawing should meet.

import fs from 'node:fs';
import { dwgCodePageToEncoding } from '@mlightcad/libredwg-web';

const wasmGlue = new URL('../node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.js', import.meta.url);

// LibreDWG's error bits from DWG_ERR_CLASSESNOTFOUND (128) up mean the drawing could not be read as a whole;
// the lower ones are warnings about single objects.
const CRITICAL_ERROR = 128;
const MAX_INPUT_BYTES = 1 << 30;

export class BridgeError extends Error {}

// The file's bytes, refusing anything but a regular file without waiting on it (a FIFO with no writer).
export function readInput(path) {
  let fd;
  try {
    fd = fs.openSync(path, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (e) {
    throw new BridgeError(`cannot open DWG input: ${e.code ?? e.message}`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new BridgeError('DWG input is not a regular file');
    if (st.size === 0) throw new BridgeError('DWG input is empty');
    if (st.size > MAX_INPUT_BYTES) throw new BridgeError('DWG input is larger than 1 GiB');
    const bytes = Buffer.alloc(st.size);
    let at = 0;
    while (at < st.size) {
      const n = fs.readSync(fd, bytes, at, st.size - at, at);
      if (n <= 0) break;
      at += n;
    }
    if (at !== st.size) throw new BridgeError('DWG input changed while it was read');
    return bytes;
  } finally {
    fs.closeSync(fd);
  }
}

// The address space an instance needs: its memory may grow to 4 GiB, and V8 reserves what it may grow into
// (without its trap handler; far more with it) beside the runtime's own. Measured: 2.4 GB is enough here.
const NEEDED_ADDRESS_SPACE_KIB = 3 * 1024 * 1024;

// This process's address-space limit (ulimit -v) in KiB, or null when there is none.
function addressSpaceLimitKiB() {
  try {
    const line = fs.readFileSync('/proc/self/limits', 'utf8').split('\n').find((l) => l.startsWith('Max address space'));
    const soft = line?.split(/\s{2,}/)[1];
    return /^[0-9]+$/.test(soft ?? '') ? Math.floor(Number(soft) / 1024) : null;
  } catch {
    return null;
  }
}

// An instance refused for want of address space says which limit it needs rather than "Out of memory".
function explainRefusal(e) {
  const limit = addressSpaceLimitKiB();
  if (limit === null || limit >= NEEDED_ADDRESS_SPACE_KIB) return e;
  if (!/Out of memory|Cannot allocate Wasm memory/i.test(e?.message ?? '')) return e;
  return new BridgeError(`the DWG reader needs an address-space limit (ulimit -v) of at least ${NEEDED_ADDRESS_SPACE_KIB} KiB to start; this one is ${limit} KiB`);
}

// A maker of fresh LibreDWG instances: the module is compiled once, and every instance has a heap of its own,
// so a drawing never meets what an earlier one left behind.
export async function libreDwgMaker() {
  const { default: createModule } = await import(wasmGlue.href);
  const compiled = await WebAssembly.compile(fs.readFileSync(new URL('libredwg-web.wasm', wasmGlue)));
  // LibreDWG prints its warnings itself; they belong on standard error, never on standard output.
  const toStderr = (text) => process.stderr.write(`${text}\n`);
  return () => createModule({
    print: toStderr,
    printErr: toStderr,
    instantiateWasm: (imports, receive) =>
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled)),
  }).catch((e) => {
    throw explainRefusal(e);
  });
}

export async function loadLibreDwg() {
  return (await libreDwgMaker())();
}

// LibreDWG's first and last known releases; the version numbers between them are releases it reads.
const FIRST_RELEASE = 1;
const AFTER_LAST_RELEASE = 42;

const releaseOf = (m, label) => m.dwg_version_hdr_type(label)?.value;

// Refuses bytes whose version signature names no release LibreDWG reads, naming the releases it does.
export function checkSignature(m, bytes) {
  const version = bytes.length >= 6 ? releaseOf(m, bytes.toString('latin1', 0, 6)) : undefined;
  if (!(version >= FIRST_RELEASE && version < AFTER_LAST_RELEASE)) {
    throw new BridgeError('not a DWG file (no version signature of the releases read, 1.1 to 2018)');
  }
  checkLayout(m, version, bytes);
}

// The places the header gives to what LibreDWG reads first, held against the file's size: a release label
// that does not fit the bytes (a later drawing relabelled, a damaged header) would send the reader past the
// end, which it answers by growing its memory to gigabytes before it fails.
function checkLayout(m, version, bytes) {
  const size = bytes.length;
  const u32 = (at) => (at + 4 <= size ? bytes.readUInt32LE(at) : Infinity);
  const refuse = (what) => {
    throw new BridgeError(`damaged DWG header: ${what} lies beyond the file's ${size} bytes`);
  };
  if (version < releaseOf(m, 'AC1.50')) {
    // The first releases: the drawing's length follows the insertion base of the header variables.
    if (u32(0x24) > size) refuse('the drawing\'s end');
  } else if (version < releaseOf(m, 'AC1012')) {
    // Until release 12: the entities' start and end, then blocks and extras, then five tables of 10 bytes.
    const start = u32(0x14);
    const end = u32(0x18);
    if (start > end || end > size) refuse('the entities section');
    for (let at = 0x2c; at < 0x2c + 5 * 10; at += 10) {
      const entrySize = at + 10 <= size ? bytes.readUInt16LE(at) : Infinity;
      const count = at + 10 <= size ? bytes.readUInt16LE(at + 2) : Infinity;
      if (count !== 0 && u32(at + 6) + count * entrySize > size) refuse('a table');
    }
  } else if (version <= releaseOf(m, 'AC1015')) {
    // Releases 13 to 2000: a count of section locators of 9 bytes (number, address, size) at 0x15.
    const count = u32(0x15);
    if (0x19 + count * 9 > size) refuse('the section list');
    for (let i = 0; i < count; ++i) {
      const at = 0x19 + i * 9;
      if (u32(at + 1) + u32(at + 5) > size) refuse(`section ${bytes[at]}`);
    }
  }
}

// Reads the bytes as a DWG; returns the Dwg_Data pointer and the text decoder of the drawing's code page.
export function readDwg(m, bytes) {
  checkSignature(m, bytes);
  m.FS.writeFile('/input.dwg', bytes);
  let result;
  try {
    result = m.dwg_read_file('/input.dwg');
  } catch (e) {
    throw new BridgeError(`LibreDWG failed while reading the DWG: ${e.message}`);
  } finally {
    m.FS.unlink('/input.dwg');
  }
  if (!result || !result.data) throw new BridgeError('LibreDWG could not read the DWG');
  if (result.error >= CRITICAL_ERROR) throw new BridgeError(`LibreDWG could not read the DWG (error ${result.error})`);
  const encoding = dwgCodePageToEncoding(m.dwg_get_codepage(result.data)) ?? 'windows-1252';
  let decoder;
  try {
    decoder = new TextDecoder(encoding);
  } catch {
    decoder = new TextDecoder('windows-1252');
  }
  return { data: result.data, decoder, warnings: result.error };
}

// Writes the error log's first line (what the importer shows) and returns the status.
export function failure(errorLog, message, status) {
  const line = String(message).replace(/[\r\n]+/g, ' ');
  if (errorLog) {
    try {
      fs.writeFileSync(errorLog, `${line}\n`);
    } catch {
      // the status still tells the caller
    }
  }
  process.stderr.write(`${line}\n`);
  return status;
}

// The same, ending the process with the status.
export function failAndExit(errorLog, message, status) {
  process.exit(failure(errorLog, message, status));
}
