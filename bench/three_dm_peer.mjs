// The rhino3dm side of bench_three_dm, and the model it reads.
//   node three_dm_peer.mjs <folder holding rhino3dm's node_modules> make <file>     a 200k-line, 100k-triangle model
//   node three_dm_peer.mjs <folder ...> read <file>                                 rhino3dm's bare read
//   node three_dm_peer.mjs <folder ...> write <file> <lines>                        rhino3dm writing that many lines
//   node three_dm_peer.mjs <folder ...> torus <file>                                a closed 100,352-triangle torus

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [bridgeDir, command, file, count] = process.argv.slice(2);
const rh = await createRequire(path.join(bridgeDir, 'package.json'))('rhino3dm')();

if (command === 'make') {
  const model = new rh.File3dm();
  const objects = model.objects();
  for (let i = 0; i < 200000; ++i) {
    const x = (i % 500) * 2;
    const y = Math.floor(i / 500) * 2;
    objects.addLine([x, y, 0], [x + 1.5, y + 0.5, (i % 7) * 0.25]);
  }
  const mesh = new rh.Mesh();
  const n = 225;  // 224 x 224 quads, each two triangles: 100,352 triangles
  for (let i = 0; i < n; ++i)
    for (let j = 0; j < n; ++j) mesh.vertices().addPoint3d(i, j, Math.sin(i * 0.1) * Math.cos(j * 0.1));
  for (let i = 0; i < n - 1; ++i) {
    for (let j = 0; j < n - 1; ++j) {
      const a = i * n + j;
      mesh.faces().addTriFace(a, a + n, a + n + 1);
      mesh.faces().addTriFace(a, a + n + 1, a + 1);
    }
  }
  objects.addMesh(mesh, new rh.ObjectAttributes());
  fs.writeFileSync(file, model.toByteArray());
} else if (command === 'read') {
  const model = rh.File3dm.fromByteArray(fs.readFileSync(file));
  if (!model || model.objects().count !== 200001) process.exit(1);
} else if (command === 'write') {
  const model = new rh.File3dm();
  const objects = model.objects();
  for (let i = 0; i < Number(count); ++i) objects.addLine([i % 1000, Math.floor(i / 1000), 0], [i % 1000 + 0.5, Math.floor(i / 1000) + 0.5, 0]);
  fs.writeFileSync(file, model.toByteArray());
} else if (command === 'torus') {
  // The same torus as bench_make2d builds in memory: 224 x 224 quads around radii 10 and 3, tilted.
  const model = new rh.File3dm();
  const mesh = new rh.Mesh();
  const n = 224;
  for (let i = 0; i < n; ++i) {
    for (let j = 0; j < n; ++j) {
      const u = (2 * Math.PI * i) / n;
      const v = (2 * Math.PI * j) / n;
      const r = 10 + 3 * Math.cos(v);
      mesh.vertices().addPoint3d(r * Math.cos(u), r * Math.sin(u) * 0.8 + 3 * Math.sin(v) * 0.6,
        -r * Math.sin(u) * 0.6 + 3 * Math.sin(v) * 0.8);
    }
  }
  for (let i = 0; i < n; ++i) {
    for (let j = 0; j < n; ++j) {
      const a = i * n + j;
      const b = ((i + 1) % n) * n + j;
      const c = ((i + 1) % n) * n + ((j + 1) % n);
      const d = i * n + ((j + 1) % n);
      mesh.faces().addTriFace(a, b, c);
      mesh.faces().addTriFace(a, c, d);
    }
  }
  model.objects().addMesh(mesh, new rh.ObjectAttributes());
  fs.writeFileSync(file, model.toByteArray());
} else {
  process.exit(2);
}
