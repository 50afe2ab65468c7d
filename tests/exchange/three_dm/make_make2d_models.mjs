// Writes the 3DM models of the MAKE2D FROM3DM tests with rhino3dm.
//   node make_make2d_models.mjs <folder holding rhino3dm's node_modules> <output folder>

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

import { retarget as retargetIn } from './retarget.mjs';

const [bridgeDir, outDir] = process.argv.slice(2);
const rh = await createRequire(path.join(bridgeDir, 'package.json'))('rhino3dm')();
const retarget = (...args) => retargetIn(rh, ...args);
const PLACEHOLDER = '0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9';

function save(file, name) {
  fs.writeFileSync(path.join(outDir, name), file.toByteArray());
}

function mesh(vertices, faces) {
  const m = new rh.Mesh();
  for (const v of vertices) m.vertices().addPoint3d(...v);
  for (const f of faces) {
    if (f.length === 3) m.faces().addTriFace(...f);
    else m.faces().addQuadFace(...f);
  }
  return m;
}

// A closed box of 8 shared corners and 12 outward triangles.
function cube(x0, y0, z0, s) {
  const v = [];
  for (const z of [z0, z0 + s]) for (const y of [y0, y0 + s]) for (const x of [x0, x0 + s]) v.push([x, y, z]);
  const f = [[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6], [0, 1, 5], [0, 5, 4], [2, 6, 7], [2, 7, 3], [0, 4, 6],
    [0, 6, 2], [1, 3, 7], [1, 7, 5]];
  return mesh(v, f);
}

let seed = 71;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

// A closed star-shaped prism with a ragged top: shared vertices, fans for the caps, quads for the sides.
function randomSolid(cx, cy, n) {
  const v = [[cx, cy, 0]];
  const top = [];
  for (let i = 0; i < n; ++i) {
    const a = (2 * Math.PI * i) / n;
    const r = 1 + 2 * random();
    v.push([cx + r * Math.cos(a), cy + r * Math.sin(a), 0]);
    top.push([cx + r * Math.cos(a), cy + r * Math.sin(a), 2 + 2 * random()]);
  }
  v.push(...top);
  v.push([cx, cy, 3]);
  const b = (i) => 1 + (i % n);
  const t = (i) => 1 + n + (i % n);
  const ct = 1 + 2 * n;
  const f = [];
  for (let i = 0; i < n; ++i) {
    f.push([0, b(i + 1), b(i)]);
    f.push([ct, t(i), t(i + 1)]);
    f.push([b(i), b(i + 1), t(i + 1), t(i)]);
  }
  return mesh(v, f);
}

const attributes = () => new rh.ObjectAttributes();

// ---- cube.3dm ----
{
  const file = new rh.File3dm();
  file.objects().addMesh(cube(0, 0, 0, 2), attributes());
  save(file, 'cube.3dm');
}

// ---- cylinder_brep.3dm: a capped cylinder whose faces carry render meshes made here ----
{
  const file = new rh.File3dm();
  const brep = rh.Brep.createFromCylinder(new rh.Cylinder(new rh.Circle([0, 0, 0], 1), 3), true, true);
  const n = 32;
  for (let k = 0; k < brep.faces().count; ++k) {
    const face = brep.faces().get(k);
    const du = face.domain(0);
    const dv = face.domain(1);
    const centre = face.pointAt((du[0] + du[1]) / 2, (dv[0] + dv[1]) / 2);
    let m;
    if (face.isPlanar(1e-9)) {
      // A cap: the disc, not the face's untrimmed rectangle.
      const v = [[0, 0, centre[2]]];
      const f = [];
      for (let i = 0; i < n; ++i) {
        const a = (2 * Math.PI * i) / n;
        v.push([Math.cos(a), Math.sin(a), centre[2]]);
        f.push([0, 1 + i, 1 + ((i + 1) % n)]);
      }
      m = mesh(v, f);
    } else {
      const v = [];
      const f = [];
      for (let i = 0; i <= n; ++i) {
        for (let j = 0; j <= 4; ++j) {
          v.push(face.pointAt(du[0] + ((du[1] - du[0]) * i) / n, dv[0] + ((dv[1] - dv[0]) * j) / 4));
        }
      }
      for (let i = 0; i < n; ++i) for (let j = 0; j < 4; ++j) f.push([i * 5 + j, (i + 1) * 5 + j, (i + 1) * 5 + j + 1, i * 5 + j + 1]);
      m = mesh(v, f);
    }
    if (!face.setMesh(m, rh.MeshType.Render)) throw new Error('setMesh refused');
  }
  file.objects().addBrep(brep, attributes());
  save(file, 'cylinder_brep.3dm');
  const bare = new rh.File3dm();
  bare.objects().addBrep(rh.Brep.createFromCylinder(new rh.Cylinder(new rh.Circle([0, 0, 0], 1), 3), true, true),
    attributes());
  save(bare, 'brep_without_meshes.3dm');
}

// ---- extrusion.3dm: a cylinder extrusion ----
{
  const file = new rh.File3dm();
  const circle = rh.NurbsCurve.createFromCircle(new rh.Circle([0, 0, 0], 1));
  file.objects().add(rh.Extrusion.create(circle, 3, true), attributes());
  save(file, 'extrusion.3dm');
}

// ---- random.3dm: ragged solids and a cube in front of them ----
{
  const file = new rh.File3dm();
  file.objects().addMesh(randomSolid(0, 0, 9), attributes());
  file.objects().addMesh(randomSolid(2.5, 1, 7), attributes());
  file.objects().addMesh(cube(1, -3, 0.5, 1.5), attributes());
  save(file, 'random.3dm');
}

// ---- refusals ----
{
  const withCurve = new rh.File3dm();
  withCurve.objects().addMesh(cube(0, 0, 0, 2), attributes());
  withCurve.objects().add(new rh.LineCurve([0, 0, 0], [5, 0, 0]), attributes());
  save(withCurve, 'with_curve.3dm');

  const fin = new rh.File3dm();
  fin.objects().addMesh(mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1]],
    [[0, 1, 2], [0, 1, 3], [0, 1, 4]]), attributes());
  save(fin, 'non_manifold.3dm');

  const chainFile = (depth, name) => {
    const file = new rh.File3dm();
    const defs = file.instanceDefinitions();
    const ids = [defs.get(defs.add('L0', '', '', '', [0, 0, 0], [cube(0, 0, 0, 1)], [attributes()])).id];
    for (let d = 1; d < depth; ++d) {
      ids.push(defs.get(defs.add(`L${d}`, '', '', '', [0, 0, 0],
        [new rh.InstanceReference(ids[d - 1], rh.Transform.translationXYZ(1, 0, 0))], [attributes()])).id);
    }
    file.objects().addInstanceObject(new rh.InstanceReference(ids[depth - 1], rh.Transform.identity()), attributes());
    save(file, name);
  };
  chainFile(64, 'chain64.3dm');
  chainFile(65, 'chain65.3dm');

  const loopFile = new rh.File3dm();
  const defs = loopFile.instanceDefinitions();
  const loop = defs.get(defs.add('Loop', '', '', '', [0, 0, 0],
    [cube(0, 0, 0, 1), new rh.InstanceReference(PLACEHOLDER, rh.Transform.translationXYZ(3, 0, 0))],
    [attributes(), attributes()]));
  retarget(loopFile, loop.getObjectIds()[1], PLACEHOLDER, loop.id);
  loopFile.objects().addInstanceObject(new rh.InstanceReference(loop.id, rh.Transform.identity()), attributes());
  save(loopFile, 'self_reference.3dm');

  // One definition placed twice side by side is drawn twice.
  const twice = new rh.File3dm();
  const tdefs = twice.instanceDefinitions();
  const box = tdefs.get(tdefs.add('Box', '', '', '', [0, 0, 0], [cube(0, 0, 0, 1)], [attributes()])).id;
  twice.objects().addInstanceObject(new rh.InstanceReference(box, rh.Transform.identity()), attributes());
  twice.objects().addInstanceObject(new rh.InstanceReference(box, rh.Transform.translationXYZ(3, 0, 0)), attributes());
  save(twice, 'placed_twice.3dm');

  // A placement that sends the box to infinity (projective row 0 0 0 0).
  const far = new rh.File3dm();
  const fdefs = far.instanceDefinitions();
  const fbox = fdefs.get(fdefs.add('Box', '', '', '', [0, 0, 0], [cube(0, 0, 0, 1)], [attributes()])).id;
  const xf = rh.Transform.identity();
  xf.m33 = 0;
  far.objects().addInstanceObject(new rh.InstanceReference(fbox, xf), attributes());
  save(far, 'infinite_transform.3dm');
}

// ---- ortho5_mix.3dm: a mesh cube, a circle and a point (which gives no wire) ----
{
  const file = new rh.File3dm();
  file.objects().addMesh(cube(0, 0, 0, 2), attributes());
  file.objects().add(rh.NurbsCurve.createFromCircle(new rh.Circle([5, 0, 0], 1)), attributes());
  file.objects().add(new rh.Point([9, 9, 9]), attributes());
  save(file, 'ortho5_mix.3dm');
}
