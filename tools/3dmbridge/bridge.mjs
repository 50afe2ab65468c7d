// Orvaline's 3DM bridge: reads 3DM models into the "OV3DM001" exchange file and writes drawings from it as
// 3DM models, through rhino3dm (openNURBS compiled to WebAssembly). FORMAT.md describes the exchange file.
//
//   node bridge.mjs read <model.3dm> <exchange.bin> --samples N
//   node bridge.mjs write <exchange.bin> <model.3dm> --version V
//   node bridge.mjs probe
//
// Exit status: 0 done; 1 wrong arguments, a damaged exchange file or any other fault; 2 openNURBS could not
// read the model; 3 openNURBS could not write the model; 127 rhino3dm is not installed. A failure prints one
// line on standard error.

import fs from 'node:fs';
import { createRequire } from 'node:module';

const EXIT_FAULT = 1;
const EXIT_UNREADABLE = 2;
const EXIT_UNWRITABLE = 3;
const EXIT_MISSING = 127;

class BridgeError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const MAGIC = Buffer.from('OV3DM001', 'latin1');
const KIND_MODEL = 1;
const KIND_DRAWING = 2;
const TRAILER = Buffer.from('OV3DMEND', 'latin1');

// Object kinds of the model file.
const OBJ = { none: 0, curve: 1, point: 2, pointCloud: 3, hatch: 4, mesh: 5, brep: 6, surface: 7, reference: 8,
  brepForm: 9, other: 10 };
// Which cached mesh a B-rep face carried.
const FACE_MESH = { none: 0, render: 1, analysis: 2, preview: 3 };

const HEX = new Int8Array(128).fill(-1);
for (let i = 0; i < 10; ++i) HEX[48 + i] = i;
for (let i = 0; i < 6; ++i) HEX[65 + i] = HEX[97 + i] = 10 + i;

// Buffered little-endian output to a file descriptor.
// Orvaline reads no exchange file above 4 GiB; the bridge stops before it writes one.
const MAX_MODEL_FILE = 4 * 1024 * 1024 * 1024;

class Output {
  constructor(fd) {
    this.fd = fd;
    this.buf = Buffer.allocUnsafe(1 << 20);
    this.pos = 0;
    this.written = 0;
  }
  room(n) {
    if (this.pos + n <= this.buf.length) return;
    this.flush();
    if (n > this.buf.length) this.buf = Buffer.allocUnsafe(n);
  }
  flush() {
    this.written += this.pos;
    if (this.written > MAX_MODEL_FILE) throw new BridgeError(EXIT_FAULT, 'the exchange file would exceed 4 GiB');
    let done = 0;
    while (done < this.pos) done += fs.writeSync(this.fd, this.buf, done, this.pos - done);
    this.pos = 0;
  }
  bytes(b) { this.room(b.length); b.copy(this.buf, this.pos); this.pos += b.length; }
  u8(v) { this.room(1); this.buf.writeUInt8(v, this.pos); this.pos += 1; }
  u32(v) { this.room(4); this.buf.writeUInt32LE(v, this.pos); this.pos += 4; }
  i32(v) { this.room(4); this.buf.writeInt32LE(v, this.pos); this.pos += 4; }
  f64(v) { this.room(8); this.buf.writeDoubleLE(v, this.pos); this.pos += 8; }
  point(p) { this.room(24); this.f64(p[0]); this.f64(p[1]); this.f64(p[2]); }
  str(s) {
    const b = Buffer.from(s ?? '', 'utf8');
    this.u32(b.length);
    this.bytes(b);
  }
  // The 32 hexadecimal digits of the text form, in text order; 16 zero bytes for anything else.
  uuid(text) {
    this.room(16);
    const s = typeof text === 'string' && text.length === 36 ? text : '';
    let at = this.pos;
    for (let i = 0; i < s.length && at < this.pos + 16; ++i) {
      if (i === 8 || i === 13 || i === 18 || i === 23) continue;
      const hi = HEX[s.charCodeAt(i)];
      const lo = HEX[s.charCodeAt(++i)];
      if (hi === undefined || lo === undefined || hi < 0 || lo < 0) break;
      this.buf[at++] = (hi << 4) | lo;
    }
    if (at !== this.pos + 16) this.buf.fill(0, this.pos, this.pos + 16);
    this.pos += 16;
  }
}

// Bounded little-endian reader over a whole exchange file.
class Input {
  constructor(buf) {
    this.buf = buf;
    this.pos = 0;
  }
  need(n) {
    if (n < 0 || this.pos + n > this.buf.length) throw new BridgeError(EXIT_FAULT, 'damaged exchange file');
  }
  u8() { this.need(1); return this.buf.readUInt8(this.pos++); }
  u32() { this.need(4); const v = this.buf.readUInt32LE(this.pos); this.pos += 4; return v; }
  i32() { this.need(4); const v = this.buf.readInt32LE(this.pos); this.pos += 4; return v; }
  f64() { this.need(8); const v = this.buf.readDoubleLE(this.pos); this.pos += 8; return v; }
  point() { return [this.f64(), this.f64(), this.f64()]; }
  // A count of items of at least `size` bytes each, checked against what is left.
  count(size) {
    const n = this.u32();
    this.need(n * size);
    return n;
  }
  str() {
    const n = this.count(1);
    const s = this.buf.toString('utf8', this.pos, this.pos + n);
    this.pos += n;
    return s;
  }
  bytes(n) {
    this.need(n);
    const b = this.buf.subarray(this.pos, this.pos + n);
    this.pos += n;
    return b;
  }
}

// Frees the WebAssembly side of every wrapper given. The tables have a delete(id) of their own, so the
// wrappers' common delete is called directly.
let releaseWrapper = null;
function free(...objects) {
  for (const o of objects) if (o && typeof o.isDeleted === 'function' && !o.isDeleted()) releaseWrapper.call(o);
}

function findReleaseWrapper(rh) {
  for (let p = rh.Point.prototype; p; p = Object.getPrototypeOf(p))
    if (Object.prototype.hasOwnProperty.call(p, 'isDeleted')) return p.delete;
  throw new BridgeError(EXIT_MISSING, 'rhino3dm has no wrapper release');
}

// The openNURBS interval parameter at normalized x: (1 - x) * t0 + x * t1.
function parameterAt(domain, x) {
  return (1.0 - x) * domain[0] + x * domain[1];
}

const UNSET = -1.23432101234321e+308;
function increasing(domain) {
  const valid = (t) => Number.isFinite(t) && t !== UNSET;
  return valid(domain[0]) && valid(domain[1]) && domain[0] < domain[1];
}

class ModelWriter {
  constructor(rh, out, samples, gridSteps) {
    this.rh = rh;
    this.out = out;
    this.samples = samples;
    this.gridSteps = gridSteps;
  }

  // Polyline vertices when openNURBS sees the curve as a polyline of 2 or more vertices, else samples + 1
  // points at equal steps of the domain.
  curve(c) {
    const out = this.out;
    const closed = !!c.isClosed;
    // A valid line curve is the polyline of its two ends (openNURBS ON_LineCurve::IsPolyline); they are its
    // exact start and end points, read without any wrapper: models are mostly lines.
    if (c instanceof this.rh.LineCurve && c.isValid) {
      out.u8((closed ? 1 : 0) | 2);
      out.u32(2);
      out.point(c.pointAtStart);
      out.point(c.pointAtEnd);
      return;
    }
    let polyline = null;
    try {
      polyline = c.tryGetPolyline();
    } catch {
      polyline = null;
    }
    if (polyline && polyline.count >= 2) {
      const n = polyline.count;
      out.u8((closed ? 1 : 0) | 2);
      out.u32(n);
      for (let i = 0; i < n; ++i) out.point(polyline.get(i));
      free(polyline);
      return;
    }
    free(polyline);
    const n = this.samples;
    const domain = c.domain;
    out.u8(closed ? 1 : 0);
    out.u32(n + 1);
    for (let i = 0; i <= n; ++i) {
      out.point(c.pointAt(parameterAt(domain, i / n)));
    }
  }

  edges(brep) {
    const list = brep.edges();
    const n = list.count;
    this.out.u32(n);
    for (let i = 0; i < n; ++i) {
      const edge = list.get(i);
      this.curve(edge);
      free(edge);
    }
    free(list);
  }

  mesh(m) {
    const out = this.out;
    const vertexList = m.vertices();
    const vertices = vertexList.toPoint3dArray();
    out.u32(vertices.length);
    for (const v of vertices) out.point(v);
    const faceList = m.faces();
    const n = faceList.count;
    out.u32(n);
    for (let i = 0; i < n; ++i) {
      const f = faceList.get(i);
      out.i32(f[0]);
      out.i32(f[1]);
      out.i32(f[2]);
      out.i32(f[3]);
    }
    free(vertexList, faceList);
  }

  brep(b) {
    const rh = this.rh;
    this.edges(b);
    const faces = b.faces();
    const n = faces.count;
    this.out.u32(n);
    for (let i = 0; i < n; ++i) {
      const face = faces.get(i);
      let kind = FACE_MESH.none;
      let mesh = null;
      for (const [k, type] of [[FACE_MESH.render, rh.MeshType.Render], [FACE_MESH.analysis, rh.MeshType.Analysis],
        [FACE_MESH.preview, rh.MeshType.Preview]]) {
        mesh = face.getMesh(type);
        if (mesh) {
          kind = k;
          break;
        }
      }
      this.out.u8(kind);
      if (mesh) this.mesh(mesh);
      free(mesh, face);
    }
    free(faces);
  }

  surface(s) {
    const out = this.out;
    const d0 = s.domain(0);
    const d1 = s.domain(1);
    out.f64(d0[0]);
    out.f64(d0[1]);
    out.f64(d1[0]);
    out.f64(d1[1]);
    // Iso-curves at the start, middle and end of the second direction's domain, then of the first.
    const isos = [];
    for (const dir of [1, 0]) {
      const d = dir === 1 ? d1 : d0;
      if (!increasing(d)) continue;
      for (const c of [d[0], parameterAt(d, 0.5), d[1]]) {
        const iso = s.isoCurve(1 - dir, c);
        if (iso) isos.push(iso);
      }
    }
    out.u8(isos.length);
    for (const iso of isos) {
      this.curve(iso);
      free(iso);
    }
    // The sample grid of the hidden-line scenes.
    if (increasing(d0) && increasing(d1)) {
      const steps = this.gridSteps;
      out.u32(steps);
      for (let i = 0; i <= steps; ++i) {
        const u = parameterAt(d0, i / steps);
        for (let j = 0; j <= steps; ++j) out.point(s.pointAt(u, parameterAt(d1, j / steps)));
      }
    } else {
      out.u32(0);
    }
    const brep = this.rh.Brep.tryConvertBrep(s);
    out.u8(brep ? 1 : 0);
    if (brep) this.edges(brep);
    free(brep);
  }

  object(g) {
    const rh = this.rh;
    const out = this.out;
    if (!g) {
      out.u8(OBJ.none);
    } else if (g instanceof rh.InstanceReference) {
      out.u8(OBJ.reference);
      out.uuid(g.parentIdefId);
      const x = g.xform;
      for (const v of [x.m00, x.m01, x.m02, x.m03, x.m10, x.m11, x.m12, x.m13, x.m20, x.m21, x.m22, x.m23, x.m30,
        x.m31, x.m32, x.m33]) out.f64(v);
      free(x);
    } else if (g instanceof rh.Curve) {
      out.u8(OBJ.curve);
      this.curve(g);
    } else if (g instanceof rh.Hatch) {
      // rhino3dm offers no hatch loops: the kind alone is written.
      out.u8(OBJ.hatch);
    } else if (g instanceof rh.Point) {
      out.u8(OBJ.point);
      out.point(g.location);
    } else if (g instanceof rh.Brep) {
      out.u8(OBJ.brep);
      this.brep(g);
    } else if (g instanceof rh.Mesh) {
      out.u8(OBJ.mesh);
      this.mesh(g);
    } else if (g instanceof rh.Surface) {
      out.u8(OBJ.surface);
      this.surface(g);
    } else if (g instanceof rh.PointCloud) {
      out.u8(OBJ.pointCloud);
      const points = g.getPoints();
      out.u32(points.length);
      for (const p of points) out.point(p);
    } else if (g.hasBrepForm) {
      const brep = rh.Brep.tryConvertBrep(g);
      if (brep) {
        out.u8(OBJ.brepForm);
        this.edges(brep);
        free(brep);
      } else {
        out.u8(OBJ.other);
      }
    } else {
      out.u8(OBJ.other);
    }
  }

  view(table, info) {
    const rh = this.rh;
    const out = this.out;
    const vp = info.getViewport();
    out.u8(table);
    out.str(info.name);
    let flags = vp.isPerspectiveProjection ? 1 : 0;
    const x = vp.getXform(rh.CoordinateSystem.World, rh.CoordinateSystem.Camera);
    const m = [x.m00, x.m01, x.m02, x.m03, x.m10, x.m11, x.m12, x.m13, x.m20, x.m21, x.m22, x.m23, x.m30, x.m31,
      x.m32, x.m33];
    if (vp.isValidCameraFrame && m.every(Number.isFinite)) flags |= 2;
    const f = vp.getFrustum();
    if (vp.isValidFrustum && f) flags |= 4;
    out.u8(flags);
    for (const v of m) out.f64(v);
    for (const v of f ? [f.left, f.right, f.bottom, f.top, f.near, f.far] : [0, 0, 0, 0, 0, 0]) out.f64(v);
    free(x, vp);
  }
}

function readModel(rh, input, output, samples) {
  let bytes;
  try {
    bytes = fs.readFileSync(input);
  } catch (e) {
    throw new BridgeError(EXIT_UNREADABLE, `cannot read the 3DM file: ${e.code ?? e.message}`);
  }
  let model = null;
  try {
    model = bytes.length > 0 ? rh.File3dm.fromByteArray(bytes) : null;
  } catch (e) {
    throw new BridgeError(EXIT_UNREADABLE, `openNURBS failed to read 3DM: ${e.message}`);
  }
  if (!model) throw new BridgeError(EXIT_UNREADABLE, 'openNURBS failed to read 3DM');
  bytes = null;

  const fd = fs.openSync(output, 'w', 0o600);
  try {
    walkModel(rh, model, new Output(fd), samples);
  } catch (e) {
    // Anything but a file fault of our own output is openNURBS failing on the model's content.
    if (e instanceof BridgeError || typeof e?.code === 'string') throw e;
    throw new BridgeError(EXIT_UNREADABLE, `openNURBS failed to read 3DM: ${e?.message ?? e}`);
  }
  fs.closeSync(fd);
}

function walkModel(rh, model, out, samples) {
  const gridSteps = Math.min(64, Math.max(4, Math.floor(samples / 2)));
  const writer = new ModelWriter(rh, out, samples, gridSteps);
  out.bytes(MAGIC);
  out.u32(KIND_MODEL);
  out.u32(samples);
  out.u32(gridSteps);

  const layers = model.layers();
  out.u32(layers.count);
  for (let i = 0; i < layers.count; ++i) {
    const layer = layers.get(i);
    const c = layer.color;
    out.i32(layer.index);
    out.str(layer.name);
    out.u8(c.r);
    out.u8(c.g);
    out.u8(c.b);
    out.u8(layer.visible ? 1 : 0);
    free(layer);
  }
  free(layers);

  const definitions = model.instanceDefinitions();
  out.u32(definitions.count);
  for (let i = 0; i < definitions.count; ++i) {
    const d = definitions.get(i);
    out.uuid(d.id);
    out.str(d.name);
    const members = d.getObjectIds() ?? [];
    out.u32(members.length);
    for (const id of members) out.uuid(id);
    free(d);
  }
  free(definitions);

  const views = model.views();
  const namedViews = model.namedViews();
  out.u32(views.count + namedViews.count);
  for (const [table, list] of [[0, views], [1, namedViews]]) {
    for (let i = 0; i < list.count; ++i) {
      // A ViewInfo wrapper cannot be deleted (rhino3dm traps); there are only a few.
      writer.view(table, list.get(i));
    }
  }
  free(views, namedViews);

  const objects = model.objects();
  const n = objects.count;
  out.u32(n);
  for (let i = 0; i < n; ++i) {
    const o = objects.get(i);
    const a = o.attributes();
    const g = o.geometry();
    out.uuid(a ? a.id : '');
    out.u8(a ? 1 : 0);
    if (a) {
      const c = a.objectColor;
      out.i32(a.layerIndex);
      out.u8(a.colorSource.value);
      out.u8(c.r);
      out.u8(c.g);
      out.u8(c.b);
      out.u8(a.isInstanceDefinitionObject ? 1 : 0);
    }
    writer.object(g);
    free(g, a, o);
  }
  free(objects, model);
  out.bytes(TRAILER);
  out.flush();
}

// The archive version openNURBS is asked for: 0 (its current one), 2 to 8, or 50 to 80 as tens.
function archiveVersion(v) {
  if (v === 0 || (v >= 2 && v <= 8)) return v;
  if (v >= 50 && v <= 80) return Math.floor(v / 10);
  throw new BridgeError(EXIT_UNWRITABLE, 'openNURBS failed to write 3DM');
}

function writeModel(rh, input, output, version) {
  const requested = archiveVersion(version);
  const data = new Input(fs.readFileSync(input));
  if (!data.bytes(8).equals(MAGIC) || data.u32() !== KIND_DRAWING) throw new BridgeError(EXIT_FAULT, 'damaged exchange file');
  const model = new rh.File3dm();
  model.applicationName = data.str();
  model.applicationDetails = data.str();
  model.applicationUrl = data.str();
  const settings = model.settings();
  settings.modelUnitSystem = rh.UnitSystem.Millimeters;
  free(settings);

  const layers = model.layers();
  const layerCount = data.count(7);
  for (let i = 0; i < layerCount; ++i) {
    const name = data.str();
    const color = { r: data.u8(), g: data.u8(), b: data.u8(), a: 255 };
    layers.addLayer(name, color);
  }
  free(layers);

  const objects = model.objects();
  const attributes = new rh.ObjectAttributes();
  const objectCount = data.count(9);
  // The attributes are set only where they change from one object to the next: each set crosses into
  // WebAssembly.
  let layer = -1;
  let source = -1;
  let rgb = -1;
  for (let i = 0; i < objectCount; ++i) {
    const kind = data.u8();
    const layerIndex = data.i32();
    const fromObject = data.u8() === 1 ? 1 : 0;
    const color = (data.u8() << 16) | (data.u8() << 8) | data.u8();
    if (layerIndex !== layer) attributes.layerIndex = layer = layerIndex;
    if (fromObject !== source) {
      source = fromObject;
      attributes.colorSource = fromObject ? rh.ObjectColorSource.ColorFromObject : rh.ObjectColorSource.ColorFromLayer;
    }
    if (fromObject && color !== rgb) {
      rgb = color;
      attributes.objectColor = { r: color >> 16, g: (color >> 8) & 255, b: color & 255, a: 255 };
    }
    if (kind === 1) {
      objects.addLine(data.point(), data.point(), attributes);
    } else if (kind === 2) {
      const n = data.count(24);
      const points = new Array(n);
      for (let k = 0; k < n; ++k) points[k] = data.point();
      objects.addPolyline(points, attributes);
    } else if (kind === 3) {
      objects.addPoint(data.point(), attributes);
    } else {
      throw new BridgeError(EXIT_FAULT, 'damaged exchange file');
    }
  }
  if (!data.bytes(8).equals(TRAILER) || data.pos !== data.buf.length) throw new BridgeError(EXIT_FAULT, 'damaged exchange file');
  free(attributes, objects);

  const options = new rh.File3dmWriteOptions();
  options.version = requested;
  let bytes = null;
  try {
    bytes = model.toByteArrayOptions(options);
  } catch (e) {
    throw new BridgeError(EXIT_UNWRITABLE, `openNURBS failed to write 3DM: ${e.message}`);
  }
  free(options, model);
  if (!bytes || bytes.length === 0) throw new BridgeError(EXIT_UNWRITABLE, 'openNURBS failed to write 3DM');
  const fd = fs.openSync(output, 'w', 0o600);
  let done = 0;
  while (done < bytes.length) done += fs.writeSync(fd, bytes, done, bytes.length - done);
  fs.closeSync(fd);
}

async function loadRhino() {
  let factory;
  let version;
  try {
    const require = createRequire(import.meta.url);
    factory = require('rhino3dm');
    version = require('rhino3dm/package.json').version;
  } catch {
    throw new BridgeError(EXIT_MISSING, 'rhino3dm is not installed (run npm ci in tools/3dmbridge)');
  }
  // Messages of the WebAssembly runtime go to standard error only when asked for, so a failure stays one line.
  const rh = await factory({ print: () => {}, printErr: () => {} });
  releaseWrapper = findReleaseWrapper(rh);
  return { rh, version };
}

function integerOption(args, name) {
  const at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.length || !/^-?[0-9]{1,10}$/.test(args[at + 1]))
    throw new BridgeError(EXIT_FAULT, `missing or bad ${name}`);
  return Number(args[at + 1]);
}

async function main(args) {
  const command = args[0];
  if (command === 'probe' && args.length === 1) {
    const { version } = await loadRhino();
    process.stdout.write(`rhino3dm ${version}\n`);
    return;
  }
  if (command === 'read' && args.length === 5) {
    const samples = Math.max(8, integerOption(args, '--samples'));
    const { rh } = await loadRhino();
    readModel(rh, args[1], args[2], samples);
    return;
  }
  if (command === 'write' && args.length === 5) {
    const version = integerOption(args, '--version');
    const { rh } = await loadRhino();
    writeModel(rh, args[1], args[2], version);
    return;
  }
  throw new BridgeError(EXIT_FAULT,
    'usage: bridge.mjs read <model.3dm> <exchange.bin> --samples N | write <exchange.bin> <model.3dm> --version V | probe');
}

function oneLine(text) {
  return String(text).replace(/[\r\n\t]+/g, ' ').slice(0, 400);
}

try {
  await main(process.argv.slice(2));
} catch (e) {
  const status = e instanceof BridgeError ? e.status : EXIT_FAULT;
  process.stderr.write(`${oneLine(e instanceof Error ? e.message : e)}\n`);
  process.exitCode = status;
}
