// Turns a drawing read by LibreDWG into the staged model: layers, block definitions and entities, with the
// coordinates in millimetres by $INSUNITS as the DXF import scales them. Fields are read raw through
// LibreDWG's dynamic API. What the staged model cannot hold is left out and reported for the coverage file.

import { aciRgb } from './palette.mjs';

// Millimetres per drawing unit by $INSUNITS (0 and unknown codes: 1).
const UNIT_MM = [1.0, 25.4, 304.8, 1609344.0, 1.0, 10.0, 1000.0, 1e6, 2.54e-5, 0.0254, 914.4, 1e-7, 1e-6, 0.001,
  100.0, 10000.0, 100000.0, 1e12, 1.495978707e14, 9.460730472e18, 3.085677581e19];

// Linetype codes of the drawing model by name (upper case).
const LINETYPE_CODES = new Map([
  ['CONTINUOUS', 0], ['DASHED', 1], ['DASHDOT', 2], ['CENTER', 3], ['HIDDEN', 4], ['BORDER', 5], ['DIVIDE', 6],
  ['DOT', 7], ['PHANTOM', 8],
  ...Array.from({ length: 14 }, (_, i) => [`ACAD_ISO${String(i + 2).padStart(2, '0')}W100`, 9 + i]),
]);

// The first code of the drawing's own linetypes: 0x8000 + their place in the staged list.
const FIRST_OWN_LINETYPE = 0x8000;
const MAX_OWN_LINETYPES = 4096;

// The code and scale factor of a linetype named as the DXF import reads it: a catalogue name, one of the
// drawing's own linetypes (`own`: their places by upper-case name), or one with the suffix of the linetype
// files' double ("X2") or half ("2") size; null for by layer, by block and the rest.
function linetypeOf(name, own = new Map()) {
  const upper = String(name ?? '').toUpperCase();
  if (LINETYPE_CODES.has(upper)) return { code: LINETYPE_CODES.get(upper), scale: 1 };
  if (own.has(upper)) return { code: FIRST_OWN_LINETYPE + own.get(upper), scale: 1 };
  for (const [suffix, scale] of [['X2', 2], ['2', 0.5]]) {
    const base = upper.slice(0, -suffix.length);
    if (upper.length > suffix.length && upper.endsWith(suffix) && LINETYPE_CODES.has(base)) {
      return { code: LINETYPE_CODES.get(base), scale };
    }
  }
  return null;
}

// The file name of a font path, as the DXF import keeps it.
function fontFileName(path) {
  const f = String(path ?? '').replace(/\\/g, '/');
  return f.slice(f.lastIndexOf('/') + 1);
}

// DWG lineweight index to hundredths of a millimetre; 29 by layer, 30 by block, 31 default.
const LINEWEIGHTS = [0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211];
function lineweightOf(index) {
  if (index >= 0 && index < LINEWEIGHTS.length) return LINEWEIGHTS[index];
  if (index === 29) return -1;
  if (index === 30) return -2;
  return -3;
}

// Object types (LibreDWG's fixed type numbers) met in the walk.
const T = {
  TEXT: 1, ATTRIB: 2, ATTDEF: 3, BLOCK: 4, ENDBLK: 5, SEQEND: 6, INSERT: 7, MINSERT: 8, VERTEX_2D: 10,
  VERTEX_3D: 11, VERTEX_MESH: 12, VERTEX_PFACE: 13, VERTEX_PFACE_FACE: 14, POLYLINE_2D: 15, POLYLINE_3D: 16,
  ARC: 17, CIRCLE: 18, LINE: 19, DIM_FIRST: 20, DIM_LAST: 26, POINT: 27, POLYLINE_PFACE: 29, POLYLINE_MESH: 30,
  SOLID: 31, TRACE: 32, VIEWPORT: 34, ELLIPSE: 35, SPLINE: 36, MTEXT: 44, LEADER: 45, MLINE: 47,
  BLOCK_HEADER: 49, LAYER: 51, STYLE: 53, LTYPE: 57, LWPOLYLINE: 77, HATCH: 78, HELIX: 644, TABLE: 721,
  LINE3D: 740, REPEAT: 741, ENDREP: 742, JUMP: 743, LOAD: 744, UNKNOWN_ENT: 65534, UNKNOWN_OBJ: 65535,
};
// Parts of other entities, and the records of the first releases that only steer the reading of the file
// (REPEAT, ENDREP, JUMP, LOAD), never entities of their own in a drawing's entity count.
const SUB_ENTITIES = new Set([T.ATTRIB, T.BLOCK, T.ENDBLK, T.SEQEND, T.VERTEX_2D, T.VERTEX_3D, T.VERTEX_MESH,
  T.VERTEX_PFACE, T.VERTEX_PFACE_FACE, T.REPEAT, T.ENDREP, T.JUMP, T.LOAD]);
// The parts that follow their owner in the files of releases before 13, which name no owner of their own.
const FOLLOWERS = new Map([[T.ATTRIB, new Set([T.INSERT, T.MINSERT])],
  [T.VERTEX_2D, new Set([T.POLYLINE_2D])], [T.VERTEX_3D, new Set([T.POLYLINE_3D])]]);

const BOUND = 1e15;
// Hatch boundaries stay within the range a drawing can still be exported in.
const HATCH_BOUND = 1e12;
// LibreDWG's version numbers of releases 13 (R_13b1), 2000 (R_2000b) and 2010 (R_2010b).
const R13 = 19;
const R2000 = 24;
const R2010 = 35;
const TWO_PI = 2 * Math.PI;

// DIMENSION kinds (DXF group 70, low bits) by LibreDWG's type, and the fields that hold DXF points 13 and 14.
const DIMENSIONS = new Map([
  [20, { kind: 6, p13: 'feature_location_pt', p14: 'leader_endpt' }],
  [21, { kind: 0, p13: 'xline1_pt', p14: 'xline2_pt' }],
  [22, { kind: 1, p13: 'xline1_pt', p14: 'xline2_pt' }],
  [23, { kind: 5, p13: 'xline1_pt', p14: 'xline2_pt' }],
  [24, { kind: 2, p13: 'xline1start_pt', p14: 'xline1end_pt' }],
  [25, { kind: 4 }],
  [26, { kind: 3 }],
]);

class LeftOut extends Error {}
const leaveOut = (reason) => { throw new LeftOut(reason); };

function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function unit(v) {
  const n = Math.hypot(v[0], v[1], v[2]);
  return n > 0 ? [v[0] / n, v[1] / n, v[2] / n] : null;
}

// An object coordinate system by the arbitrary axis rule, seen from above (x and y of the world).
class Ocs {
  constructor(extrusion) {
    const n = unit(extrusion ? [extrusion.x, extrusion.y, extrusion.z] : [0, 0, 1]) ?? [0, 0, 1];
    const ax = unit(Math.abs(n[0]) < 1 / 64 && Math.abs(n[1]) < 1 / 64 ? cross([0, 1, 0], n) : cross([0, 0, 1], n));
    const ay = cross(n, ax);
    this.n = n;
    this.ax = [ax[0], ax[1]];
    this.ay = [ay[0], ay[1]];
    this.mirrored = this.ax[0] * this.ay[1] - this.ax[1] * this.ay[0] < 0;
  }
  point(x, y, z = 0) {
    return [x * this.ax[0] + y * this.ay[0] + z * this.n[0], x * this.ax[1] + y * this.ay[1] + z * this.n[1]];
  }
  // The world angle of an object-space direction.
  angle(a) {
    const c = Math.cos(a);
    const s = Math.sin(a);
    return Math.atan2(c * this.ax[1] + s * this.ay[1], c * this.ax[0] + s * this.ay[0]);
  }
}

function bounded(...values) {
  for (const v of values) if (!Number.isFinite(v) || Math.abs(v) > BOUND) leaveOut('coordinates out of range');
}
function boundedPoints(points) { for (const p of points) bounded(p[0], p[1]); }

// Points along a circular arc from a0 sweeping by `sweep` (radians, either sign), both ends included.
function arcPoints(c, r, a0, sweep, out) {
  const n = Math.max(2, Math.ceil(Math.abs(sweep) / (Math.PI / 32)));
  for (let i = 0; i <= n; ++i) {
    const a = a0 + (sweep * i) / n;
    out.push([c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)]);
  }
}

// Appends the points from p to q, bending by the polyline bulge b (q itself is left to the next call).
function bulgeSegment(p, q, b, out) {
  out.push(p);
  if (!b || Math.abs(b) < 1e-12) return;
  const sweep = 4 * Math.atan(b);
  const dx = q[0] - p[0];
  const dy = q[1] - p[1];
  const chord = Math.hypot(dx, dy);
  if (chord === 0) return;
  const r = chord / (2 * Math.sin(Math.abs(sweep) / 2));
  const mid = [(p[0] + q[0]) / 2, (p[1] + q[1]) / 2];
  const h = r * Math.cos(sweep / 2) * Math.sign(b);
  const c = [mid[0] - (dy / chord) * h, mid[1] + (dx / chord) * h];
  const pts = [];
  arcPoints(c, r, Math.atan2(p[1] - c[1], p[0] - c[0]), sweep, pts);
  for (let i = 1; i < pts.length - 1; ++i) out.push(pts[i]);
}

// A NURBS point by de Boor in homogeneous coordinates.
function nurbsPoint(s, t) {
  const p = s.degree;
  const n = s.controlPoints.length;
  let k = p;
  while (k < n - 1 && t >= s.knots[k + 1]) ++k;
  const d = [];
  for (let j = 0; j <= p; ++j) {
    const w = s.weights[k - p + j];
    const c = s.controlPoints[k - p + j];
    d.push([c[0] * w, c[1] * w, w]);
  }
  for (let r = 1; r <= p; ++r) {
    for (let j = p; j >= r; --j) {
      const i = k - p + j;
      const den = s.knots[i + p - r + 1] - s.knots[i];
      const a = den === 0 ? 0 : (t - s.knots[i]) / den;
      for (let q = 0; q < 3; ++q) d[j][q] = (1 - a) * d[j - 1][q] + a * d[j][q];
    }
  }
  return [d[p][0] / d[p][2], d[p][1] / d[p][2]];
}

function sampleSpline(s) {
  const t0 = s.knots[s.degree];
  const t1 = s.knots[s.controlPoints.length];
  const n = Math.min(4096, Math.max(16, 8 * s.controlPoints.length));
  const out = [];
  for (let i = 0; i <= n; ++i) out.push(nurbsPoint(s, t0 + ((t1 - t0) * i) / n));
  return out;
}

// The same checks the importer makes of an exact spline.
function validSpline(s) {
  const n = s.controlPoints.length;
  if (s.degree < 1 || s.degree > 256 || n < s.degree + 1 || n > 200000) return false;
  if (s.knots.length !== n + s.degree + 1 || s.weights.length !== n) return false;
  for (const c of s.controlPoints) if (!Number.isFinite(c[0]) || !Number.isFinite(c[1]) || Math.abs(c[0]) > 1e12 || Math.abs(c[1]) > 1e12) return false;
  for (const w of s.weights) if (!(w > 0 && w <= 1e12)) return false;
  for (let i = 0; i < s.knots.length; ++i) {
    if (!Number.isFinite(s.knots[i]) || (i > 0 && s.knots[i] < s.knots[i - 1])) return false;
  }
  return s.knots[s.degree] < s.knots[n];
}

// An elliptical arc from parameter t0 to t1 as an exact rational quadratic spline: the image of unit-circle
// quarter arcs under centre + cos * major + sin * minor.
function ellipseSpline(center, major, minor, t0, t1) {
  let sweep = t1 - t0;
  while (sweep <= 0) sweep += TWO_PI;
  if (sweep > TWO_PI) sweep = TWO_PI;
  const pieces = Math.max(1, Math.ceil(sweep / (Math.PI / 2) - 1e-9));
  const step = sweep / pieces;
  const map = (u, v) => [center[0] + u * major[0] + v * minor[0], center[1] + u * major[1] + v * minor[1]];
  const controlPoints = [];
  const weights = [];
  const knots = [0, 0, 0];
  const wMid = Math.cos(step / 2);
  for (let i = 0; i < pieces; ++i) {
    const a = t0 + i * step;
    if (i === 0) { controlPoints.push(map(Math.cos(a), Math.sin(a))); weights.push(1); }
    const m = a + step / 2;
    controlPoints.push(map(Math.cos(m) / wMid, Math.sin(m) / wMid));
    weights.push(wMid);
    controlPoints.push(map(Math.cos(a + step), Math.sin(a + step)));
    weights.push(1);
    if (i + 1 < pieces) knots.push(i + 1, i + 1);
  }
  knots.push(pieces, pieces, pieces);
  return { degree: 2, flags: sweep >= TWO_PI - 1e-12 ? 1 : 0, controlPoints, weights, knots };
}

export class Stager {
  constructor(m, data, decoder) {
    this.m = m;
    this.data = data;
    this.decoder = decoder;
    const units = this.header('INSUNITS');
    this.s = Number.isInteger(units) && units >= 1 && units <= 20 ? UNIT_MM[units] : 1.0;
    this.layers = [];
    this.blocks = [];
    this.entities = [];
    this.left = [];
    this.total = 0;
    this.layerByHandle = new Map();
    this.version = m.dwg_get_version_type(data);
    this.preR13 = this.version < R13;
    this.blockByHandle = new Map();
    this.blockByName = new Map();
    this.blockByTio = new Map();
    this.childrenByOwner = new Map();
    this.nameByHandle = new Map();
    this.fontByStyle = new Map();
    this.linetypes = [];
    this.linetypeAt = new Map();
  }

  header(name) {
    const v = this.m.dwg_dynapi_header_value(this.data, name);
    return v && v.success ? v.data : undefined;
  }
  // A raw field of an object or entity; text in the drawing's code page is decoded.
  get(tio, field) {
    const v = this.m.dwg_dynapi_entity_value(tio, field);
    if (!v || !v.success) return undefined;
    if (v.bin && typeof v.data === 'string') {
      const raw = Object.values(v.bin);
      return this.decoder.decode(Uint8Array.from(raw));
    }
    return v.data;
  }
  num(tio, field, fallback = 0) {
    const v = this.get(tio, field);
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }
  // The absolute handle of a reference field as a BigInt, or 0n.
  refHandle(ptr) {
    if (!ptr) return 0n;
    const r = this.m.dwg_object_ref(ptr);
    return r && r.absolute_ref != null ? BigInt(r.absolute_ref) : 0n;
  }
  refObject(ptr) {
    if (!ptr) return 0;
    const r = this.m.dwg_object_ref(ptr);
    return r && r.obj ? r.obj : 0;
  }
  handleOf(obj) { return this.m.dwg_obj_get_handle_value(obj); }
  hex(h) { return h.toString(16).toUpperCase(); }
  mm(p) { return [p[0] * this.s, p[1] * this.s]; }

  // Walks every object of the drawing once per pass: tables and blocks first, then the entities.
  run() {
    const m = this.m;
    const n = m.dwg_get_num_objects(this.data);
    const objects = [];
    for (let i = 0; i < n; ++i) {
      const obj = m.dwg_get_object(this.data, i);
      if (obj) objects.push({ obj, type: m.dwg_object_get_fixedtype(obj), entity: m.dwg_object_get_supertype(obj) === 0 });
    }
    for (const o of objects) {
      if (o.entity) continue;
      const tio = m.dwg_object_to_object_tio(o.obj);
      if (!tio) continue;
      if (o.type === T.LTYPE || o.type === T.LAYER) this.nameByHandle.set(this.handleOf(o.obj), this.get(tio, 'name') ?? '');
      if (o.type === T.LTYPE) this.addLinetype(tio, o.obj);
      if (o.type === T.STYLE) this.fontByStyle.set(this.handleOf(o.obj), fontFileName(this.get(tio, 'font_file')));
    }
    for (const o of objects) if (!o.entity && o.type === T.LAYER) this.addLayer(o.obj);
    if (this.layers.length === 0) this.layers.push(defaultLayer('0'));
    this.layerZero = Math.max(0, this.layers.findIndex((l) => l.name === '0'));
    for (const o of objects) if (!o.entity && o.type === T.BLOCK_HEADER) this.addBlock(o.obj);
    this.topLevel = new Set([m.dwg_model_space_object(this.data), m.dwg_paper_space_object(this.data)]
      .filter((obj) => obj).map((obj) => m.dwg_object_to_object_tio(obj)));
    const paper = m.dwg_paper_space_object(this.data);
    this.paperSpace = paper ? m.dwg_object_to_object_tio(paper) : null;
    if (this.preR13) this.followFileOrder(objects);
    // Attributes and polyline vertices by their owner, in file order: LibreDWG's own getters miss the
    // chained ones of older files.
    for (const o of objects) {
      if (!o.entity || !FOLLOWERS.has(o.type) || o.deleted) continue;
      let key = o.parent;
      if (key === undefined) {
        const ref = m.dwg_object_entity_get_ownerhandle_object(m.dwg_object_to_entity(o.obj));
        key = ref && ref.absolute_ref != null ? BigInt(ref.absolute_ref) : 0n;
      }
      if (!this.childrenByOwner.has(key)) this.childrenByOwner.set(key, []);
      this.childrenByOwner.get(key).push(o.obj);
    }
    for (const o of objects) {
      if (!o.entity || SUB_ENTITIES.has(o.type) || o.deleted) continue;
      // An entity made invisible is not drawn; dynamic blocks keep their hidden states so.
      if (m.dwg_object_entity_get_invisible(m.dwg_object_to_entity(o.obj))) continue;
      ++this.total;
      const name = m.dwg_object_get_dxfname(o.obj);
      try {
        const e = this.entity(o.obj, o.type, o.ownerBlock);
        if (e) this.entities.push(e);
      } catch (err) {
        if (!(err instanceof LeftOut)) throw err;
        this.left.push(`${this.hex(this.handleOf(o.obj))} ${name} ${err.message}`);
      }
    }
    return {
      layers: this.layers,
      blocks: this.blocks,
      entities: this.entities,
      ltScale: this.scale('LTSCALE'),
      celtScale: this.scale('CELTSCALE'),
      linetypes: this.linetypes,
      dimensions: this.dimensionHeader(),
    };
  }

  // A linetype record with its dashes in millimetres (positive dash, negative gap, 0 dot), every one of the
  // table as the DXF import takes every LTYPE; files before release 13 keep the dashes in a list of their own.
  addLinetype(tio, obj) {
    const name = String(this.get(tio, 'name') ?? '');
    const n = this.num(tio, 'numdashes');
    if (!name) return;
    // What a refused definition leaves its lines drawn with is named, as the DXF import names it.
    const refuse = (reason) => this.left.push(`${this.hex(this.handleOf(obj))} LTYPE ${reason}`);
    if (!(n >= 0 && n <= 256)) return refuse('more than 256 dash elements, drawn continuous');
    let dashes = [];
    if (n === 0) {
      dashes = [];
    } else if (this.preR13) {
      const list = this.get(tio, 'dashes_r11');
      dashes = Array.isArray(list) ? list.slice(0, n) : typeof list === 'number' && list ? this.m.dwg_ptr_to_double_array(list, n) : [];
    } else {
      dashes = this.m.dwg_ptr_to_ltype_dash_array(this.get(tio, 'dashes'), n).map((d) => d.length);
    }
    if (dashes.length !== n || !dashes.every((d) => Number.isFinite(d) && Math.abs(d * this.s) <= BOUND))
      return refuse('dash element not finite or out of range, drawn continuous');
    if (this.linetypes.length >= MAX_OWN_LINETYPES) return refuse(`past the drawing's ${MAX_OWN_LINETYPES} linetypes`);
    this.linetypeAt.set(name.toUpperCase(), this.linetypes.length);
    this.linetypes.push({ name, description: this.get(tio, 'description') ?? '', dashes: dashes.map((d) => d * this.s) });
  }

  // The dimension settings of the header as the DXF import reads them, lengths in millimetres.
  dimensionHeader() {
    const length = (name) => {
      const v = this.header(name);
      return typeof v === 'number' && Number.isFinite(v) && Math.abs(v * this.s) <= BOUND ? v * this.s : undefined;
    };
    const scale = this.header('DIMSCALE');
    const decimals = this.header('DIMDEC');
    return {
      textHeight: length('DIMTXT'),
      arrowSize: length('DIMASZ'),
      extOffset: length('DIMEXO'),
      extOverrun: length('DIMEXE'),
      tickSize: length('DIMTSZ'),
      scale: typeof scale === 'number' && Number.isFinite(scale) && Math.abs(scale) <= BOUND ? scale : undefined,
      decimals: Number.isInteger(decimals) && Math.abs(decimals) <= 0x7fffffff ? decimals : undefined,
    };
  }

  // Before release 13 an entity names neither its block nor the polyline or insert it belongs to: it follows
  // them in the file. Entities between a BLOCK and its ENDBLK are that block's, vertices follow their POLYLINE
  // and attributes their INSERT up to the SEQEND, and an entity whose type has its top bit set was erased.
  followFileOrder(objects) {
    const m = this.m;
    let block;
    let parent = null;
    for (const o of objects) {
      if (!o.entity) continue;
      o.deleted = m.dwg_object_get_type(o.obj) > 127;
      if (o.type === T.BLOCK) {
        block = this.blockOfEntity(o.obj);
      } else if (o.type === T.ENDBLK) {
        block = undefined;
      } else if (block !== undefined) {
        o.ownerBlock = block;
      }
      if (FOLLOWERS.has(o.type)) {
        o.parent = parent && FOLLOWERS.get(o.type).has(parent.type) ? `object ${parent.obj}` : 'none';
      } else if (o.type !== T.SEQEND) {
        parent = o;
      } else {
        parent = null;
      }
    }
  }

  // The block a BLOCK entity opens: the table's record of its name, else one made of the entity itself.
  blockOfEntity(obj) {
    const tio = this.m.dwg_object_to_entity_tio(obj);
    const name = String(this.get(tio, 'name') ?? '');
    const known = this.blockByName.get(name.toUpperCase());
    if (known !== undefined) return known;
    if (!name) return -2;
    const base = this.get(tio, 'base_pt');
    this.blockByName.set(name.toUpperCase(), this.blocks.length);
    this.blocks.push({ name, basePoint: base ? this.mm([base.x, base.y]) : [0, 0], handle: '', isXref: false,
      isOverlay: false, xrefPath: '', dynamicSource: -1 });
    return this.blocks.length - 1;
  }

  scale(name) {
    const v = this.header(name);
    return typeof v === 'number' && v > 1e-12 && v <= BOUND ? v : 1.0;
  }

  // Colour of a layer or entity: [rgb, aci or null, by layer, true colour].
  color(c) {
    if (!c) return [0xffffff, null, true, false];
    const method = c.method ?? 0;
    if (method === 0xc2) return [c.rgb & 0xffffff, null, false, true];
    const index = colorNumber(c);
    if (method === 0xc0 || index === 256) return [0xffffff, index, true, false];
    if (method === 0xc1 || index === 0) return [0xffffff, 0, true, false];  // by block: left to the layer
    return [aciRgb(Math.abs(index)), index, false, false];
  }

  addLayer(obj) {
    const m = this.m;
    const tio = m.dwg_object_to_object_tio(obj);
    const name = this.get(tio, 'name') ?? '';
    const c = this.get(tio, 'color');
    const [rgb, , , trueColor] = this.color(c);
    const index = c ? colorNumber(c) : 7;
    const flag = this.num(tio, 'flag');
    const layer = defaultLayer(name || '0');
    layer.color = trueColor ? rgb : aciRgb(Math.abs(index));
    layer.aci = Number.isInteger(index) && Math.abs(index) <= 255 ? index : -32768;
    layer.hasTrueColor = trueColor;
    // Off is a field of its own in the layer record; a negative colour number says the same in older files.
    layer.on = this.num(tio, 'off') === 0 && index >= 0;
    if (!layer.on && layer.aci !== -32768) layer.aci = -Math.abs(layer.aci);
    layer.frozen = (flag & 1) !== 0;
    layer.locked = (flag & 4) !== 0;
    // Plotting, lineweight and plot style came with release 2000; older files keep the defaults.
    const r2000 = this.m.dwg_get_version_type(this.data) >= R2000;
    layer.plottable = !r2000 || this.num(tio, 'plotflag', 1) !== 0;
    const ltype = this.get(tio, 'ltype');
    const lt = this.tableName(ltype ? m.dwg_object_ref(ltype) : null, 'LTYPE');
    if (lt) layer.linetype = lt;
    layer.lineweight = r2000 ? lineweightOf(this.num(tio, 'linewt', 31)) : -3;
    if (c && c.alpha_type === 3) layer.transparency = c.alpha & 0xff;
    const ps = r2000 ? this.refHandle(this.get(tio, 'plotstyle')) : 0n;
    layer.plotStyleHandle = ps ? this.hex(ps) : '';
    this.layerByHandle.set(this.handleOf(obj), this.layers.length);
    this.layers.push(layer);
  }

  addBlock(obj) {
    const m = this.m;
    const tio = m.dwg_object_to_object_tio(obj);
    let name = this.get(tio, 'name') ?? '';
    // The block record's name is shortened for anonymous blocks ("*D"); the BLOCK entity has it whole.
    const blockEntity = this.refObject(this.get(tio, 'block_entity'));
    let base = this.get(tio, 'base_pt');
    if (blockEntity) {
      const btio = m.dwg_object_to_entity_tio(blockEntity);
      const full = btio ? this.get(btio, 'name') : undefined;
      if (full) name = full;
      if (!base && btio) base = this.get(btio, 'base_pt');
    }
    const basePoint = base ? this.mm([base.x, base.y]) : [0, 0];
    this.blockByHandle.set(this.handleOf(obj), this.blocks.length);
    if (!this.blockByName.has(name.toUpperCase())) this.blockByName.set(name.toUpperCase(), this.blocks.length);
    this.blockByTio.set(tio, this.blocks.length);
    this.blocks.push({
      name,
      basePoint,
      handle: this.hex(this.handleOf(obj)),
      isXref: this.num(tio, 'blkisxref') !== 0,
      isOverlay: this.num(tio, 'xref_overlaid') !== 0,
      xrefPath: this.get(tio, 'xref_pname') ?? '',
      // LibreDWG misreads the object data that names a variant's dynamic source; none is claimed.
      dynamicSource: -1,
    });
  }

  // The staged entity of one DWG entity, or a LeftOut with the reason. `fileBlock` is the block that an
  // entity of a file before release 13 lies in by file order (-2: a block the table does not list).
  entity(obj, type, fileBlock) {
    const m = this.m;
    if (type === T.UNKNOWN_ENT || type === T.UNKNOWN_OBJ) leaveOut('LibreDWG does not decode this kind of record');
    const tio = m.dwg_object_to_entity_tio(obj);
    if (!tio) leaveOut('unreadable entity');
    let ownerBlock = -1;
    if (fileBlock !== undefined) {
      if (fileBlock < 0) leaveOut('no owning block');
      ownerBlock = fileBlock;
    } else {
      const ownerTio = m.dwg_entity_owner(tio);
      // The drawing holds no layouts: a layout's entities are left out rather than put in model space; its
      // viewports are the layout's views of the model.
      if (this.paperSpace !== null && ownerTio === this.paperSpace && type !== T.VIEWPORT) leaveOut('in paper space');
      if (!this.topLevel.has(ownerTio)) {
        const b = this.blockByTio.get(ownerTio);
        if (b === undefined) leaveOut('no owning block');
        ownerBlock = b;
      }
    }
    const e = this.head(obj, tio, ownerBlock);
    switch (type) {
      case T.LINE:
      case T.LINE3D: return this.line(tio, e);
      case T.POINT: return this.pointEntity(tio, e);
      case T.CIRCLE: return this.circle(tio, e, false);
      case T.ARC: return this.circle(tio, e, true);
      case T.LWPOLYLINE: return this.lwpolyline(tio, e);
      case T.POLYLINE_2D: return this.polyline(obj, tio, e, false);
      case T.POLYLINE_3D: return this.polyline(obj, tio, e, true);
      case T.LEADER: return this.leader(tio, e);
      case T.SPLINE:
      case T.HELIX: return this.spline(tio, e);
      case T.ELLIPSE: return this.ellipse(tio, e);
      case T.TEXT:
      case T.ATTDEF: return this.text(tio, e, type === T.ATTDEF);
      case T.MTEXT: return this.mtext(tio, e);
      case T.INSERT:
      case T.MINSERT: return this.insert(obj, tio, e, type === T.MINSERT);
      case T.TABLE: return this.table(tio, e);
      case T.MLINE: return this.mline(tio, e);
      case T.SOLID:
      case T.TRACE: return this.solid(tio, e);
      case T.HATCH: return this.hatch(tio, e);
      case T.VIEWPORT: return this.viewport(tio, e);
      default:
        if (type >= T.DIM_FIRST && type <= T.DIM_LAST) return this.dimension(tio, e, type);
        if (type === T.POLYLINE_PFACE || type === T.POLYLINE_MESH) leaveOut('mesh has no 2D outline');
        return leaveOut('entity kind not staged');
    }
  }

  head(obj, tio, ownerBlock) {
    const m = this.m;
    const ent = m.dwg_object_to_entity(obj);
    const e = defaultEntity();
    e.ownerBlock = ownerBlock;
    // The first releases give handles only to some entities; one without is staged without.
    const handle = this.handleOf(obj);
    e.handle = handle ? this.hex(handle) : '';
    const layerRef = m.dwg_object_entity_get_layer_object_ref(ent);
    const layer = layerRef && layerRef.absolute_ref != null ? this.layerByHandle.get(BigInt(layerRef.absolute_ref)) : undefined;
    e.layer = layer ?? this.layerZero;
    const [rgb, , byLayer] = this.color(m.dwg_object_entity_get_color_object(ent));
    e.color = rgb;
    e.colorByLayer = byLayer;
    const lts = m.dwg_object_entity_get_ltype_scale(ent);
    e.linetypeScale = Number.isFinite(lts) && lts > 0 && lts <= BOUND ? lts : 1.0;
    // From release 2000 the flags say by layer (0), by block (1) or continuous (2) without a reference;
    // older files always name the linetype record, BYLAYER and BYBLOCK among them.
    const ltFlags = this.version >= R2000 ? m.dwg_object_entity_get_ltype_flags(ent) : 3;
    const name = ltFlags === 2 ? 'CONTINUOUS' : ltFlags === 3 ? this.tableName(m.dwg_object_entity_get_ltype_object_ref(ent), 'LTYPE') : '';
    const lt = linetypeOf(name, this.linetypeAt);
    if (lt) {
      e.linetypeByLayer = false;
      e.linetype = lt.code;
      e.linetypeScale = Math.min(BOUND, e.linetypeScale * lt.scale);
    }
    return e;
  }

  // The name of the table record a reference names; before release 13 a reference is the record's place in
  // its table.
  tableName(ref, table) {
    if (!ref) return '';
    const byHandle = ref.absolute_ref ? this.nameByHandle.get(BigInt(ref.absolute_ref)) : undefined;
    if (byHandle !== undefined || !this.preR13 || !Number.isInteger(ref.r11_idx)) return byHandle ?? '';
    const entry = this.m.dwg_find_tablehandle_index(this.data, ref.r11_idx, table);
    return entry ? this.nameByHandle.get(this.refHandle(entry)) ?? '' : '';
  }

  ocs(tio) { return new Ocs(this.get(tio, 'extrusion')); }

  line(tio, e) {
    const a = this.get(tio, 'start');
    const b = this.get(tio, 'end');
    e.type = 1;
    e.point = this.mm([a.x, a.y]);
    e.endPoint = this.mm([b.x, b.y]);
    bounded(...e.point, ...e.endPoint);
    return e;
  }

  pointEntity(tio, e) {
    e.type = 2;
    e.point = this.mm([this.num(tio, 'x'), this.num(tio, 'y')]);
    bounded(...e.point);
    return e;
  }

  circle(tio, e, arc) {
    const o = this.ocs(tio);
    const c = this.get(tio, 'center');
    e.type = arc ? 4 : 3;
    e.point = this.mm(o.point(c.x, c.y, c.z));
    e.radius = this.num(tio, 'radius') * this.s;
    bounded(...e.point, e.radius);
    if (!(e.radius > 0)) leaveOut('zero radius');
    if (arc) {
      let a0 = o.angle(this.num(tio, 'start_angle'));
      let a1 = o.angle(this.num(tio, 'end_angle'));
      if (o.mirrored) [a0, a1] = [a1, a0];
      e.startAngle = a0;
      e.endAngle = a1;
    }
    return e;
  }

  polylineOf(e, points, bulges, closed, mirrored) {
    if (points.length < 2) leaveOut('fewer than two vertices');
    boundedPoints(points);
    e.type = 5;
    e.vertices = points;
    e.bulges = bulges.map((b) => (Number.isFinite(b) && Math.abs(b) <= BOUND ? (mirrored ? -b : b) : 0));
    e.closed = closed;
    return e;
  }

  lwpolyline(tio, e) {
    const m = this.m;
    const o = this.ocs(tio);
    const z = this.num(tio, 'elevation');
    const n = this.num(tio, 'num_points');
    const pts = n > 0 ? m.dwg_ptr_to_point2d_array(this.get(tio, 'points'), n) : [];
    const nb = this.num(tio, 'num_bulges');
    const bulges = nb === n && n > 0 ? m.dwg_ptr_to_double_array(this.get(tio, 'bulges'), nb) : new Array(n).fill(0);
    const flag = this.num(tio, 'flag');
    return this.polylineOf(e, pts.map((p) => this.mm(o.point(p.x, p.y, z))), bulges, (flag & 512) !== 0, o.mirrored);
  }

  children(obj, type) {
    const owned = this.childrenByOwner.get(this.preR13 ? `object ${obj}` : this.handleOf(obj)) ?? [];
    return owned.filter((c) => this.m.dwg_object_get_fixedtype(c) === type);
  }

  polyline(obj, tio, e, threeD) {
    const flag = this.num(tio, 'flag');
    // Spline frame control points are not on the curve.
    const verts = this.children(obj, threeD ? T.VERTEX_3D : T.VERTEX_2D)
      .map((v) => this.m.dwg_object_to_entity_tio(v))
      .filter((v) => (this.num(v, 'flag') & 16) === 0)
      .map((v) => ({ point: this.get(v, 'point'), bulge: threeD ? 0 : this.num(v, 'bulge') }));
    if (threeD) {
      return this.polylineOf(e, verts.map((v) => this.mm([v.point.x, v.point.y])), verts.map(() => 0), (flag & 1) !== 0, false);
    }
    const o = this.ocs(tio);
    const z = this.num(tio, 'elevation');
    return this.polylineOf(e, verts.map((v) => this.mm(o.point(v.point.x, v.point.y, z))), verts.map((v) => v.bulge), (flag & 1) !== 0, o.mirrored);
  }

  leader(tio, e) {
    const n = this.num(tio, 'num_points');
    const pts = n > 0 ? this.m.dwg_ptr_to_point3d_array(this.get(tio, 'points'), n) : [];
    return this.polylineOf(e, pts.map((p) => this.mm([p.x, p.y])), pts.map(() => 0), false, false);
  }

  spline(tio, e) {
    const m = this.m;
    const nc = this.num(tio, 'num_ctrl_pts');
    const nk = this.num(tio, 'num_knots');
    if (nc > 0 && nk > 0) {
      const ctrl = m.dwg_ptr_to_point4d_array(this.get(tio, 'ctrl_pts'), nc);
      const knots = m.dwg_ptr_to_double_array(this.get(tio, 'knots'), nk);
      const rational = this.num(tio, 'rational') !== 0 || this.num(tio, 'weighted') !== 0;
      const spline = {
        degree: this.num(tio, 'degree'),
        flags: (this.num(tio, 'closed_b') ? 1 : 0) | (this.num(tio, 'periodic') ? 2 : 0) | (rational ? 4 : 0),
        controlPoints: ctrl.map((p) => this.mm([p.x, p.y])),
        weights: ctrl.map((p) => (rational ? p.w : 1)),
        knots,
      };
      if (!validSpline(spline)) leaveOut('spline data the importer cannot evaluate');
      this.polylineOf(e, sampleSpline(spline), [], false, false);
      e.bulges = e.vertices.map(() => 0);
      e.spline = spline;
      return e;
    }
    // Fit points only: staged with the end tangents, and the importer builds the cubic through them.
    const nf = this.num(tio, 'num_fit_pts');
    const fit = nf > 0 ? m.dwg_ptr_to_point3d_array(this.get(tio, 'fit_pts'), nf) : [];
    const tangent = (field) => {
      const v = this.get(tio, field);
      return v && Number.isFinite(v.x) && Number.isFinite(v.y) && Math.abs(v.x) <= BOUND && Math.abs(v.y) <= BOUND ? [v.x, v.y] : [0, 0];
    };
    this.polylineOf(e, fit.map((p) => this.mm([p.x, p.y])), fit.map(() => 0), this.num(tio, 'closed_b') !== 0, false);
    e.fitTangents = [tangent('beg_tan_vec'), tangent('end_tan_vec')];
    return e;
  }

  ellipse(tio, e) {
    const c = this.get(tio, 'center');
    const ax = this.get(tio, 'sm_axis');
    const ratio = this.num(tio, 'axis_ratio');
    const ext = this.get(tio, 'extrusion');
    const n = unit(ext ? [ext.x, ext.y, ext.z] : [0, 0, 1]) ?? [0, 0, 1];
    const minor3 = cross(n, [ax.x, ax.y, ax.z]).map((v) => v * ratio);
    const spline = ellipseSpline(this.mm([c.x, c.y]), this.mm([ax.x, ax.y]), this.mm([minor3[0], minor3[1]]),
      this.num(tio, 'start_angle'), this.num(tio, 'end_angle'));
    if (!validSpline(spline)) leaveOut('degenerate ellipse');
    this.polylineOf(e, sampleSpline(spline), [], false, false);
    e.bulges = e.vertices.map(() => 0);
    e.spline = spline;
    return e;
  }

  // A small code of a text (a justification mode, an attachment point); anything else reads as its default.
  code(tio, field, fallback, smallest, largest) {
    const v = this.num(tio, field, fallback);
    return Number.isInteger(v) && v >= smallest && v <= largest ? v : fallback;
  }

  // The justification of a single-line text and, where it anchors there, its second alignment point at the
  // text's elevation.
  justification(tio, o, z) {
    const horizontal = this.code(tio, 'horiz_alignment', 0, 0, 5);
    const vertical = this.code(tio, 'vert_alignment', 0, 0, 3);
    const q = horizontal !== 0 || vertical !== 0 ? this.get(tio, 'alignment_pt') : undefined;
    const second = q ? this.mm(o.point(q.x, q.y, z)) : [0, 0];
    bounded(...second);
    return { horizontal, vertical, second };
  }

  textCommon(tio, e, o, pt, z) {
    e.point = this.mm(o.point(pt.x, pt.y, z));
    e.height = this.num(tio, 'height') * this.s;
    e.rotation = o.angle(this.num(tio, 'rotation'));
    e.widthFactor = this.num(tio, 'width_factor', 1);
    bounded(...e.point, e.height, e.rotation, e.widthFactor);
    const style = this.refHandle(this.get(tio, 'style'));
    e.fontName = this.fontByStyle.get(style) ?? '';
  }

  text(tio, e, definition) {
    const o = this.ocs(tio);
    e.type = 6;
    this.textCommon(tio, e, o, this.get(tio, 'ins_pt'), this.num(tio, 'elevation'));
    const j = this.justification(tio, o, this.num(tio, 'elevation'));
    e.textHorizontal = j.horizontal;
    e.textVertical = j.vertical;
    e.alignmentPoint = j.second;
    if (definition) {
      e.isAttributeDefinition = true;
      e.attributeTag = this.get(tio, 'tag') ?? '';
      e.text = this.get(tio, 'default_value') ?? '';
    } else {
      e.text = this.get(tio, 'text_value') ?? '';
    }
    return e;
  }

  mtext(tio, e) {
    const p = this.get(tio, 'ins_pt');
    const dir = this.get(tio, 'x_axis_dir');
    e.type = 7;
    e.point = this.mm([p.x, p.y]);
    e.height = this.num(tio, 'text_height') * this.s;
    e.rotation = dir && (dir.x || dir.y) ? Math.atan2(dir.y, dir.x) : 0;
    e.widthFactor = 1;
    e.text = this.get(tio, 'text') ?? '';
    e.attachment = this.code(tio, 'attachment', 1, 1, 9);
    e.referenceWidth = Math.max(0, this.num(tio, 'rect_width') * this.s);
    e.lineSpacingFactor = this.num(tio, 'linespace_factor', 1);
    bounded(...e.point, e.height, e.referenceWidth, e.lineSpacingFactor);
    const style = this.refHandle(this.get(tio, 'style'));
    e.fontName = this.fontByStyle.get(style) ?? '';
    return e;
  }

  // The definition a reference names. Before release 13 a reference is the definition's place in the block
  // table, and LibreDWG leaves its handle empty: the table entry at that place, else the name LibreDWG's DXF
  // writer gives it, finds the definition.
  blockIndex(ptr, tio) {
    const r = ptr ? this.m.dwg_object_ref(ptr) : null;
    let b = r?.absolute_ref ? this.blockByHandle.get(BigInt(r.absolute_ref)) : undefined;
    if (b === undefined && this.preR13 && r) {
      const entry = Number.isInteger(r.r11_idx) ? this.m.dwg_find_tablehandle_index(this.data, r.r11_idx, 'BLOCK') : 0;
      if (entry) b = this.blockByHandle.get(this.refHandle(entry));
      if (b === undefined) b = this.blockByName.get(String(this.m.dwg_handle_name(this.data, 'BLOCK', ptr) ?? '').toUpperCase());
    }
    // The first releases name the block in the INSERT itself.
    if (b === undefined && tio) b = this.blockByName.get(String(this.get(tio, 'block_name') ?? '').toUpperCase());
    if (b === undefined) leaveOut('its block definition is missing');
    return b;
  }

  placement(tio, e, o, p, scale, rotation) {
    e.type = 8;
    e.point = this.mm(o.point(p.x, p.y, p.z ?? 0));
    // Files before release 13 leave out a scale of 1, which LibreDWG then reads as 0.
    const factor = (v) => (v === undefined || (this.preR13 && v === 0) ? 1 : v);
    e.scaleX = factor(scale?.x);
    e.scaleY = factor(scale?.y);
    e.rotation = rotation;
    e.axisX = o.ax;
    e.axisY = o.ay;
    bounded(...e.point, e.scaleX, e.scaleY, e.rotation);
  }

  insert(obj, tio, e, array) {
    const o = this.ocs(tio);
    this.placement(tio, e, o, this.get(tio, 'ins_pt'), this.get(tio, 'scale'), this.num(tio, 'rotation'));
    e.block = this.blockIndex(this.get(tio, 'block_header'), tio);
    if (array || this.preR13) {
      e.columns = Math.min(100000, Math.max(1, this.num(tio, 'num_cols')));
      e.rows = Math.min(100000, Math.max(1, this.num(tio, 'num_rows')));
      e.columnSpacing = this.num(tio, 'col_spacing') * this.s;
      e.rowSpacing = this.num(tio, 'row_spacing') * this.s;
      bounded(e.columnSpacing, e.rowSpacing);
    }
    for (const a of this.children(obj, T.ATTRIB)) e.attributes.push(this.attribute(a));
    const xdic = this.m.dwg_object_entity_get_xdicobjhandle_object(this.m.dwg_object_to_entity(obj));
    if (xdic && xdic.obj) {
      const rep = this.dictionaryItem(this.dictionaryItem(xdic.obj, 'AcDbBlockRepresentation'), 'AcDbRepData');
      if (rep) {
        const root = this.blockByHandle.get(this.refHandle(this.get(this.m.dwg_object_to_object_tio(rep), 'block')));
        if (root !== undefined && root !== e.block) e.dynamicRootBlock = root;
      }
      const filter = this.dictionaryItem(this.dictionaryItem(xdic.obj, 'ACAD_FILTER'), 'SPATIAL');
      if (filter) e.clip = this.spatialClip(filter);
    }
    return e;
  }

  attribute(obj) {
    const tio = this.m.dwg_object_to_entity_tio(obj);
    const o = this.ocs(tio);
    const p = this.get(tio, 'ins_pt');
    const a = {
      tag: this.get(tio, 'tag') ?? '',
      value: this.get(tio, 'text_value') ?? '',
      position: this.mm(o.point(p.x, p.y, this.num(tio, 'elevation'))),
      height: this.num(tio, 'height') * this.s,
      rotation: o.angle(this.num(tio, 'rotation')),
      widthFactor: this.num(tio, 'width_factor', 1),
    };
    const j = this.justification(tio, o, this.num(tio, 'elevation'));
    a.horizontal = j.horizontal;
    a.vertical = j.vertical;
    a.alignmentPoint = j.second;
    bounded(...a.position, a.height, a.rotation, a.widthFactor);
    if (!(a.height > 0)) leaveOut('an attribute has no height');
    return a;
  }

  // The object a dictionary names, or 0.
  dictionaryItem(dict, name) {
    if (!dict) return 0;
    const m = this.m;
    const tio = m.dwg_object_to_object_tio(dict);
    const count = this.num(tio, 'numitems');
    if (!tio || count <= 0) return 0;
    const names = m.dwg_object_dictionary_get_texts(dict)?.data ?? [];
    const refs = m.dwg_ptr_to_object_ref_array(this.get(tio, 'itemhandles'), count);
    const at = names.indexOf(name);
    return at >= 0 && refs[at] ? refs[at].obj : 0;
  }

  // An XCLIP boundary in the block's own coordinates: the filter's points brought through its inverse
  // block transform (a two-point boundary is a rectangle by its corners).
  spatialClip(filter) {
    const tio = this.m.dwg_object_to_object_tio(filter);
    const n = this.num(tio, 'num_clip_verts');
    let pts = n > 0 ? this.m.dwg_ptr_to_point2d_array(this.get(tio, 'clip_verts'), n).map((p) => [p.x, p.y]) : [];
    if (pts.length === 2) {
      const [a, b] = pts;
      pts = [a, [b[0], a[1]], b, [a[0], b[1]]];
    }
    const origin = this.get(tio, 'origin') ?? { x: 0, y: 0, z: 0 };
    const inv = this.get(tio, 'inverse_transform');
    const mtx = inv ? this.m.dwg_ptr_to_double_array(inv, 12) : null;
    const local = pts.map(([x, y]) => {
      const wx = x + origin.x;
      const wy = y + origin.y;
      const wz = origin.z;
      if (!mtx || mtx.length !== 12) return [wx, wy];
      return [mtx[0] * wx + mtx[1] * wy + mtx[2] * wz + mtx[3], mtx[4] * wx + mtx[5] * wy + mtx[6] * wz + mtx[7]];
    });
    return { enabled: this.num(tio, 'display_boundary_on', 1) !== 0, inverted: false, points: local.map((p) => this.mm(p)) };
  }

  // A DIMENSION is the picture its anonymous block holds, placed as an insert, and the points a dimension
  // entity keeps, read as the DXF import reads LibreDWG's DXF of it: first and second from groups 13 and
  // 14, location from 10; groups 10 and 11 when 13 and 14 coincide.
  dimension(tio, e, type) {
    const o = this.ocs(tio);
    const p = this.get(tio, 'clone_ins_pt') ?? { x: 0, y: 0 };
    this.placement(tio, e, o, p, this.get(tio, 'ins_scale'), this.num(tio, 'ins_rotation'));
    e.block = this.blockIndex(this.get(tio, 'block'));
    const fields = DIMENSIONS.get(type);
    // Before release 13 LibreDWG reads every DIMENSION with one field layout; its own flag tells the kind.
    const flag = this.num(tio, 'flag', -1);
    const kind = this.preR13 && flag >= 0 && (flag & 7) <= 6 ? flag & 7 : fields.kind;
    const at = (field) => {
      const v = field ? this.get(tio, field) : undefined;
      return v && Number.isFinite(v.x) && Number.isFinite(v.y) ? this.mm([v.x, v.y]) : [0, 0];
    };
    let first = at(fields.p13);
    let second = at(fields.p14);
    const location = at('def_pt');
    if ((first[0] - second[0]) ** 2 + (first[1] - second[1]) ** 2 <= 1e-24) {
      first = location;
      second = at('text_midpt');
    }
    bounded(...first, ...second, ...location);
    e.dimension = { kind, first, second, location };
    return e;
  }

  table(tio, e) {
    // From release 2010 a table keeps its placement in its table content, which LibreDWG leaves unread.
    if (this.version >= R2010) leaveOut('LibreDWG does not decode the placement of a table from release 2010 on');
    const o = this.ocs(tio);
    const p = this.get(tio, 'ins_pt');
    // A table's insertion point is a world point; its block is drawn in the table's own plane.
    this.placement(tio, e, new Ocs(null), p, this.get(tio, 'scale'), this.num(tio, 'rotation'));
    e.axisX = o.ax;
    e.axisY = o.ay;
    e.block = this.blockIndex(this.get(tio, 'block_header'), tio);
    return e;
  }

  mline(tio, e) {
    const n = this.num(tio, 'num_verts');
    const verts = n > 0 ? this.m.dwg_ptr_to_mline_vertex_array(this.get(tio, 'verts'), n) : [];
    const lines = this.num(tio, 'num_lines');
    e.type = 9;
    e.closed = (this.num(tio, 'flags') & 2) !== 0;
    for (let k = 0; k < lines; ++k) {
      const loop = [];
      for (const v of verts) {
        const off = v.lines?.[k]?.segparms?.[0] ?? 0;
        loop.push(this.mm([v.vertex.x + v.miter_direction.x * off, v.vertex.y + v.miter_direction.y * off]));
      }
      if (loop.length >= 2) e.loops.push(loop);
    }
    if (e.loops.length === 0) leaveOut('multiline without elements');
    for (const loop of e.loops) boundedPoints(loop);
    return e;
  }

  // SOLID and TRACE are filled quadrilaterals (corners 1, 2, 4, 3 around; a triangle when 3 and 4 meet):
  // a solid fill of its outline, or the outline alone when the corners enclose nothing.
  solid(tio, e) {
    const o = this.ocs(tio);
    const z = this.num(tio, 'elevation');
    const c = ['corner1', 'corner2', 'corner4', 'corner3'].map((f) => {
      const p = this.get(tio, f) ?? { x: 0, y: 0 };
      return this.mm(o.point(p.x, p.y, z));
    });
    const loop = c.filter((p, i) => i === 0 || p[0] !== c[i - 1][0] || p[1] !== c[i - 1][1]);
    if (loop.length > 1 && loop[0][0] === loop[loop.length - 1][0] && loop[0][1] === loop[loop.length - 1][1]) loop.pop();
    boundedPoints(loop);
    e.closed = true;
    e.loops = [loop];
    let area = 0;
    for (let i = 0; i < loop.length; ++i) {
      const [a, b] = [loop[i], loop[(i + 1) % loop.length]];
      area += a[0] * b[1] - b[0] * a[1];
    }
    e.type = loop.length >= 3 && area !== 0 ? 10 : 9;
    if (e.type === 10) e.hatchSolid = true;
    return e;
  }

  hatchLoop(path) {
    const out = [];
    if (((path.flag ?? 0) & 2) !== 0) {
      const pts = path.polyline_paths ?? [];
      pts.forEach((v, i) => {
        const q = pts[(i + 1) % pts.length];
        const last = i === pts.length - 1 && !path.closed;
        if (last) out.push([v.point.x, v.point.y]);
        else bulgeSegment([v.point.x, v.point.y], [q.point.x, q.point.y], path.bulges_present ? v.bulge : 0, out);
      });
      return out;
    }
    for (const seg of path.segs ?? []) {
      switch (seg.curve_type) {
        case 1:
          out.push([seg.first_endpoint.x, seg.first_endpoint.y]);
          break;
        case 2: {
          const ccw = seg.is_ccw !== 0;
          const a0 = ccw ? seg.start_angle : -seg.start_angle;
          const a1 = ccw ? seg.end_angle : -seg.end_angle;
          let sweep = a1 - a0;
          if (ccw) { while (sweep <= 0) sweep += TWO_PI; } else { while (sweep >= 0) sweep -= TWO_PI; }
          if (Math.abs(sweep) > TWO_PI) sweep = Math.sign(sweep) * TWO_PI;
          const pts = [];
          arcPoints([seg.center.x, seg.center.y], seg.radius, a0, sweep, pts);
          out.push(...pts.slice(0, -1));
          break;
        }
        case 3: {
          const major = [seg.endpoint.x, seg.endpoint.y];
          const minor = [-major[1] * seg.minor_major_ratio, major[0] * seg.minor_major_ratio];
          const ccw = seg.is_ccw !== 0;
          const a0 = ccw ? seg.start_angle : -seg.start_angle;
          const a1 = ccw ? seg.end_angle : -seg.end_angle;
          let sweep = a1 - a0;
          if (ccw) { while (sweep <= 0) sweep += TWO_PI; } else { while (sweep >= 0) sweep -= TWO_PI; }
          const n = Math.max(2, Math.ceil(Math.abs(sweep) / (Math.PI / 32)));
          for (let i = 0; i < n; ++i) {
            const t = a0 + (sweep * i) / n;
            out.push([seg.center.x + Math.cos(t) * major[0] + Math.sin(t) * minor[0],
              seg.center.y + Math.cos(t) * major[1] + Math.sin(t) * minor[1]]);
          }
          break;
        }
        case 4: {
          const ctrl = seg.control_points ?? [];
          const s = {
            degree: seg.degree,
            controlPoints: ctrl.map((p) => [p.point?.x ?? p.x, p.point?.y ?? p.y]),
            weights: ctrl.map((p) => (seg.is_rational ? (p.weight ?? p.w ?? 1) : 1)),
            knots: seg.knots ?? [],
          };
          if (validSpline(s)) out.push(...sampleSpline(s).slice(0, -1));
          else out.push(...s.controlPoints);
          break;
        }
        default:
          leaveOut('hatch boundary edge of unknown kind');
      }
    }
    return out;
  }

  hatch(tio, e) {
    const m = this.m;
    const o = this.ocs(tio);
    const z = this.num(tio, 'elevation');
    e.type = 10;
    e.point = this.mm(o.point(0, 0, z));
    e.axisX = o.ax;
    e.axisY = o.ay;
    e.hatchPattern = this.get(tio, 'name') ?? '';
    e.hatchSolid = this.num(tio, 'is_solid_fill') !== 0;
    const scale = this.num(tio, 'scale_spacing', 1);
    e.hatchScale = scale > 0 && scale <= BOUND ? scale : 1;
    e.hatchAngle = this.num(tio, 'angle');
    const np = this.num(tio, 'num_paths');
    const paths = np > 0 ? m.dwg_ptr_to_hatch_path_array(this.get(tio, 'paths'), np) : [];
    for (const path of paths) {
      const loop = this.hatchLoop(path).map((p) => this.mm(p));
      if (loop.length >= 2) e.loops.push(loop);
    }
    if (e.loops.length === 0) leaveOut('hatch without a boundary');
    const nd = this.num(tio, 'num_deflines');
    const lines = nd > 0 && !e.hatchSolid ? m.dwg_ptr_to_hatch_defline_array(this.get(tio, 'deflines'), nd) : [];
    for (const l of lines) {
      e.hatchLines.push({
        angle: l.angle,
        origin: this.mm([l.pt0.x, l.pt0.y]),
        offset: this.mm([l.offset.x, l.offset.y]),
        dashes: (l.dashes ?? []).map((d) => d * this.s),
      });
    }
    if (!e.hatchSolid && e.hatchLines.length === 0) leaveOut('pattern hatch without pattern lines');
    // As the DXF import does: a boundary vertex that is no finite number within 1e12 mm leaves the hatch out.
    for (const loop of e.loops) {
      for (const p of loop) {
        if (!(Math.abs(p[0]) <= HATCH_BOUND && Math.abs(p[1]) <= HATCH_BOUND)) {
          leaveOut('hatch boundary vertex is not a finite number within 1e12 mm');
        }
      }
    }
    for (const l of e.hatchLines) bounded(l.angle, ...l.origin, ...l.offset, ...l.dashes);
    bounded(...e.point, e.hatchAngle);
    return e;
  }

  viewport(tio, e) {
    const m = this.m;
    const pt = (f, fallback) => {
      const p = this.get(tio, f);
      return p ? [p.x, p.y] : fallback;
    };
    e.type = 11;
    const c = this.get(tio, 'center');
    e.point = this.mm([c.x, c.y]);
    e.widthFactor = this.num(tio, 'width') * this.s;
    e.height = this.num(tio, 'height') * this.s;
    e.viewCenter = this.mm(pt('VIEWCTR', [0, 0]));
    const target = this.get(tio, 'view_target') ?? { x: 0, y: 0, z: 0 };
    e.viewTarget = this.mm([target.x, target.y]);
    e.viewTargetZ = target.z * this.s;
    const dir = this.get(tio, 'VIEWDIR') ?? { x: 0, y: 0, z: 1 };
    e.viewDirection = [dir.x, dir.y, dir.z];
    e.viewHeight = this.num(tio, 'VIEWSIZE') * this.s;
    e.twistAngle = this.num(tio, 'twist_angle');
    e.viewportId = this.num(tio, 'id');
    // The status (DXF 68) is not stored in newer files and LibreDWG reads it as 0; unknown, it keeps the
    // staged default (on) and the status flags decide.
    const status = this.num(tio, 'on_off');
    e.viewportStatus = status !== 0 ? status : 1;
    e.snapBase = this.mm(pt('SNAPBASE', [0, 0]));
    e.snapSpacing = this.mm(pt('SNAPUNIT', [10, 10]));
    e.gridSpacing = this.mm(pt('GRIDUNIT', [10, 10]));
    e.statusFlags = this.num(tio, 'status_flag') >>> 0;
    const mode = this.num(tio, 'render_mode');
    e.renderMode = mode >= 0 && mode <= 6 ? mode : 0;
    const nf = this.num(tio, 'num_frozen_layers');
    const frozen = nf > 0 ? m.dwg_ptr_to_object_ref_array(this.get(tio, 'frozen_layers'), nf) : [];
    e.frozenLayers = frozen.map((r) => this.nameByHandle.get(BigInt(r.absolute_ref ?? 0)) ?? '').filter((name) => name);
    const clip = this.refHandle(this.get(tio, 'clip_boundary'));
    e.clipBoundaryHandle = clip ? this.hex(clip) : '';
    bounded(...e.point, e.widthFactor, e.height, ...e.viewCenter, ...e.viewTarget, e.viewTargetZ, ...e.viewDirection,
      e.viewHeight, e.twistAngle, ...e.snapBase, ...e.snapSpacing, ...e.gridSpacing);
    return e;
  }
}

// The colour number of a colour: its index, or in newer files, when the index says "by layer" (256) for a
// colour given by number, the low byte of the colour value.
function colorNumber(c) {
  if (Number.isInteger(c.index) && Math.abs(c.index) <= 255) return c.index;
  return c.method === 0xc3 ? c.rgb & 0xff : c.index;
}

function defaultLayer(name) {
  return {
    name, color: 0xffffff, on: true, frozen: false, locked: false, plottable: true, linetype: 'Continuous',
    aci: -32768, hasTrueColor: false, lineweight: -3, transparency: 0, plotStyleHandle: '',
  };
}

function defaultEntity() {
  return {
    type: 1, layer: 0, color: 0xffffff, colorByLayer: true, linetypeByLayer: true, linetype: 0, linetypeScale: 1,
    ownerBlock: -1, handle: '', point: [0, 0], endPoint: [0, 0], radius: 0, startAngle: 0, endAngle: 0,
    vertices: [], bulges: [], spline: null, loops: [], closed: false, text: '', fontName: '',
    isAttributeDefinition: false, attributeTag: '', attributes: [], height: 0, rotation: 0, widthFactor: 1,
    block: -1, dynamicRootBlock: -1, scaleX: 1, scaleY: 1, axisX: [1, 0], axisY: [0, 1], columns: 1, rows: 1,
    columnSpacing: 0, rowSpacing: 0, clip: { enabled: false, inverted: false, points: [] }, hatchPattern: '',
    hatchSolid: false, hatchScale: 1, hatchAngle: 0, hatchLines: [], viewCenter: [0, 0], viewTarget: [0, 0],
    viewTargetZ: 0, viewDirection: [0, 0, 1], viewHeight: 0, twistAngle: 0, viewportId: 0, viewportStatus: 1,
    snapBase: [0, 0], snapSpacing: [10, 10], gridSpacing: [10, 10], statusFlags: 0, renderMode: 0,
    frozenLayers: [], clipBoundaryHandle: '', dimension: null, fitTangents: null, textHorizontal: 0,
    textVertical: 0, alignmentPoint: [0, 0], attachment: 1, referenceWidth: 0, lineSpacingFactor: 1,
  };
}

// Whether each layer of the drawing is on, by the hexadecimal text of its handle (upper case), decided as
// the staging decides it.
export function layerSwitches(m, data, decoder) {
  const stager = new Stager(m, data, decoder);
  const switches = new Map();
  const n = m.dwg_get_num_objects(data);
  for (let i = 0; i < n; ++i) {
    const obj = m.dwg_get_object(data, i);
    if (!obj || m.dwg_object_get_supertype(obj) === 0 || m.dwg_object_get_fixedtype(obj) !== T.LAYER) continue;
    stager.addLayer(obj);
    switches.set(stager.hex(stager.handleOf(obj)), stager.layers[stager.layers.length - 1].on);
  }
  return switches;
}
