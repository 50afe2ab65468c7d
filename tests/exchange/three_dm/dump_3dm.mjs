// Prints what rhino3dm reads from a 3DM file, as JSON on standard output.
//   node dump_3dm.mjs <folder holding rhino3dm's node_modules> <file.3dm> [--counts]
// --counts leaves the objects out and gives their number per type.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [bridgeDir, file, mode] = process.argv.slice(2);
const rh = await createRequire(path.join(bridgeDir, 'package.json'))('rhino3dm')();

const model = rh.File3dm.fromByteArray(fs.readFileSync(file));
if (!model) {
  process.stdout.write(JSON.stringify({ readable: false }));
  process.exit(0);
}
const rgb = (c) => (c.r << 16) | (c.g << 8) | c.b;
const unit = model.settings().modelUnitSystem.value;
const out = {
  readable: true,
  archiveVersion: model.archiveVersion,
  applicationName: model.applicationName,
  applicationDetails: model.applicationDetails,
  applicationUrl: model.applicationUrl,
  unitSystem: Object.keys(rh.UnitSystem).find((k) => rh.UnitSystem[k]?.value === unit) ?? String(unit),
  layers: [],
};
for (let i = 0; i < model.layers().count; ++i) {
  const l = model.layers().get(i);
  out.layers.push({ name: l.name, index: l.index, color: rgb(l.color) });
}
const objects = model.objects();
if (mode === '--counts') {
  out.counts = {};
  for (let i = 0; i < objects.count; ++i) {
    const type = objects.get(i).geometry().constructor.name;
    out.counts[type] = (out.counts[type] ?? 0) + 1;
  }
} else {
  out.objects = [];
  for (let i = 0; i < objects.count; ++i) {
    const o = objects.get(i);
    const a = o.attributes();
    const g = o.geometry();
    let points = [];
    if (g instanceof rh.Point) points = [g.location];
    else if (g instanceof rh.LineCurve) points = [g.pointAtStart, g.pointAtEnd];
    else if (g instanceof rh.PolylineCurve) {
      const p = g.tryGetPolyline();
      for (let k = 0; k < p.count; ++k) points.push(p.get(k));
    }
    out.objects.push({ type: g.constructor.name, layer: a.layerIndex, colorFromObject: a.colorSource.value === 1,
      color: rgb(a.objectColor), points });
  }
}
process.stdout.write(JSON.stringify(out));
