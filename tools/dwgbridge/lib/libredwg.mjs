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
  });
}

export async function loadLibreDwg() {
  return (await libreDwgMaker())();
}

// LibreDWG's first and last known releases; the version numbers between them are releases it reads.
const FIRST_RELEASE = 1;
const AFTER_LAST_RELEASE = 42;

// Refuses bytes whose version signature names no release LibreDWG reads, naming the releases it does.
export function checkSignature(m, bytes) {
  const version = bytes.length >= 6 ? m.dwg_version_hdr_type(bytes.toString('latin1', 0, 6))?.value : undefined;
  if (!(version >= FIRST_RELEASE && version < AFTER_LAST_RELEASE)) {
    throw new BridgeError('not a DWG file (no version signature of the releases read, 1.1 to 2018)');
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
