// A drawing of release 12 as LibreDWG hands one to the bridge, staged by the bridge's own stager and written
// as a staging file (argument 1); the coverage lines go to standard output. LibreDWG reads such files entity
// after entity: a VERTEX names no polyline and an ATTRIB no insert (they follow them up to a SEQEND), the
// entities of a BLOCK name no owner when the block table does not give the block's place (LibreDWG then
// counts them to model space), a reference to a table record is its place in the table, an erased entity
// keeps its type with the top bit set, and handles are given only to entities that a block holds. Nothing
// here writes a real file of that release, so the test holds the bridge to what LibreDWG's reader makes of one.

import fs from 'node:fs';

import { Stager } from '../../../tools/dwgbridge/lib/stage.mjs';
import { encodeStaging } from '../../../tools/dwgbridge/lib/staging-writer.mjs';

const ENTITY = 0;
const OBJECT = 1;
const MODEL = 0x1fn;
const point = (x, y, z = 0) => ({ x, y, z });

// Table records and entities in file order: the tables, the entities section, the blocks section.
const records = [
  { fixed: 51, kind: OBJECT, name: 'LAYER', handle: 0x10n, fields: { name: '0', color: { index: 7 }, flag: 0, off: 0 } },
  { fixed: 51, kind: OBJECT, name: 'LAYER', handle: 0x11n, fields: { name: 'WALLS', color: { index: 1 }, flag: 0, off: 0 } },
  { fixed: 57, kind: OBJECT, name: 'LTYPE', handle: 0x14n, fields: { name: 'CONTINUOUS' } },
  { fixed: 57, kind: OBJECT, name: 'LTYPE', handle: 0x15n,
    fields: { name: 'CENTER2', description: 'Center (.5x)', numdashes: 4, dashes_r11: [0.75, -0.125, 0.125, -0.125] } },
  // Definitions the import refuses: named in the coverage lines, their lines drawn continuous.
  { fixed: 57, kind: OBJECT, name: 'LTYPE', handle: 0x17n, fields: { name: 'MANY', numdashes: 300 } },
  { fixed: 57, kind: OBJECT, name: 'LTYPE', handle: 0x18n, fields: { name: 'NAN', numdashes: 2, dashes_r11: [NaN, -0.5] } },
  { fixed: 53, kind: OBJECT, name: 'STYLE', handle: 0x16n, fields: { name: 'STANDARD', font_file: 'C:\\ACAD\\TXT.SHX' } },
  { fixed: 49, kind: OBJECT, name: 'BLOCK_HEADER', handle: MODEL, fields: { name: '*MODEL_SPACE' } },
  { fixed: 49, kind: OBJECT, name: 'BLOCK_HEADER', handle: 0x20n, fields: { name: 'DOOR', base_pt: point(1, 2) } },

  { fixed: 19, name: 'LINE', handle: 0x30n, owner: MODEL, fields: { start: point(0, 0), end: point(50, 0) } },
  { fixed: 15, name: 'POLYLINE_2D', handle: 0x31n, owner: MODEL, layer: 1, fields: { flag: 1 } },
  { fixed: 10, name: 'VERTEX_2D', fields: { flag: 0, point: point(0, 10), bulge: 0 } },
  { fixed: 10, name: 'VERTEX_2D', fields: { flag: 0, point: point(20, 10), bulge: 0.5 } },
  { fixed: 10, name: 'VERTEX_2D', fields: { flag: 0, point: point(20, 30), bulge: 0 } },
  { fixed: 6, name: 'SEQEND' },
  { fixed: 7, name: 'INSERT', handle: 0x32n, owner: MODEL, block: 0,
    fields: { ins_pt: point(100, 0), scale: point(0, 0, 0), rotation: 0, num_cols: 0, num_rows: 0 } },
  { fixed: 2, name: 'ATTRIB', handle: 0x33n, owner: MODEL,
    fields: { tag: 'NUMBER', text_value: 'A-101', ins_pt: point(101, 2), height: 2.5, width_factor: 0.8 } },
  { fixed: 6, name: 'SEQEND' },
  { fixed: 19, type: 0x80 | 1, name: 'LINE', handle: 0x34n, owner: MODEL, fields: { start: point(0, 0), end: point(0, 99) } },
  { fixed: 740, name: '3DLINE', handle: 0x35n, owner: MODEL, ltype: 1, fields: { start: point(0, 5), end: point(40, 5) } },
  { fixed: 743, name: 'JUMP', handle: 0x36n, owner: MODEL },

  { fixed: 4, name: 'BLOCK', fields: { name: 'DOOR', base_pt: point(1, 2) } },
  { fixed: 19, name: 'LINE', fields: { start: point(0, 0), end: point(0, 20) } },
  { fixed: 19, name: 'LINE', fields: { start: point(0, 20), end: point(9, 20) } },
  { fixed: 3, name: 'ATTDEF',
    fields: { tag: 'NUMBER', default_value: '?', ins_pt: point(1, 2), height: 2.5, width_factor: 0.8 } },
  { fixed: 5, name: 'ENDBLK' },
  // A block the table does not list.
  { fixed: 4, name: 'BLOCK', fields: { name: 'LOOSE', base_pt: point(0, 0) } },
  { fixed: 18, name: 'CIRCLE', fields: { center: point(0, 0), radius: 3 } },
  { fixed: 5, name: 'ENDBLK' },
];

// Pointers: an object is its index + 1; its tio, its entity part and references lie in ranges of their own.
// The type byte of each kind in files of these releases.
const R11_TYPES = { LINE: 1, CIRCLE: 3, BLOCK: 12, ENDBLK: 13, INSERT: 14, ATTDEF: 15, ATTRIB: 16, SEQEND: 17, JUMP: 18,
  POLYLINE_2D: 19, VERTEX_2D: 20, '3DLINE': 21 };

const TIO = 100000;
const ENT = 200000;
const REF = 300000;
const refs = [];
const reference = (r) => { refs.push(r); return REF + refs.length - 1; };
const recordAt = (ptr) => records[ptr - 1];
const byTio = (tio) => records[tio - TIO - 1];
const byEnt = (ent) => records[ent - ENT - 1];
const tableOf = (name) => records.map((r, i) => ({ r, i })).filter(({ r }) => r.kind === OBJECT && r.name === name);

for (const [i, r] of records.entries()) {
  r.kind ??= ENTITY;
  r.type ??= r.kind === ENTITY ? R11_TYPES[r.name] : r.fixed;
  r.fields ??= {};
  // A reference by place: no handle, the record's index in its table.
  if (r.block !== undefined) r.fields.block_header = reference({ absolute_ref: 0, r11_idx: r.block });
  if (r.name === 'BLOCK_HEADER' && r.fields.name === 'DOOR') {
    r.fields.block_entity = reference({ absolute_ref: 0, obj: records.findIndex((b) => b.name === 'BLOCK') + 1 });
  }
  if (r.name === 'ATTDEF') r.fields.style = reference({ absolute_ref: 0x16 });
  r.index = i;
}

const m = {
  dwg_dynapi_header_value: () => ({ success: false }),
  dwg_get_version_type: () => 18,
  dwg_get_num_objects: () => records.length,
  dwg_get_object: (data, i) => i + 1,
  dwg_object_get_fixedtype: (ptr) => recordAt(ptr).fixed,
  dwg_object_get_supertype: (ptr) => recordAt(ptr).kind,
  dwg_object_get_type: (ptr) => recordAt(ptr).type,
  dwg_object_get_dxfname: (ptr) => recordAt(ptr).name,
  dwg_object_to_object_tio: (ptr) => (recordAt(ptr).kind === OBJECT ? TIO + ptr : 0),
  dwg_object_to_entity_tio: (ptr) => (recordAt(ptr).kind === ENTITY ? TIO + ptr : 0),
  dwg_object_to_entity: (ptr) => ENT + ptr,
  dwg_dynapi_entity_value: (tio, field) => {
    const v = byTio(tio)?.fields[field];
    return v === undefined ? { success: false } : { success: true, data: v };
  },
  dwg_obj_get_handle_value: (ptr) => recordAt(ptr).handle ?? 0n,
  dwg_model_space_object: () => records.findIndex((r) => r.handle === MODEL) + 1,
  dwg_paper_space_object: () => 0,
  dwg_object_entity_get_ownerhandle_object: (ent) => {
    const owner = byEnt(ent).owner;
    return owner === undefined ? null : { absolute_ref: owner };
  },
  dwg_object_entity_get_invisible: () => 0,
  // Without an owner, an entity's mode counts it to model space.
  dwg_entity_owner: () => TIO + records.findIndex((r) => r.handle === MODEL) + 1,
  dwg_object_entity_get_layer_object_ref: (ent) => ({ absolute_ref: tableOf('LAYER')[byEnt(ent).layer ?? 0].r.handle }),
  dwg_object_entity_get_color_object: () => ({ index: 256 }),
  dwg_object_entity_get_ltype_flags: () => 0,
  dwg_object_entity_get_ltype_object_ref: (ent) => {
    const lt = byEnt(ent).ltype;
    return lt === undefined ? null : { absolute_ref: 0, r11_idx: lt };
  },
  dwg_object_entity_get_ltype_scale: () => 1,
  dwg_object_entity_get_xdicobjhandle_object: () => null,
  dwg_find_tablehandle_index: (data, idx, table) => {
    const name = table === 'BLOCK' ? 'BLOCK_HEADER' : table;
    const rows = tableOf(name).filter(({ r }) => r.fields.name !== '*MODEL_SPACE');
    return rows[idx] ? reference({ absolute_ref: rows[idx].r.handle }) : 0;
  },
  dwg_handle_name: () => '',
  dwg_object_ref: (ptr) => refs[ptr - REF] ?? null,
};

const stager = new Stager(m, 1, new TextDecoder('windows-1252'));
const doc = stager.run();
doc.requestId = 95n;
doc.sourceId = 12n;
fs.writeFileSync(process.argv[2], encodeStaging(doc));
process.stdout.write(`${stager.total} ${doc.entities.length}\n${stager.left.join('\n')}\n`);
