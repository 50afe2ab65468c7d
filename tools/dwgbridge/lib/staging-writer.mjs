// Writes a staged drawing as the importer's binary staging file, format version 20: little-endian numbers,
// strings as a u32 byte count and UTF-8 bytes, a 56-byte header whose CRC-32 covers the body.

export const STAGING_VERSION = 20;
const HEADER_SIZE = 56;
const BOUND = 1e15;

// CRC-32 (IEEE 802.3, reflected 0xEDB88320), as zlib computes it; spelled out since older node has no
// zlib.crc32.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

class Sink {
  constructor() {
    this.buf = Buffer.alloc(1 << 16);
    this.len = 0;
  }
  room(n) {
    if (this.len + n <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < this.len + n) size *= 2;
    const next = Buffer.alloc(size);
    this.buf.copy(next, 0, 0, this.len);
    this.buf = next;
  }
  u8(v) { this.room(1); this.buf.writeUInt8(v & 0xff, this.len); this.len += 1; }
  u16(v) { this.room(2); this.buf.writeUInt16LE(v & 0xffff, this.len); this.len += 2; }
  i16(v) { this.room(2); this.buf.writeInt16LE(v, this.len); this.len += 2; }
  u32(v) { this.room(4); this.buf.writeUInt32LE(v >>> 0, this.len); this.len += 4; }
  i32(v) { this.room(4); this.buf.writeInt32LE(v, this.len); this.len += 4; }
  f64(v) { this.room(8); this.buf.writeDoubleLE(v, this.len); this.len += 8; }
  // Values the importer bounds to 1e15; the caller has already left out what does not fit.
  real(v) { this.f64(Number.isFinite(v) ? Math.max(-BOUND, Math.min(BOUND, v)) : 0); }
  point(p) { this.real(p[0]); this.real(p[1]); }
  str(s) {
    const bytes = Buffer.from(s ?? '', 'utf8');
    const n = Math.min(bytes.length, 1048576);
    this.u32(n);
    this.room(n);
    bytes.copy(this.buf, this.len, 0, n);
    this.len += n;
  }
}

function writeLayer(out, l) {
  out.str(l.name);
  out.u32(l.color);
  out.u8((l.on ? 1 : 0) | (l.frozen ? 2 : 0) | (l.locked ? 4 : 0) | (l.plottable ? 8 : 0));
  out.str(l.linetype);
  out.i16(l.aci);
  out.u8(l.hasTrueColor ? 1 : 0);
  out.i16(l.lineweight);
  out.u8(l.transparency);
  out.str(l.plotStyleHandle);
}

function writeBlock(out, b) {
  out.str(b.name);
  out.point(b.basePoint);
  out.str(b.handle);
  out.u8((b.isXref ? 1 : 0) | (b.isOverlay ? 2 : 0));
  out.str(b.xrefPath);
  out.i32(b.dynamicSource);
}

function writeLoops(out, loops) {
  out.u32(loops.length);
  for (const loop of loops) {
    out.u32(loop.length);
    for (const p of loop) out.point(p);
  }
}

function writeText(out, e) {
  out.point(e.point);
  out.real(e.height);
  out.real(e.rotation);
  out.real(e.widthFactor);
  out.str(e.text);
  out.u8(e.isAttributeDefinition ? 1 : 0);
  out.str(e.attributeTag);
  out.str(e.fontName);
  out.u8(e.textHorizontal);
  out.u8(e.textVertical);
  out.point(e.alignmentPoint);
  out.u8(e.attachment);
  out.real(e.referenceWidth);
  out.real(e.lineSpacingFactor);
}

function writeInsert(out, e) {
  out.point(e.point);
  out.real(e.scaleX);
  out.real(e.scaleY);
  out.real(e.rotation);
  out.u32(e.block);
  out.point(e.axisX);
  out.point(e.axisY);
  out.u32(e.columns);
  out.u32(e.rows);
  out.real(e.columnSpacing);
  out.real(e.rowSpacing);
  out.u8((e.clip.enabled ? 1 : 0) | (e.clip.inverted ? 2 : 0));
  out.u32(e.clip.points.length);
  for (const p of e.clip.points) { out.f64(p[0]); out.f64(p[1]); }
  out.u32(e.attributes.length);
  for (const a of e.attributes) {
    out.str(a.tag);
    out.str(a.value);
    out.u8(1);
    out.point(a.position);
    out.real(a.height);
    out.real(a.rotation);
    out.real(a.widthFactor);
    out.u8(a.horizontal);
    out.u8(a.vertical);
    out.point(a.alignmentPoint);
  }
  out.i32(e.dynamicRootBlock);
  const d = e.dimension;
  out.u8(d ? 1 : 0);
  if (d) {
    out.u8(d.kind);
    out.point(d.first);
    out.point(d.second);
    out.point(d.location);
  }
}

function writePolyline(out, e) {
  out.u32(e.vertices.length);
  e.vertices.forEach((p, i) => { out.point(p); out.real(e.bulges[i] ?? 0); });
  const s = e.spline;
  out.u8(s ? 1 : 0);
  if (s) {
    out.u32(s.degree);
    out.u32(s.flags);
    out.u32(s.controlPoints.length);
    out.u32(s.knots.length);
    for (const p of s.controlPoints) out.point(p);
    for (const w of s.weights) out.f64(w);
    for (const k of s.knots) out.f64(k);
  }
  // Fit points (the vertices) with their end tangents: the importer builds the curve through them.
  const fit = e.fitTangents;
  out.u8(fit ? 1 : 0);
  if (fit) {
    out.point(fit[0]);
    out.point(fit[1]);
  }
}

function writeHatch(out, e) {
  out.point(e.point);
  out.point(e.axisX);
  out.point(e.axisY);
  out.str(e.hatchPattern);
  out.u8(e.hatchSolid ? 1 : 0);
  out.real(e.hatchScale);
  out.real(e.hatchAngle);
  writeLoops(out, e.loops);
  out.u32(e.hatchLines.length);
  for (const line of e.hatchLines) {
    out.real(line.angle);
    out.point(line.origin);
    out.point(line.offset);
    out.u32(line.dashes.length);
    for (const d of line.dashes) out.real(d);
  }
}

function writeViewport(out, e) {
  out.point(e.point);
  out.real(e.widthFactor);
  out.real(e.height);
  out.point(e.viewCenter);
  out.point(e.viewTarget);
  out.real(e.viewHeight);
  out.real(e.twistAngle);
  out.u8(e.viewportStatus !== 0 ? 1 : 0);
  out.u32(e.viewportId);
  out.u32(e.viewportStatus);
  out.real(e.viewTargetZ);
  for (const c of e.viewDirection) out.real(c);
  out.point(e.snapBase);
  out.point(e.snapSpacing);
  out.point(e.gridSpacing);
  out.u32(e.statusFlags);
  out.u8(e.renderMode);
  out.u8(0);
  out.i16(0);
  out.u32(e.frozenLayers.length);
  for (const name of e.frozenLayers) out.str(name);
  out.str(e.clipBoundaryHandle);
}

function writeEntity(out, e) {
  out.u8(e.type);
  out.u8((e.colorByLayer ? 1 : 0) | (e.closed ? 2 : 0) | (e.linetypeByLayer ? 4 : 0));
  out.u16(e.linetype);
  out.real(e.linetypeScale);
  out.u32(e.layer);
  out.u32(e.color);
  out.i32(e.ownerBlock);
  out.str(e.handle);
  switch (e.type) {
    case 1: out.point(e.point); out.point(e.endPoint); break;
    case 2: out.point(e.point); break;
    case 3: out.point(e.point); out.real(e.radius); break;
    case 4: out.point(e.point); out.real(e.radius); out.real(e.startAngle); out.real(e.endAngle); break;
    case 5: writePolyline(out, e); break;
    case 6:
    case 7: writeText(out, e); break;
    case 8: writeInsert(out, e); break;
    case 9: writeLoops(out, e.loops); break;
    case 10: writeHatch(out, e); break;
    case 11: writeViewport(out, e); break;
    default: throw new Error(`staged entity of unknown type ${e.type}`);
  }
}

// The drawing's linetypes, then its dimension settings: a byte of the ones present, then their values.
function writeDrawingSettings(out, doc) {
  const linetypes = doc.linetypes ?? [];
  out.u32(linetypes.length);
  for (const l of linetypes) {
    out.str(l.name);
    out.str(l.description);
    out.u32(l.dashes.length);
    for (const d of l.dashes) out.real(d);
  }
  const d = doc.dimensions ?? {};
  const lengths = [d.textHeight, d.arrowSize, d.extOffset, d.extOverrun, d.tickSize, d.scale];
  let present = d.decimals !== undefined ? 0x40 : 0;
  lengths.forEach((v, bit) => { if (v !== undefined) present |= 1 << bit; });
  out.u8(present);
  for (const v of lengths) if (v !== undefined) out.real(v);
  if (d.decimals !== undefined) out.i32(d.decimals);
}

// The whole file as one buffer.
export function encodeStaging(doc) {
  const out = new Sink();
  out.len = HEADER_SIZE;
  out.real(doc.ltScale);
  out.real(doc.celtScale);
  writeDrawingSettings(out, doc);
  for (const l of doc.layers) writeLayer(out, l);
  for (const b of doc.blocks) writeBlock(out, b);
  for (const e of doc.entities) writeEntity(out, e);
  const file = out.buf.subarray(0, out.len);
  file.write('OVDWG01\0', 0, 'latin1');
  file.writeUInt32LE(STAGING_VERSION, 8);
  file.writeUInt32LE(HEADER_SIZE, 12);
  file.writeBigUInt64LE(BigInt.asUintN(64, doc.requestId), 16);
  file.writeBigUInt64LE(BigInt.asUintN(64, doc.sourceId), 24);
  file.writeBigUInt64LE(BigInt(doc.entities.length), 32);
  file.writeUInt32LE(doc.layers.length, 40);
  file.writeUInt32LE(doc.blocks.length, 44);
  file.writeUInt32LE(crc32(file.subarray(HEADER_SIZE)), 48);
  file.writeUInt32LE(0, 52);
  return file;
}
