// orvaline_mcp driven by the official MCP TypeScript SDK client over stdio, on the committed test drawing
// (tests/data/mcp/drawing.ovbin; the same drawing as servedDrawing() in tests/mcp/mcp_test_support.h).
// Usage: node mcp_client_test.mjs <orvaline_mcp> <drawing.ovbin> <orvaline_cli>

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ListToolsResultSchema, ToolAnnotationsSchema, ToolSchema } from "@modelcontextprotocol/sdk/types.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";

const [server, fixture, cli] = process.argv.slice(2);
assert.ok(server && fixture && cli, "usage: node mcp_client_test.mjs <orvaline_mcp> <drawing.ovbin> <orvaline_cli>");

// What the drawing holds, as the fixture builds it.
const layers = [
  { id: 0, name: "0", color: 0xffffff },
  { id: 1, name: "Walls", color: 0xff8800 },
];
const entities = [
  { id: 1, type: "line", layer: 1, color: 0xff0000, points: [[0, 0], [100, 50]] },
  { id: 2, type: "line", layer: 0, color: 0xffffff, points: [[10, 10], [40, 50]] },
  { id: 3, type: "polyline", layer: 1, color: 0xffffff, points: [[0, 0], [60, 0], [60, 30], [0, 30]] },
  { id: 4, type: "text", layer: 0, color: 0xffffff, points: [[5, 5]] },  // extent depends on the font
  { id: 5, type: "surface", layer: 1, color: 0xffffff, points: [[100, 0], [140, 0], [140, 20], [100, 20]] },
  { id: 6, type: "line", layer: 0, color: 0xffffff, points: [[0, 0], [0, 9]] },  // the block's two lines
  { id: 7, type: "line", layer: 0, color: 0xffffff, points: [[0, 0], [9, 0]] },
];
const readTools = ["get_document_info", "get_selection", "get_layers", "get_entity", "query_xrefs",
  "measure_distance", "measure_area"];
const writeTools = ["select_entities", "set_current_layer", "create_layer", "move", "rotate", "mirror", "offset",
  "join", "arraycurve", "planarsrf"];

function boundsOf(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return { min_x: Math.min(...xs), min_y: Math.min(...ys), max_x: Math.max(...xs), max_y: Math.max(...ys) };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orv-mcp-node-"));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function copyOfFixture(name) {
  const file = path.join(scratch, name);
  fs.copyFileSync(fixture, file);
  return file;
}

async function connect(args) {
  const transport = new StdioClientTransport({ command: server, args, stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (chunk) => { stderr += chunk; });
  const client = new Client({ name: "orvaline-node-test", version: "1.0.0" });
  await client.connect(transport);
  return { client, stderr: () => stderr, pid: transport.pid };
}

// orvaline_cli on a drawing: the lines are typed after loading it (when it exists), then it is saved.
function cliEdit(file, lines) {
  const load = fs.existsSync(file) ? [`LOAD ${file}`] : [];
  const run = spawnSync(cli, { input: [...load, ...lines, `SAVE ${file}`, "QUIT", ""].join("\n"), encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /Saved\.\n/, run.stdout);
}

// Resident and peak resident memory of a process, in bytes.
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]) * 1024;
  return { resident: kib("VmRSS"), peak: kib("VmHWM") };
}

// A tool call's text, parsed when it succeeded.
async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  const text = result.content[0].text;
  return result.isError ? { error: text } : { value: JSON.parse(text) };
}

async function ok(client, name, args) {
  const r = await call(client, name, args);
  assert.equal(r.error, undefined, `${name} failed: ${r.error}`);
  return r.value;
}

test("an agent reads, previews, commits and writes back", async () => {
  const file = copyOfFixture("served.ovbin");
  const original = fs.readFileSync(file);
  const { client, stderr } = await connect(["--document", file, "--allow-commit", "--writeback"]);
  try {
    assert.deepEqual(client.getServerVersion(), {
      name: "Orvaline Vantrelix", version: "1.5.46r",
      description: "Deterministic CAD geometry authority for Orvaline documents",
    });
    assert.match(client.getInstructions(), /preview-first/);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [...readTools, ...writeTools, "commit_preview", "discard_preview"]);
    for (const tool of tools) assert.equal(tool.inputSchema.type, "object");

    // Read tools, checked against what the drawing holds.
    const info = await ok(client, "get_document_info");
    assert.deepEqual({ ...info, geometry_revision: undefined }, {
      entities: entities.length, layers: layers.length, block_definitions: 1, block_instances: 1, xrefs: 0,
      current_layer: 0, geometry_revision: undefined, ctb_enabled: true,
    });
    assert.ok(Number.isInteger(info.geometry_revision) && info.geometry_revision > 0);
    assert.deepEqual(await ok(client, "get_selection"), { entities: [], blocks: [], semantic_count: 0 });
    const listed = await ok(client, "get_layers");
    assert.deepEqual(listed.map((l) => ({ id: l.id, name: l.name, color: l.color })), layers);
    assert.ok(listed.every((l) => l.on && !l.frozen && !l.locked && l.plottable && l.linetype === "Continuous"));
    for (const e of entities) {
      const got = await ok(client, "get_entity", { entity: e.id });
      assert.equal(got.id, e.id);
      assert.equal(got.type, e.type);
      assert.equal(got.layer, e.layer);
      assert.equal(got.color, e.color);
      const expected = boundsOf(e.points);
      if (e.type === "text") {
        // From the insertion point along the baseline; the descenders reach below it.
        assert.equal(got.bounds.min_x, expected.min_x);
        assert.ok(got.bounds.min_y < expected.min_y);
        assert.ok(got.bounds.max_x > expected.max_x && got.bounds.max_y > expected.max_y);
      } else {
        assert.deepEqual(got.bounds, expected, `entity ${e.id}`);
      }
    }
    assert.deepEqual(await call(client, "get_entity", { entity: entities.length + 1 }),
      { error: "get_entity: entity not found" });
    assert.deepEqual(await ok(client, "query_xrefs"), []);
    const [a, b] = entities[0].points;
    const dx = b[0] - a[0], dy = b[1] - a[1];
    assert.deepEqual(await ok(client, "measure_distance", { a: { x: a[0], y: a[1] }, b: { x: b[0], y: b[1] } }),
      { distance: Math.sqrt(dx * dx + dy * dy) });
    // The outline and the surface by their extents.
    assert.deepEqual(await ok(client, "measure_area", { entity: 3 }), { area: 60 * 30 });
    assert.deepEqual(await ok(client, "measure_area", { entity: 5 }), { area: 40 * 20 });
    assert.deepEqual(await call(client, "measure_area", { entity: 1 }),
      { error: "measure_area: entity has no measurable closed area" });

    // Previews leave the drawing alone.
    const move = await ok(client, "move", { inputs: [
      { kind: "entity", id: 1 }, { kind: "point", x: 0, y: 0 }, { kind: "point", x: 10, y: 5 }] });
    assert.equal(move.preview_id, 1);
    assert.equal(move.summary.document_changed, true);
    assert.equal(move.summary.entities_after, entities.length);
    assert.equal(move.summary.message, "MOVE complete");
    const select = await ok(client, "select_entities", { entities: [3, 5, 3] });
    assert.deepEqual(select.summary, {
      entities_before: 7, entities_after: 7, layers_before: 2, layers_after: 2, selection_before: 0,
      selection_after: 2, document_changed: false, message: "Selection preview: 2 entity(s)",
    });
    assert.deepEqual((await ok(client, "get_entity", { entity: 1 })).bounds, boundsOf(entities[0].points));
    assert.deepEqual(fs.readFileSync(file), original);

    // Commit, read the change back, find it in the file.
    assert.deepEqual(await ok(client, "commit_preview", { preview_id: move.preview_id }),
      { committed: true, preview_id: 1, saved: true, file });
    const moved = entities[0].points.map(([x, y]) => [x + 10, y + 5]);
    assert.deepEqual((await ok(client, "get_entity", { entity: 1 })).bounds, boundsOf(moved));
    const written = fs.readFileSync(file);
    assert.notDeepEqual(written, original);
    assert.deepEqual(await ok(client, "commit_preview", { preview_id: select.preview_id }),
      { committed: true, preview_id: 2, saved: true, file });
    assert.deepEqual(await ok(client, "get_selection"), { entities: [3, 5], blocks: [], semantic_count: 0 });
    assert.deepEqual(await call(client, "commit_preview", { preview_id: 1 }),
      { error: "MCP service: preview 1 was already committed" });

    // A second server on the written file sees the moved line.
    const again = await connect(["--document", file]);
    try {
      assert.deepEqual((await ok(again.client, "get_entity", { entity: 1 })).bounds, boundsOf(moved));
    } finally {
      await again.client.close();
    }
  } finally {
    await client.close();
  }
  assert.match(stderr(), /^Orvaline MCP v1\.5\.46r ready; transport=stdio; commit=policy-enabled; writeback=configured\n/);
});

test("without --allow-commit a preview stays detached and the file untouched", async () => {
  const file = copyOfFixture("preview-only.ovbin");
  const original = fs.readFileSync(file);
  const { client, stderr } = await connect(["--document", file]);
  try {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 18);
    assert.ok(!tools.some((t) => t.name === "commit_preview"));
    const move = await ok(client, "move", { inputs: [
      { kind: "entity", id: 2 }, { kind: "point", x: 0, y: 0 }, { kind: "point", x: -5, y: 0 }] });
    assert.deepEqual(await call(client, "commit_preview", { preview_id: move.preview_id }),
      { error: "commit_preview denied by Orvaline host policy" });
    assert.deepEqual((await ok(client, "get_entity", { entity: 2 })).bounds, boundsOf(entities[1].points));
    assert.deepEqual(await ok(client, "discard_preview", { preview_id: move.preview_id }),
      { discarded: true, preview_id: move.preview_id });
  } finally {
    await client.close();
  }
  assert.deepEqual(fs.readFileSync(file), original);
  assert.equal(stderr(), "Orvaline MCP v1.5.46r ready; transport=stdio; commit=preview-only\n");
});

test("measure_area of polylines drawn by orvaline_cli: a closed square has its area, an open one none",
  async () => {
    const file = path.join(scratch, "areas.ovbin");
    cliEdit(file, ["POLYLINE 0,0 10,0 10,10 0,10 C", "POLYLINE 20,0 30,0 30,10 20,10", ""]);
    const { client } = await connect(["--document", file]);
    try {
      assert.deepEqual(await ok(client, "measure_area", { entity: 1 }), { area: 100 });
      assert.deepEqual(await call(client, "measure_area", { entity: 2 }),
        { error: "measure_area: entity has no measurable closed area" });
      assert.deepEqual(await call(client, "measure_area", { entity: 3 }),
        { error: "measure_area: entity has no measurable closed area" });
    } finally {
      await client.close();
    }
  });

test("previews of a large drawing hold what they change, within a fixed budget", async (t) => {
  const file = path.join(scratch, "large.ovbin");
  cliEdit(file, ["LINE 0,0 1,0", "", "ARRAY 700 700 2,2"]);
  const { client, pid } = await connect(["--document", file, "--allow-commit"]);
  try {
    assert.equal((await ok(client, "get_document_info")).entities, 490000);
    const loaded = memoryOf(pid).resident;
    // Sixteen pending previews, the most the server keeps.
    for (let i = 1; i <= 16; i++) {
      const preview = await ok(client, "create_layer", {});
      assert.equal(preview.preview_id, i);
      assert.equal(preview.summary.layers_after, 2);
    }
    // The server's own budget for everything pending is 512 MiB; one preview at work needs a few copies of
    // this drawing of 29 MB on top of the loaded one.
    const grown = memoryOf(pid).peak - loaded;
    t.diagnostic(`loaded ${loaded} bytes resident; peak ${grown} bytes above that`);
    if (!process.env.ORV_SANITIZED_BUILD)
      assert.ok(grown < 512 * 1024 * 1024, `peak ${grown} bytes above the loaded drawing`);
    assert.deepEqual(await ok(client, "commit_preview", { preview_id: 16 }), {
      committed: true, preview_id: 16, saved: false,
      note: `the server runs without --writeback: the commit is only in the server's drawing, and ${file} is unchanged`,
    });
    assert.equal((await ok(client, "get_layers")).length, 2);
  } finally {
    await client.close();
  }
});

test("a drawing another program saved meanwhile is never overwritten", async () => {
  const file = copyOfFixture("shared.ovbin");
  const { client } = await connect(["--document", file, "--allow-commit", "--writeback"]);
  try {
    const move = await ok(client, "move", { inputs: [
      { kind: "entity", id: 1 }, { kind: "point", x: 0, y: 0 }, { kind: "point", x: 10, y: 5 }] });
    cliEdit(file, ["LINE 0,100 5,105", "", "LINE 1,100 6,105", "", "LINE 2,100 7,105", ""]);
    const saved = fs.readFileSync(file);
    assert.deepEqual(await call(client, "commit_preview", { preview_id: move.preview_id }), {
      error: "writeback failed and commit was rolled back: the file changed on disk since it was opened",
    });
    assert.deepEqual(fs.readFileSync(file), saved);
    // The live drawing is as before the commit.
    assert.deepEqual((await ok(client, "get_entity", { entity: 1 })).bounds, boundsOf(entities[0].points));
    assert.equal((await ok(client, "get_document_info")).entities, entities.length);
  } finally {
    await client.close();
  }
  const reader = await connect(["--document", file]);
  try {
    assert.equal((await ok(reader.client, "get_document_info")).entities, entities.length + 3);
  } finally {
    await reader.client.close();
  }
});

// Every property of a schema, nested ones included, with where it sits.
function* propertiesOf(schema, where) {
  for (const [name, property] of Object.entries(schema.properties ?? {})) {
    yield [`${where}.${name}`, property];
    yield* propertiesOf(property, `${where}.${name}`);
  }
  if (schema.items) yield* propertiesOf(schema.items, `${where}[]`);
  for (const choice of schema.oneOf ?? []) yield* propertiesOf(choice, `${where}|`);
}

test("the tool list passes the SDK's schemas, and every tool and input property says what it is for", async () => {
  const { client } = await connect(["--allow-commit"]);
  try {
    const raw = await client.request({ method: "tools/list" }, ListToolsResultSchema.passthrough());
    const listed = ListToolsResultSchema.parse(raw);
    assert.equal(listed.tools.length, 19);
    const validator = new AjvJsonSchemaValidator();
    let described = 0;
    for (const tool of raw.tools) {
      // Nothing the SDK's tool schema does not know, and annotations of the MCP's own kind.
      assert.deepEqual(Object.keys(ToolSchema.strict().parse(tool)).sort(),
        ["annotations", "description", "inputSchema", "name", "title"]);
      ToolAnnotationsSchema.strict().parse(tool.annotations);
      assert.equal(tool.annotations.title, tool.title);
      assert.equal(typeof tool.annotations.readOnlyHint, "boolean");
      assert.equal(tool.annotations.readOnlyHint, readTools.includes(tool.name), tool.name);
      assert.equal(tool.annotations.openWorldHint, false);
      for (const [where, property] of propertiesOf(tool.inputSchema, tool.name)) {
        assert.ok(typeof property.description === "string" && property.description.length > 10, where);
        described += 1;
      }
      // A JSON Schema a validator compiles, and that admits no member it does not name.
      assert.equal(validator.getValidator(tool.inputSchema)({ bogus: 1 }).valid, false, tool.name);
    }
    assert.equal(described, 132);
    assert.ok(raw.tools.find((t) => t.name === "move").annotations.destructiveHint);
    assert.ok(!raw.tools.find((t) => t.name === "create_layer").annotations.destructiveHint);
  } finally {
    await client.close();
  }
});

test("an agent moves and joins chosen entities, makes a named layer current and finds texts, each saved",
  async () => {
    const file = path.join(scratch, "edits.ovbin");
    const rooms = Array.from({ length: 24 }, (_, i) => `TEXT ${10 * i},50 Room ${i + 1}`);
    cliEdit(file, ["LINE 0,0 10,0", "", "LINE 10,0 10,10", "", "LINE 100,0 110,0", "", "LINE 100,5 110,5", "",
      ...rooms, "TEXT 0,-20 Stair"]);
    const { client } = await connect(["--document", file, "--allow-commit", "--writeback"]);
    const { tools } = await client.listTools();
    const validator = new AjvJsonSchemaValidator();
    const schemaOf = Object.fromEntries(tools.map((t) => [t.name, validator.getValidator(t.inputSchema)]));
    // Every call below is checked against the tool's own input schema first.
    const edit = async (name, args) => {
      assert.ok(schemaOf[name](args).valid, `${name} ${JSON.stringify(args)}: ${schemaOf[name](args).errorMessage}`);
      const preview = await ok(client, name, args);
      return ok(client, "commit_preview", { preview_id: preview.preview_id });
    };
    // What a fresh server reads in the saved file.
    const saved = async (name, args) => {
      const reader = await connect(["--document", file]);
      try {
        return await ok(reader.client, name, args);
      } finally {
        await reader.client.close();
      }
    };
    try {
      // 24 texts found by their string in one call, with what they say and where.
      const found = await ok(client, "get_entity", { text: "room" });
      assert.equal(found.matched, 24);
      assert.equal(found.truncated, false);
      assert.deepEqual(found.entities.map((e) => e.text), rooms.map((_, i) => `Room ${i + 1}`));
      assert.deepEqual(found.entities[3].position, { x: 30, y: 50 });
      assert.ok(found.entities.every((e) => e.type === "text" && e.height > 0 && e.shown === e.text));

      // Two chosen lines moved together.
      await edit("move", { inputs: [{ kind: "entity", id: 3 }, { kind: "entity", id: 4 },
        { kind: "point", x: 0, y: 0 }, { kind: "point", x: 0, y: 20 }] });
      assert.deepEqual((await saved("get_entity", { entity: 3 })).bounds, { min_x: 100, min_y: 20, max_x: 110, max_y: 20 });
      assert.deepEqual((await saved("get_entity", { entity: 4 })).bounds, { min_x: 100, min_y: 25, max_x: 110, max_y: 25 });

      // Two chosen lines joined into one polyline.
      await edit("join", { inputs: [{ kind: "entity", id: 1 }, { kind: "entity", id: 2 }] });
      const lines = await saved("get_entity", { type: "line" });
      assert.deepEqual(lines.entities.map((e) => e.id), [3, 4]);
      const joined = (await saved("get_entity", { type: "polyline" })).entities;
      assert.equal(joined.length, 1);
      assert.deepEqual(joined[0].bounds, { min_x: 0, min_y: 0, max_x: 10, max_y: 10 });

      // The committed selection: the two moved lines go back down.
      await edit("select_entities", { entities: [3, 4] });
      await edit("move", { inputs: [{ kind: "point", x: 0, y: 0 }, { kind: "token", value: "@0,-20" }] });
      assert.deepEqual((await saved("get_entity", { entity: 3 })).bounds, { min_x: 100, min_y: 0, max_x: 110, max_y: 0 });

      // A named layer, made current, then current again after another.
      await edit("create_layer", { inputs: [{ kind: "token", value: "Doors" }] });
      await edit("set_current_layer", { inputs: [{ kind: "token", value: "0" }] });
      await edit("set_current_layer", { inputs: [{ kind: "token", value: "Doors" }] });
      const layers = await saved("get_layers", {});
      const doors = layers.find((l) => l.name === "Doors");
      assert.ok(doors, JSON.stringify(layers));
      assert.equal((await saved("get_document_info", {})).current_layer, doors.id);

      // A failure says why.
      const refused = await call(client, "create_layer", { inputs: [{ kind: "token", value: "doors" }] });
      assert.match(refused.error, /a layer named "doors" already exists/);
    } finally {
      await client.close();
    }
  });

test("a long call reports its progress and a cancel ends it at once", async (t) => {
  const file = path.join(scratch, "long.ovbin");
  cliEdit(file, ["LINE 0,0 1,0", "", "ARRAY 700 600 2,2"]);
  const { client } = await connect(["--document", file, "--allow-commit"]);
  client.onerror = () => {};  // a progress notice already on its way when the cancel left is no fault
  const moveAll = { name: "move", arguments: { inputs: [{ kind: "token", value: "ALL" },
    { kind: "point", x: 0, y: 0 }, { kind: "point", x: 5, y: 5 }] } };
  try {
    assert.equal((await ok(client, "get_document_info")).entities, 420000);
    const seen = [];
    const started = Date.now();
    const done = await client.callTool(moveAll, undefined, { onprogress: (p) => seen.push(p), timeout: 600000 });
    const whole = Date.now() - started;
    assert.equal(done.isError, undefined, JSON.stringify(done));
    // Each stage in turn, and while one lasts, notices again between its number and the next.
    const stages = seen.filter((p) => Number.isInteger(p.progress));
    assert.ok(stages.length >= 8, JSON.stringify(seen));
    stages.forEach((p, i) => assert.equal(p.progress, i));
    seen.forEach((p, i) => {
      if (i > 0) assert.ok(p.progress > seen[i - 1].progress, JSON.stringify(seen));
      assert.equal(p.total, seen[0].total);
      assert.equal(typeof p.message, "string");
    });

    // Cancelled while MOVE works on the entities: the call ends with the abort, the next call is answered
    // about as soon as the drawing is given back, and nothing changed.
    const controller = new AbortController();
    let cancelledAt = 0;
    const cancelled = client.callTool(moveAll, undefined, {
      signal: controller.signal,
      timeout: 600000,
      onprogress: (p) => {
        if (p.message.startsWith("answering input 3")) {
          cancelledAt = Date.now();
          controller.abort("the user changed their mind");
        }
      },
    });
    await assert.rejects(cancelled);
    const next = await ok(client, "get_entity", { entity: 1 });
    const after = Date.now() - cancelledAt;
    t.diagnostic(`a whole preview of 420000 entities: ${whole} ms; the next call ${after} ms after the cancel`);
    assert.deepEqual(next.bounds, { min_x: 0, min_y: 0, max_x: 1, max_y: 0 });
    // Still only the one preview pending: a commit of it applies it.
    assert.equal((await ok(client, "commit_preview", { preview_id: 1 })).committed, true);
    assert.deepEqual((await ok(client, "get_entity", { entity: 1 })).bounds, { min_x: 5, min_y: 5, max_x: 6, max_y: 5 });
    assert.equal((await call(client, "commit_preview", { preview_id: 2 })).error, "MCP service: preview id not found");
  } finally {
    await client.close();
  }
});

// What a DXF save of the file holds, read by ezdxf: a fresh orvaline_cli loads the file and saves it as DXF.
function dxfOf(file) {
  const dxf = `${file}.dxf`;
  const run = spawnSync(cli, { input: `LOAD ${file}\nSAVE ${dxf}\nQUIT\n`, encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /Saved\.\n/, run.stdout);
  const read = spawnSync("/usr/bin/python3", ["-c", `
import ezdxf, json, sys
d = ezdxf.readfile(sys.argv[1])
lines = [[round(v, 9) + 0.0 for v in (e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y)]
         for e in d.modelspace() if e.dxftype() == "LINE"]
print(json.dumps({"layers": [l.dxf.name for l in d.layers], "lines": lines}))`, dxf], { encoding: "utf8" });
  assert.equal(read.status, 0, read.stderr);
  return JSON.parse(read.stdout);
}

test("each edit does what was asked or fails saying why, and the saved file holds exactly what was committed",
  async () => {
    const file = copyOfFixture("asked.ovbin");
    const { client } = await connect(["--document", file, "--allow-commit", "--writeback"]);
    const commit = async (preview) => {
      assert.deepEqual(await ok(client, "commit_preview", { preview_id: preview.preview_id }),
        { committed: true, preview_id: preview.preview_id, saved: true, file });
    };
    try {
      // Nothing selected, the distance first: neither input is taken for the other.
      assert.deepEqual(await call(client, "offset", { inputs: [{ kind: "token", value: "5" },
        { kind: "entity", id: 1 }, { kind: "point", x: 50, y: 10 }] }), {
        error: "MCP command input failed: a token is not an entity id; name the object as {\"kind\":\"entity\","
          + "\"id\":5} [input 1 of 3, token \"5\", at \"Select object to offset:\"]",
      });
      assert.deepEqual(await call(client, "offset", { inputs: [{ kind: "entity", id: 2 },
        { kind: "token", value: "5" }, { kind: "entity", id: 1 }] }), {
        error: "MCP command input failed: an entity input answers only a prompt that selects objects "
          + "[input 3 of 3, entity 1, at \"Pick side with mouse:\"]",
      });

      // Two search results joined name an entity twice: it is edited once.
      const moved = await ok(client, "move", { inputs: [{ kind: "entity", id: 2 }, { kind: "entity", id: 2 },
        { kind: "point", x: 0, y: 0 }, { kind: "point", x: 10, y: 0 }] });
      await commit(moved);
      await commit(await ok(client, "rotate", { inputs: [{ kind: "entity", id: 1 }, { kind: "entity", id: 1 },
        { kind: "point", x: 0, y: 0 }, { kind: "token", value: "90" }] }));
      // A retry of a commit that stands says so.
      assert.deepEqual(await call(client, "commit_preview", { preview_id: moved.preview_id }),
        { error: `MCP service: preview ${moved.preview_id} was already committed` });

      // Layer names a DXF save or DXF readers refuse are refused when made; a good one is saved.
      for (const [name, why] of [["x\ny", "contains a line break"], ["a\u0000b", "contains a control character"],
        ["a\tb", "contains a control character"], ["w".repeat(100000), "is longer than 255 bytes"],
        ["Walls:old", "contains one of"]]) {
        const refused = await call(client, "create_layer", { inputs: [{ kind: "token", value: name }] });
        assert.ok(refused.error?.startsWith(`MCP command input failed: input 1: Layer name ${why}`), refused.error);
      }
      await commit(await ok(client, "create_layer", { inputs: [{ kind: "token", value: "Doors & windows" }] }));
    } finally {
      await client.close();
    }
    const saved = dxfOf(file);
    assert.deepEqual(saved.layers, ["0", "Walls", "Doors & windows", "Defpoints"]);
    assert.deepEqual(saved.lines, [[0, 0, -50, 100], [20, 10, 50, 50]]);
  });

test("a call cancelled while it waits is dropped, and a cancelled commit is either taken back or stands, once",
  async (t) => {
    const file = path.join(scratch, "cancels.ovbin");
    cliEdit(file, ["LINE 0,0 1,0", "", "ARRAY 700 600 2,2"]);
    const { client } = await connect(["--document", file, "--allow-commit", "--writeback"]);
    client.onerror = () => {};  // a progress notice already on its way when the cancel left is no fault
    const moveAll = (dx) => ({ name: "move", arguments: { inputs: [{ kind: "token", value: "ALL" },
      { kind: "point", x: 0, y: 0 }, { kind: "point", x: dx, y: 0 }] } });
    const firstLine = async () => {
      const reader = await connect(["--document", file]);
      try {
        return (await ok(reader.client, "get_entity", { entity: 1 })).bounds;
      } finally {
        await reader.client.close();
      }
    };
    try {
      // The second call waits while the first runs; its cancel drops it, so it makes no preview.
      const waiting = new AbortController();
      const first = client.callTool(moveAll(5), undefined,
        { timeout: 600000, onprogress: () => waiting.abort("the agent gave up") });
      const second = client.callTool(moveAll(7), undefined, { signal: waiting.signal, timeout: 600000 });
      await assert.rejects(second);
      assert.equal(JSON.parse((await first).content[0].text).preview_id, 1);
      assert.equal((await ok(client, "create_layer", {})).preview_id, 2);

      // Called off while its step is recorded: taken back before the save and still pending, or, when the
      // cancel comes after the last check, committed and saved. Either way the drawing moves once.
      const recording = new AbortController();
      await assert.rejects(client.callTool({ name: "commit_preview", arguments: { preview_id: 1 } }, undefined, {
        signal: recording.signal, timeout: 600000,
        onprogress: (p) => { if (p.message === "recording the undo step") recording.abort("changed my mind"); },
      }));
      const retry = await call(client, "commit_preview", { preview_id: 1 });
      t.diagnostic(retry.error ? "the cancel came too late: the commit stood" : "the commit was taken back in time");
      if (retry.error) assert.equal(retry.error, "MCP service: preview 1 was already committed");
      else assert.deepEqual(retry.value, { committed: true, preview_id: 1, saved: true, file });
      assert.deepEqual(await firstLine(), { min_x: 5, min_y: 0, max_x: 6, max_y: 0 });

      // Called off once the save began: it stands, and the retry says so.
      const moveBack = await ok(client, "move", moveAll(-5).arguments);
      const saving = new AbortController();
      await assert.rejects(client.callTool(
        { name: "commit_preview", arguments: { preview_id: moveBack.preview_id } }, undefined, {
          signal: saving.signal, timeout: 600000,
          onprogress: (p) => { if (p.message === "saving the drawing") saving.abort("too late"); },
        }));
      assert.deepEqual(await call(client, "commit_preview", { preview_id: moveBack.preview_id }),
        { error: `MCP service: preview ${moveBack.preview_id} was already committed` });
      assert.deepEqual(await firstLine(), { min_x: 0, min_y: 0, max_x: 1, max_y: 0 });
    } finally {
      await client.close();
    }
  });
