// Writes the 3DM test models with rhino3dm and a manifest of what importing them must give.
//   node make_models.mjs <folder holding rhino3dm's node_modules> <output folder>
// The expectations are written here, object by object, as each one is added: counters, warning lines in the
// order the import meets them, and the geometry of chosen objects.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

import { retarget as retargetIn } from './retarget.mjs';

const [bridgeDir, outDir] = process.argv.slice(2);
const rh = await createRequire(path.join(bridgeDir, 'package.json'))('rhino3dm')();
const retarget = (...args) => retargetIn(rh, ...args);

function attributes(layerIndex = 0, color = null) {
  const a = new rh.ObjectAttributes();
  a.layerIndex = layerIndex;
  if (color) {
    a.colorSource = rh.ObjectColorSource.ColorFromObject;
    a.objectColor = { r: color[0], g: color[1], b: color[2], a: 255 };
  }
  return a;
}

function addLayer(file, name, color, { parent = null, visible = true } = {}) {
  const layer = new rh.Layer();
  layer.name = name;
  layer.color = { r: color[0], g: color[1], b: color[2], a: 255 };
  layer.visible = visible;
  if (parent !== null) layer.parentLayerId = file.layers().get(parent).id;
  return file.layers().add(layer);
}

function save(file, name) {
  fs.writeFileSync(path.join(outDir, name), file.toByteArray());
}

function counters() {
  return {
    definitions: 0, definitionComponents: 0, instances: 0, rootEntities: 0, prototypeEntities: 0,
    curveSourceBlocks: 0, unsupported: 0, wireframeProxies: 0, wireframeProxyEntities: 0, rejectedReferences: 0,
    flattened3dTransforms: 0, projectedReferences: 0,
  };
}

const PLACEHOLDER = '0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9';
const manifest = {};

// ---- objects.3dm: every kind of object, definitions and references, layers ----
{
  const file = new rh.File3dm();
  const c = counters();
  const definitionWarnings = [];
  const rootWarnings = [];
  const checks = [];

  addLayer(file, 'Default', [0, 0, 0]);
  addLayer(file, 'Arch', [10, 10, 10]);
  addLayer(file, 'Walls', [200, 0, 0], { parent: 1 });
  addLayer(file, 'Site', [20, 20, 20]);
  addLayer(file, 'Walls', [0, 0, 200], { parent: 3 });
  addLayer(file, 'Hidden', [0, 128, 0], { visible: false });
  const layers = [
    { name: 'Default', color: 0x000000, on: true },
    { name: 'Arch', color: 0x0a0a0a, on: true },
    { name: 'Walls', color: 0x0000c8, on: true },  // two layers of that name meet; the later colour stays
    { name: 'Site', color: 0x141414, on: true },
    { name: 'Hidden', color: 0x008000, on: false },
  ];

  // Definitions, in the order the import meets them.
  const defs = file.instanceDefinitions();
  const chairIndex = defs.add('Chair', '', '', '', [0, 0, 0],
    [new rh.LineCurve([0, 0, 0], [1, 0, 0]), rh.NurbsCurve.createFromCircle(new rh.Circle([0, 0, 0], 0.5))],
    [attributes(), attributes()]);
  const chair = defs.get(chairIndex).id;
  c.definitions += 1;
  c.definitionComponents += 2;
  c.prototypeEntities += 2;

  const nestedIndex = defs.add('Nested', '', '', '', [0, 0, 0],
    [new rh.InstanceReference(chair, rh.Transform.translationXYZ(0, 5, 0)),
      new rh.InstanceReference(chair, rh.Transform.translationXYZ(1, 0, 2))],
    [attributes(), attributes()]);
  const nested = defs.get(nestedIndex);
  const nestedMembers = nested.getObjectIds();
  c.definitions += 1;
  c.definitionComponents += 2;
  c.flattened3dTransforms += 1;
  definitionWarnings.push('3DM nested block transform contains 3D terms; current 2D block authority preserves its ' +
    `XY affine projection: ${nestedMembers[1]}`);

  const loopIndex = defs.add('Loop', '', '', '', [0, 0, 0],
    [new rh.LineCurve([0, 0, 0], [0, 1, 0]), new rh.InstanceReference(PLACEHOLDER, rh.Transform.identity())],
    [attributes(), attributes()]);
  const loop = defs.get(loopIndex);
  const loopMembers = loop.getObjectIds();
  retarget(file, loopMembers[1], PLACEHOLDER, loop.id);
  c.definitions += 1;
  c.definitionComponents += 1;
  c.prototypeEntities += 1;
  c.rejectedReferences += 1;
  definitionWarnings.push(`3DM nested block edge rejected (cycle or invalid definition): ${loopMembers[1]}`);

  const boxIndex = defs.add('Box', '', '', '', [0, 0, 0],
    [rh.Brep.createFromBoundingBox(new rh.BoundingBox([0, 0, 0], [1, 1, 1]))], [attributes()]);
  c.definitions += 1;
  c.definitionComponents += 12;
  c.prototypeEntities += 12;
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 12;

  const dotIndex = defs.add('Label', '', '', '', [0, 0, 0], [new rh.TextDot('x', [0, 0, 0])], [attributes()]);
  const dotMember = defs.get(dotIndex).getObjectIds()[0];
  c.definitions += 1;
  c.unsupported += 1;
  definitionWarnings.push(`3DM block geometry cannot be represented in the 2D CAD store: ${dotMember}`);
  checks.push({ what: 'definition', name: 'Chair', components: 2 });
  checks.push({ what: 'definition', name: 'Nested', components: 2 });
  checks.push({ what: 'definition', name: 'Box', components: 12 });
  void boxIndex;

  const objects = file.objects();
  // Root objects.
  let id = objects.addPoint([1, 2, 3], attributes(1, [10, 20, 30]));
  c.rootEntities += 1;
  checks.push({ what: 'point', key: id, at: [1, 2], color: 0x0a141e, layer: 'Arch' });

  const cloud = new rh.PointCloud();
  for (const p of [[0, 0, 0], [1, 0, 0], [2, 0, 5]]) cloud.add(p);
  id = objects.add(cloud, attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 3;
  c.prototypeEntities += 3;
  c.instances += 1;
  checks.push({ what: 'objectBlock', key: id, components: 3 });

  id = objects.addLine([0, 0, 0], [3, 4, 5], attributes(2));
  c.rootEntities += 1;
  checks.push({ what: 'line', key: id, a: [0, 0], b: [3, 4], layer: 'Walls' });

  id = objects.addPolyline([[0, 0, 0], [1, 0, 1], [1, 1, 2], [0, 1, 3]], attributes(5));
  c.rootEntities += 1;
  checks.push({ what: 'path', key: id, points: [[0, 0], [1, 0], [1, 1], [0, 1]], closed: false, layer: 'Hidden' });

  id = objects.addPolyline([[5, 5, 0], [6, 5, 0], [6, 6, 0], [5, 6, 0], [5, 5, 0]], attributes());
  c.rootEntities += 1;
  checks.push({ what: 'path', key: id, points: [[5, 5], [6, 5], [6, 6], [5, 6], [5, 5]], closed: true });

  id = objects.addArc(new rh.Arc([0, 0, 0], 2, Math.PI / 2), attributes());
  c.instances += 1;
  c.prototypeEntities += 1;
  c.curveSourceBlocks += 1;
  checks.push({ what: 'curveBlock', key: id, center: [0, 0], radius: 2, count: 65, closed: false,
    first: [2, 0], last: [0, 2] });

  id = objects.addCircle(new rh.Circle([10, 0, 0], 5), attributes());
  c.instances += 1;
  c.prototypeEntities += 1;
  c.curveSourceBlocks += 1;
  checks.push({ what: 'curveBlock', key: id, center: [10, 0], radius: 5, count: 65, closed: true });

  id = objects.addCurve(rh.NurbsCurve.create(false, 3, [[0, 0, 0], [1, 2, 0], [3, 2, 0], [4, 0, 0], [6, 1, 0]]),
    attributes());
  c.instances += 1;
  c.prototypeEntities += 1;
  c.curveSourceBlocks += 1;
  checks.push({ what: 'curveBlock', key: id, count: 65, closed: false, first: [0, 0], last: [6, 1] });

  const straight = new rh.PolyCurve();
  straight.appendSegment(new rh.LineCurve([0, 0, 0], [2, 0, 0]));
  straight.appendSegment(new rh.LineCurve([2, 0, 0], [2, 3, 0]));
  id = objects.addCurve(straight, attributes());
  c.rootEntities += 1;
  checks.push({ what: 'path', key: id, points: [[0, 0], [2, 0], [2, 3]], closed: false });

  const bent = new rh.PolyCurve();
  bent.appendSegment(new rh.LineCurve([5, 0, 0], [0, 5, 0]));
  bent.appendArc(new rh.Arc([0, 0, 0], 5, Math.PI / 2));
  id = objects.addCurve(bent, attributes());
  c.instances += 1;
  c.prototypeEntities += 1;
  c.curveSourceBlocks += 1;
  checks.push({ what: 'curveBlock', key: id, count: 65, closed: false });

  // A welded cube of six quads: 12 edges, of which the 4 vertical ones have no length in XY.
  const cube = new rh.Mesh();
  for (const v of [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]])
    cube.vertices().addPoint3d(...v);
  for (const f of [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]])
    cube.faces().addQuadFace(...f);
  id = objects.addMesh(cube, attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 8;
  c.prototypeEntities += 8;
  c.instances += 1;
  checks.push({ what: 'objectBlock', key: id, components: 8 });

  const box = () => rh.Brep.createFromBoundingBox(new rh.BoundingBox([0, 0, 0], [1, 2, 3]));
  id = objects.addBrep(box(), attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 12;
  c.prototypeEntities += 12;
  c.instances += 1;
  checks.push({ what: 'objectBlock', key: id, components: 12 });

  // The same box with a render mesh saved on every face.
  const meshed = box();
  for (let i = 0; i < meshed.faces().count; ++i) {
    const face = meshed.faces().get(i);
    const m = new rh.Mesh();
    const d0 = face.domain(0);
    const d1 = face.domain(1);
    for (const [u, v] of [[d0[0], d1[0]], [d0[1], d1[0]], [d0[1], d1[1]], [d0[0], d1[1]]]) {
      const p = face.pointAt(u, v);
      m.vertices().addPoint3d(p[0], p[1], p[2]);
    }
    m.faces().addQuadFace(0, 1, 2, 3);
    face.setMesh(m, rh.MeshType.Render);
  }
  id = objects.addBrep(meshed, attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 12;
  c.prototypeEntities += 12;
  c.instances += 1;
  manifest.meshedBrep = id;
  manifest.plainBrep = checks[checks.length - 1].key;

  id = objects.addExtrusion(rh.Extrusion.create(rh.NurbsCurve.createFromCircle(new rh.Circle([20, 0, 0], 1)), 4, true),
    attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 6;
  c.prototypeEntities += 6;
  c.instances += 1;
  checks.push({ what: 'objectBlock', key: id, components: 6 });

  id = objects.addSurface(rh.NurbsSurface.createRuledSurface(new rh.LineCurve([0, 0, 0], [4, 0, 0]),
    new rh.LineCurve([0, 3, 0], [4, 3, 0])), attributes());
  c.wireframeProxies += 1;
  c.wireframeProxyEntities += 6;
  c.prototypeEntities += 6;
  c.instances += 1;
  checks.push({ what: 'objectBlock', key: id, components: 6 });

  id = objects.add(new rh.TextDot('note', [0, 0, 0]), attributes());
  c.unsupported += 1;
  rootWarnings.push(`3DM model object cannot be represented in the 2D CAD store: ${id}`);

  id = objects.add(new rh.Hatch(), attributes());
  c.unsupported += 1;
  rootWarnings.push(`3DM model object cannot be represented in the 2D CAD store: ${id}`);

  id = objects.addInstanceObject(new rh.InstanceReference(chair, rh.Transform.translationXYZ(10, 0, 0)), attributes());
  c.instances += 1;
  checks.push({ what: 'instance', key: id, definition: 'Chair', origin: [10, 0] });

  id = objects.addInstanceObject(new rh.InstanceReference(chair, rh.Transform.translationXYZ(0, -4, 7)), attributes());
  c.instances += 1;
  c.flattened3dTransforms += 1;
  rootWarnings.push('3DM root block transform contains 3D terms; current 2D block authority preserves its XY affine ' +
    `projection: ${id}`);
  checks.push({ what: 'instance', key: id, definition: 'Chair', origin: [0, -4], sourceZ: 7 });

  const perspective = new rh.Transform(1);
  perspective.m30 = 0.25;
  id = objects.addInstanceObject(new rh.InstanceReference(chair, perspective), attributes());
  c.rejectedReferences += 1;
  rootWarnings.push(`3DM root block reference has a non-affine/invalid transform: ${id}`);

  const missing = '11111111-2222-3333-4444-555555555555';
  objects.addInstanceObject(new rh.InstanceReference(missing, rh.Transform.identity()), attributes());
  c.rejectedReferences += 1;
  rootWarnings.push(`3DM root block reference has no matching instance definition: ${missing}`);

  id = objects.addInstanceObject(new rh.InstanceReference(nested.id, rh.Transform.identity()), attributes());
  c.instances += 1;
  checks.push({ what: 'instance', key: id, definition: 'Nested', origin: [0, 0] });

  save(file, 'objects.3dm');
  manifest.objects = {
    file: 'objects.3dm',
    counters: c,
    warnings: [...definitionWarnings, ...rootWarnings,
      '3D Rhino geometry imported as grouped XY drafting wires; original Z/BRep/mesh surfaces are NOT retained as ' +
        'native 3D entities.',
      'Some Rhino object types could not be converted; consult the import report before editing.'],
    layers,
    checks,
  };
}

// ---- caps.3dm: 200 objects that cannot be represented and one point ----
{
  const file = new rh.File3dm();
  const warnings = [];
  for (let i = 0; i < 200; ++i) {
    const id = file.objects().add(new rh.TextDot(`t${i}`, [i, 0, 0]), attributes());
    warnings.push(`3DM model object cannot be represented in the 2D CAD store: ${id}`);
  }
  file.objects().addPoint([0, 0, 0], attributes());
  save(file, 'caps.3dm');
  manifest.caps = { file: 'caps.3dm', unsupported: 200, warnings: warnings.slice(0, 128) };
}

// ---- views.3dm: saved and named views, and objects seen through them ----
{
  const file = new rh.File3dm();
  const views = [];
  const addView = (table, name, location, direction, up, perspective) => {
    const info = new rh.ViewInfo();
    info.name = name;
    const vp = info.getViewport();
    vp.setCameraLocation(location);
    vp.setCameraDirection(direction);
    vp.setCameraUp(up);
    if (perspective) vp.changeToPerspectiveProjection(20, true, 50);
    info.setViewport(vp);
    (table === 'named' ? file.namedViews() : file.views()).add(info);
    const saved = info.getViewport();
    views.push({ table, name, perspective, location: saved.cameraLocation, direction: saved.cameraDirection,
      up: saved.cameraUp, near: saved.getFrustum().near });
  };
  addView('saved', 'Top', [0, 0, 100], [0, 0, -1], [0, 1, 0], false);
  addView('saved', 'Camera 2', [30, -40, 20], [-0.6, 0.8, -0.3], [0, 0, 1], true);
  addView('saved', 'perspective', [10, -20, 5], [-1, 2, -0.5], [0, 0, 1], true);
  addView('named', 'Plan', [0, 0, 50], [0, 0, -1], [0, 1, 0], false);
  addView('named', 'Cam', [12, -9, 7], [-1.2, 0.9, -0.6], [0, 0, 1], true);
  addView('named', '', [0, -50, 0], [0, 1, 0], [0, 0, 1], false);

  const objects = file.objects();
  // A circle of radius 2 in the plane y = 3, parallel to XZ, centred on the y axis.
  const xz = rh.NurbsCurve.createFromCircle(new rh.Circle([0, 0, 0], 2));
  xz.rotate(Math.PI / 2, [1, 0, 0], [0, 0, 0]);
  xz.translate([0, 3, 0]);
  const circleId = objects.addCurve(xz, attributes());
  const pointId = objects.addPoint([0, 1, 2], attributes());
  const bottomId = objects.addPoint([1, 2, 3], attributes());
  const polylineId = objects.addPolyline([[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]], attributes());
  save(file, 'views.3dm');
  manifest.views = { file: 'views.3dm', views, circle: circleId, point: pointId, bottomPoint: bottomId,
    polyline: polylineId };
}

// ---- projected.3dm: references expanded in a projection ----
{
  const file = new rh.File3dm();
  const defs = file.instanceDefinitions();
  const leaf = defs.get(defs.add('Leaf', '', '', '', [0, 0, 0], [new rh.Point([1, 0, 0])], [attributes()])).id;
  const pair = defs.get(defs.add('Pair', '', '', '', [0, 0, 0],
    [new rh.InstanceReference(leaf, rh.Transform.translationXYZ(0, 0, 0)),
      new rh.InstanceReference(leaf, rh.Transform.translationXYZ(0, 10, 0))],
    [attributes(), attributes()])).id;
  const loopIndex = defs.add('Loop', '', '', '', [0, 0, 0],
    [new rh.Point([0, 0, 7]), new rh.InstanceReference(PLACEHOLDER, rh.Transform.translationXYZ(1, 1, 1))],
    [attributes(), attributes()]);
  const loop = defs.get(loopIndex);
  retarget(file, loop.getObjectIds()[1], PLACEHOLDER, loop.id);
  file.objects().addInstanceObject(new rh.InstanceReference(pair, rh.Transform.translationXYZ(100, 0, 0)),
    attributes());
  file.objects().addInstanceObject(new rh.InstanceReference(loop.id, rh.Transform.identity()), attributes());
  save(file, 'projected.3dm');
  // Top view: the pair gives (101, 0) and (101, 10); the loop its point once and a cycle warning.
  manifest.projected = {
    file: 'projected.3dm',
    points: [[101, 0], [101, 10], [0, 0]],
    counters: { ...counters(), rootEntities: 3, projectedReferences: 5, rejectedReferences: 1 },
    warnings: [`3DM projected-view block cycle/invalid definition skipped: ${loop.id}`,
      'Rhino view projection flattens block instances into 2D drafting geometry by design.'],
  };
}

// ---- meshes.3dm: welded and unwelded meshes with rhino3dm's own edge counts ----
{
  const file = new rh.File3dm();
  const meshes = [];
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (let k = 0; k < 12; ++k) {
    const welded = k % 2 === 0;
    const n = 6;  // an n x n grid of quads, some split into triangles
    const m = new rh.Mesh();
    const at = (i, j) => [i + (welded ? 0 : 0), j, Math.round(random() * 4) / 4];
    const heights = [];
    for (let i = 0; i <= n; ++i) for (let j = 0; j <= n; ++j) heights.push(at(i, j));
    const vertex = (i, j) => heights[i * (n + 1) + j];
    if (welded) {
      for (const v of heights) m.vertices().addPoint3d(...v);
    }
    for (let i = 0; i < n; ++i) {
      for (let j = 0; j < n; ++j) {
        if (random() < 0.2) continue;  // holes
        const corners = [[i, j], [i + 1, j], [i + 1, j + 1], [i, j + 1]];
        let idx;
        if (welded) {
          idx = corners.map(([a, b]) => a * (n + 1) + b);
        } else {
          // Every face its own vertices; equal coordinates still meet in the edge list.
          idx = corners.map(([a, b]) => m.vertices().addPoint3d(...vertex(a, b)));
        }
        if (random() < 0.5) m.faces().addQuadFace(...idx);
        else {
          m.faces().addTriFace(idx[0], idx[1], idx[2]);
          m.faces().addTriFace(idx[0], idx[2], idx[3]);
        }
      }
    }
    const id = file.objects().addMesh(m, attributes());
    meshes.push({ key: id, welded, topologyEdges: m.topologyEdges().count });
  }
  save(file, 'meshes.3dm');
  manifest.meshes = { file: 'meshes.3dm', meshes };
}

// ---- chain.3dm: nested references 64 and 65 deep ----
{
  const file = new rh.File3dm();
  const defs = file.instanceDefinitions();
  // ids[0] holds the point; every later definition places the one before it one unit further along x.
  const chain = (name, depth) => {
    const ids = [defs.get(defs.add(`${name}0`, '', '', '', [0, 0, 0], [new rh.Point([0, 0, 0])], [attributes()])).id];
    for (let d = 1; d < depth; ++d) {
      ids.push(defs.get(defs.add(`${name}${d}`, '', '', '', [0, 0, 0],
        [new rh.InstanceReference(ids[d - 1], rh.Transform.translationXYZ(1, 0, 0))], [attributes()])).id);
    }
    return ids;
  };
  const deep64 = chain('A', 64);
  const deep65 = chain('B', 65);
  file.objects().addInstanceObject(new rh.InstanceReference(deep64[63], rh.Transform.identity()), attributes());
  file.objects().addInstanceObject(new rh.InstanceReference(deep65[64], rh.Transform.translationXYZ(0, 5, 0)),
    attributes());
  save(file, 'chain.3dm');
  // Top view: 64 references reach their point; of 65, the innermost is refused.
  manifest.chain = {
    file: 'chain.3dm',
    points: [[63, 0]],
    counters: { ...counters(), rootEntities: 1, projectedReferences: 129, rejectedReferences: 1 },
    warnings: ['3DM projected-view block expansion limit reached (nesting depth 64 or 1000000 member visits): ' +
      deep65[0], 'Rhino view projection flattens block instances into 2D drafting geometry by design.'],
  };
}

fs.writeFileSync(path.join(outDir, 'manifest.json'), JSON.stringify(manifest, null, 1));
