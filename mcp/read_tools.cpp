// The read tools: plain copies of what the live document holds, written by hand as compact JSON with a
// fixed member order.
#include <cmath>
#include <memory>
#include <sstream>

#include "core/commands/ops_measure.h"
#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/cad_text_content.h"
#include "mcp/service.h"
#include "mcp/tools.h"
#include "tool_parts.h"
#include "util/json/json.h"

namespace ov::mcp {

namespace {

// The registry that holds the document's external references: its own, else the one it is registered in
// while that still lives.
std::shared_ptr<XrefRegistry> registryOf(const Document& d) {
    // Locking the weak reference yields a shared_ptr, so the registry stays alive for as long as
    // the caller holds the result. When neither source gives one the result is null, and both
    // callers then fall back to the document's xrefTree.
    return d.xrefRegistry ? d.xrefRegistry : d.xrefOwnerRegistry.lock();
}

// Used to turn a text's stored rotation from radians into the degrees that writeEntity reports.
constexpr double kPi = 3.141592653589793;

// Callers put no quotation marks of their own around the result, so the escaped form has to
// include them.
std::string jsonString(std::string_view bytes) { return json::escape(bytes); }

// The writer's number form: 17 significant digits, general notation.
std::string number(double d) { return json::stringify(json::Value(d)); }

// A stream prints a bool as 1 or 0 by default, which a JSON reader would take for a number.
const char* boolText(bool b) { return b ? "true" : "false"; }

// The status code is the index into the table. Gateway::xrefs casts a tree node's status straight
// to this code, so the order here must follow that enumeration; registry states are translated
// there first. Codes of 6 and above read as "unknown" instead of running off the table.
const char* xrefStatusName(std::uint8_t status) {
    static constexpr const char* kNames[] = {"unresolved", "resolved", "missing", "cycle", "invalid", "load_failed"};
    return status < 6 ? kNames[status] : "unknown";
}

// An empty list comes out as [], so the member that holds it is still an array.
void writeIds(std::ostringstream& out, const std::vector<std::uint64_t>& ids) {
    out << '[';
    for (std::size_t i = 0; i < ids.size(); ++i) out << (i ? "," : "") << ids[i];
    out << ']';
}

// ReadResult is filled by position: success flag, JSON, error text. WireServer::callTool looks at
// the flag and then uses just one of the two strings.
ReadResult failure(std::string text) { return {false, {}, std::move(text)}; }

ReadResult answer(const std::ostringstream& out) { return {true, out.str(), {}}; }

// A JSON array of the rows, each written by `write`.
template <class Row, class Write>
ReadResult arrayAnswer(const std::vector<Row>& rows, Write write) {
    std::ostringstream out;
    // No rows give [], which is a successful answer and not a failure.
    out << '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out << ',';
        write(out, rows[i]);
    }
    out << ']';
    return answer(out);
}

// One entity's record; a text adds what it says (as written and as shown), its height, insertion point and
// rotation.
void writeEntity(std::ostringstream& out, const EntityInfo& e) {
    // The mask keeps the low 24 bits of the colour and drops the rest, so 0xFF102030 is written as
    // the decimal number 1056816.
    out << "{\"id\":" << e.id << ",\"type\":\"" << entityTypeName(e.type) << "\",\"layer\":" << e.style.layer
        << ",\"color\":" << (e.style.color & 0xFFFFFFu) << ",\"bounds\":{\"min_x\":" << number(e.bounds.minX)
        << ",\"min_y\":" << number(e.bounds.minY) << ",\"max_x\":" << number(e.bounds.maxX)
        << ",\"max_y\":" << number(e.bounds.maxY) << '}';
    // These members appear only for entities that carry a text record, so a reader of the answer
    // has to test for them rather than expect nulls.
    if (e.text) {
        const TextInfo& t = *e.text;
        out << ",\"text\":" << jsonString(t.written) << ",\"shown\":" << jsonString(t.shown)
            << ",\"height\":" << number(t.height) << ",\"position\":{\"x\":" << number(t.position.x)
            << ",\"y\":" << number(t.position.y) << "},\"rotation_degrees\":" << number(t.rotation * 180.0 / kPi)
            << ",\"paragraph\":" << boolText(t.paragraph);
    }
    out << '}';
}

}  // namespace

// Codes start at 1, so "line" is 1 and "text" is 8, and the position must agree with EntityType.
// The same names are repeated in the schema of entityOrQuerySchema and in the refusal of
// entityOrQueryArguments; a new type has to be added in all three, and to the bound 8 in the two
// functions below.
constexpr const char* kEntityTypeNames[] = {"line",    "polyline", "curve",     "legacy_hatch",
                                            "surface", "point",    "dimension", "text"};

const char* entityTypeName(std::uint8_t type) {
    return type >= 1 && type <= 8 ? kEntityTypeNames[type - 1] : "unknown";
}

// The inverse of entityTypeName. The comparison is exact, so "Line" gives no code, and neither
// does "unknown".
std::optional<std::uint8_t> entityTypeCode(std::string_view name) {
    for (std::uint8_t code = 1; code <= 8; ++code)
        if (name == kEntityTypeNames[code - 1]) return code;
    return std::nullopt;
}

DocumentInfo Gateway::documentInfo() const {
    const Document& d = document;
    DocumentInfo info;
    info.entities = d.geometry.liveCount();
    info.layers = d.layers.records().size();
    info.blockDefinitions = d.blocks.definitions.size();
    info.blockInstances = d.blocks.instances.size();
    const std::shared_ptr<XrefRegistry> registry = registryOf(d);
    // With a registry this counts its assets, while xrefs() returns one row for each placement. An
    // asset placed twice therefore counts once here and gives two rows there.
    info.xrefs = registry ? registry->assets.size() : d.xrefTree.nodes.size();
    info.currentLayer = d.layers.currentId();
    info.geometryRevision = d.geometry.revision;
    info.ctbEnabled = d.plotStylesEnabled;
    return info;
}

// Entities and block instances are returned as id lists, but imported objects only as a count,
// which readSelection writes as semantic_count.
SelectionInfo Gateway::selection() const {
    return {document.selectedEntities, document.selectedBlockInstances, document.selectedImported.size()};
}

std::vector<LayerRecord> Gateway::layers() const { return document.layers.records(); }

// Returns nothing for an id the store does not hold. That check comes first, so type, style and
// bounds are asked only for an entity that exists.
std::optional<EntityInfo> Gateway::entity(std::uint64_t id) const {
    const GeometryStore& g = document.geometry;
    if (!g.exists(id)) return std::nullopt;
    EntityInfo info{id, static_cast<std::uint8_t>(g.typeOf(id)), g.styleOf(id), g.bounds(id), std::nullopt};
    // The text is kept twice: as stored, and as cadTextContent renders it. The multiline flag
    // steers that rendering and is also what the answer calls "paragraph".
    if (const TextRec* t = g.textView(id))
        info.text =
            TextInfo{t->text, cadTextContent(t->text, t->multiline), t->height, t->position, t->rotation, t->multiline};
    return info;
}

// Walks the candidate ids once, counts each match and copies out the first ones up to the limit.
// To read on, a caller passes the last id it received as `after`, which works only if the store
// hands out ids in ascending order.
EntityMatches Gateway::findEntities(const EntityQuery& query) const {
    const GeometryStore& g = document.geometry;
    const std::optional<std::string> needle =
        query.text ? std::optional<std::string>(upperAscii(*query.text)) : std::nullopt;
    // Reads the needle without testing it, so it may be called only when a text was asked for.
    // Both sides are raised to upper case, which makes "door" find "DOOR"; only ASCII letters are
    // folded.
    const auto holds = [&](std::string_view text) {
        return upperAscii(std::string(text)).find(*needle) != std::string::npos;
    };
    EntityMatches matches;
    const auto consider = [&](std::uint64_t id) {
        if (id <= query.after) return;
        const EntityStyle* style = g.styleView(id);
        // The insides of block definitions are drawn through their instances, in the definition's own frame.
        if (!style || (style->flags & style_flags::kComponentOnly) != 0) return;
        // Either form may match: the stored text, or the shown text without its formatting codes.
        // The shown form is worked out only when the stored one has failed.
        if (needle) {
            const TextRec* t = g.textView(id);
            if (!t || (!holds(t->text) && !holds(cadTextContent(t->text, t->multiline)))) return;
        }
        // Counting goes on after the limit is reached, because readEntities compares the two
        // numbers. With 250 matches and a limit of 200, matched is 250 and 200 entities are
        // returned; asking again after the last id gives matched 50.
        if (++matches.matched <= query.limit) matches.entities.push_back(*entity(id));
    };
    // A text search goes through the text entities alone, whatever type the query names. Zero can
    // stand for "no type given" because real codes start at 1.
    const std::uint8_t type = needle ? static_cast<std::uint8_t>(EntityType::Text) : query.type.value_or(0);
    if (type != 0)
        for (const std::uint64_t id : g.idsByType(static_cast<EntityType>(type))) consider(id);
    else
        for (const std::uint64_t id : g.entityIds()) consider(id);
    return matches;
}

// Rows come from one of two sources, never a mixture. If a registry is found its placements are
// the answer, even when there are none; the document's tree is read only when there is no
// registry.
std::vector<XrefInfo> Gateway::xrefs() const {
    std::vector<XrefInfo> rows;
    if (const std::shared_ptr<XrefRegistry> registry = registryOf(document)) {
        for (const XrefPlacementEdge& edge : registry->graph.placements) {
            XrefInfo row;
            // The row's id names the placement and `source` the asset it shows, so two placements
            // of one drawing share a source but keep separate ids.
            row.id = edge.id;
            row.parent = edge.parentAssetId;
            row.source = edge.childAssetId;
            const XrefDocumentAsset* asset = registry->asset(edge.childAssetId);
            // When the asset is not in the registry, the path comes from the placement itself and
            // the state below counts as 0, so the row still appears, as "unresolved" and not
            // loaded.
            const std::filesystem::path& path = asset ? asset->path : edge.path;
            row.path = path.string();
            row.name = path.filename().string();
            const auto state = asset ? static_cast<std::uint8_t>(asset->state) : 0;
            // Asset states are numbered differently from the status names: 1 stays "resolved", 2
            // stays "missing", 3 becomes 5, "load_failed", and everything else is "unresolved". A
            // registry row therefore never reads "cycle" or "invalid".
            row.status = state == 1 ? 1 : state == 2 ? 2 : state == 3 ? 5 : 0;
            row.loaded = state == 1;
            row.overlay = edge.overlay;
            row.visible = edge.visible;
            row.locked = false;  // placements carry no lock of their own
            // Marks the row as coming from the registry; rows built from the tree below carry
            // false.
            row.cleanAuthority = true;
            rows.push_back(std::move(row));
        }
        return rows;
    }
    for (const XrefNode& node : document.xrefTree.nodes) {
        XrefInfo row;
        row.id = node.id;
        row.parent = node.parentId;
        // A tree node stands for both the placement and its source, so the two ids are equal here.
        row.source = node.id;
        row.name = node.blockName;
        // A node without a path reports the path recorded for it, so the reader can still see what
        // the reference points to.
        row.path = node.path.empty() ? node.recordedPath : node.path.string();
        row.status = static_cast<std::uint8_t>(node.status);
        row.overlay = node.overlay;
        row.loaded = node.loaded;
        // Visibility and lock are fixed values for tree rows and are not read from the node.
        row.visible = true;
        row.locked = false;
        row.cleanAuthority = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

double Gateway::measureDistance(Vec2 a, Vec2 b) const {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// An empty result has two causes, an id that does not exist or an entity for which ops::entityArea
// finds no area, and readArea answers both with the same message.
std::optional<double> Gateway::measureArea(std::uint64_t id) const {
    if (!document.geometry.exists(id)) return std::nullopt;
    return ops::entityArea(document.geometry, id);
}

// The read functions share this signature so that a ToolSpec row can point to any of them; the
// unnamed parameter marks a tool that takes no arguments.
ReadResult readDocumentInfo(const Gateway& gateway, const ReadArguments&) {
    const DocumentInfo i = gateway.documentInfo();
    std::ostringstream out;
    out << "{\"entities\":" << i.entities << ",\"layers\":" << i.layers
        << ",\"block_definitions\":" << i.blockDefinitions << ",\"block_instances\":" << i.blockInstances
        << ",\"xrefs\":" << i.xrefs << ",\"current_layer\":" << i.currentLayer
        << ",\"geometry_revision\":" << i.geometryRevision << ",\"ctb_enabled\":" << boolText(i.ctbEnabled) << '}';
    return answer(out);
}

ReadResult readSelection(const Gateway& gateway, const ReadArguments&) {
    const SelectionInfo s = gateway.selection();
    std::ostringstream out;
    out << "{\"entities\":";
    writeIds(out, s.entities);
    out << ",\"blocks\":";
    writeIds(out, s.blocks);
    out << ",\"semantic_count\":" << s.semanticCount << '}';
    return answer(out);
}

// The colour is written as the layer record holds it, without the 24-bit mask that writeEntity
// applies.
ReadResult readLayers(const Gateway& gateway, const ReadArguments&) {
    return arrayAnswer(gateway.layers(), [](std::ostringstream& out, const LayerRecord& l) {
        out << "{\"id\":" << l.id << ",\"name\":" << jsonString(l.name) << ",\"color\":" << l.color
            << ",\"linetype\":" << jsonString(l.linetype) << ",\"on\":" << boolText(l.on)
            << ",\"frozen\":" << boolText(l.frozen) << ",\"locked\":" << boolText(l.locked)
            << ",\"plottable\":" << boolText(l.plottable) << '}';
    });
}

// Serves two shapes of answer: a query gives an object with matched, entities and truncated, an id
// gives the bare entity record. The query is tested first, so if both were set the id would be
// ignored.
ReadResult readEntities(const Gateway& gateway, const ReadArguments& arguments) {
    std::ostringstream out;
    if (arguments.query) {
        const EntityMatches found = gateway.findEntities(*arguments.query);
        out << "{\"matched\":" << found.matched << ",\"entities\":[";
        for (std::size_t i = 0; i < found.entities.size(); ++i) {
            if (i) out << ',';
            writeEntity(out, found.entities[i]);
        }
        // True when more entities matched than were returned. Since matched leaves out ids up to
        // `after`, it speaks of what remains from this page on, and turns false on the last page.
        out << "],\"truncated\":" << boolText(found.matched > found.entities.size()) << '}';
        return answer(out);
    }
    // An unknown id is a failure, whereas a query that finds nothing is a success with an empty
    // list.
    if (!arguments.entity) return failure("get_entity requires entity id");
    const std::optional<EntityInfo> e = gateway.entity(*arguments.entity);
    if (!e) return failure("get_entity: entity not found");
    writeEntity(out, *e);
    return answer(out);
}

ReadResult readXrefs(const Gateway& gateway, const ReadArguments&) {
    return arrayAnswer(gateway.xrefs(), [](std::ostringstream& out, const XrefInfo& x) {
        out << "{\"id\":" << x.id << ",\"parent\":" << x.parent << ",\"source\":" << x.source
            << ",\"name\":" << jsonString(x.name) << ",\"path\":" << jsonString(x.path) << ",\"status\":\""
            << xrefStatusName(x.status) << "\",\"overlay\":" << boolText(x.overlay)
            << ",\"loaded\":" << boolText(x.loaded) << ",\"visible\":" << boolText(x.visible)
            << ",\"locked\":" << boolText(x.locked) << ",\"clean_authority\":" << boolText(x.cleanAuthority) << '}';
    });
}

// The points are tested here as well as in twoPointArguments, since Service::read can be called
// with arguments that parser did not fill.
ReadResult readDistance(const Gateway& gateway, const ReadArguments& arguments) {
    if (!arguments.a || !arguments.b) return failure("measure_distance requires two points");
    std::ostringstream out;
    out << "{\"distance\":" << number(gateway.measureDistance(*arguments.a, *arguments.b)) << '}';
    return answer(out);
}

ReadResult readArea(const Gateway& gateway, const ReadArguments& arguments) {
    if (!arguments.entity) return failure("measure_area requires entity id");
    const std::optional<double> area = gateway.measureArea(*arguments.entity);
    if (!area) return failure("measure_area: entity has no measurable closed area");
    std::ostringstream out;
    out << "{\"area\":" << number(*area) << '}';
    return answer(out);
}

// The gate in front of the read functions, which it calls through the table row. Tools that manage
// previews are reported as unknown, and write tools are turned away with a pointer to preview and
// commit, so neither is run from here.
ReadResult Service::read(std::string_view tool, const ReadArguments& arguments) const {
    const ToolSpec* row = findTool(tool);
    if (!row || row->managesPreviews()) return failure("MCP service: unknown tool");
    if (row->writes()) return failure("MCP service: write tool requires preview/commit");
    // A row may be neither a writer nor have a read function; without this test the next line
    // would call through a null pointer.
    if (!row->read) return failure("MCP service: read route not implemented");
    return row->read(*gateway, arguments);
}

}  // namespace ov::mcp
