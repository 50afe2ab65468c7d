// The import of a decoded 3DM model into a document: layers, then block definitions and their members,
// then the root objects, or in projected mode the root objects seen through a view with their block
// references expanded in place.

#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"
#include "three_dm_views.h"

namespace ov::threedm {

namespace {

constexpr AffineFunction2D kIdentityMap{};

// Carries one import run into the given document. layers() has to come first, because styleOf()
// resolves layers through the map it fills; then either plain() or projected() runs. Document,
// model, options and report are held by reference and must outlive the object, and the maps and
// counters are meant for a single run.
class DocumentImport {
public:
    DocumentImport(Document& document, const Model& model, const ThreeDmOptions& options, ThreeDmImportReport& report)
        : doc_(document), model_(model), options_(options), report_(report), index_(model) {}

    void layers() {
        for (const Layer& l : model_.layers) {
            if (l.index < 0) continue;
            const std::string name = l.name.empty() ? "3DM_LAYER_" + std::to_string(l.index) : l.name;
            // A document layer of the same name is reused rather than duplicated, so it takes the
            // colour from the file. Two model layers with one name end up on one document layer,
            // where the later colour stays.
            std::optional<std::uint32_t> id = doc_.layers.find(name);
            if (!id) id = doc_.layers.create(name);
            const std::uint32_t layer = id.value_or(0);
            // Id 0 also stands for a layer that could not be created. Its objects then fall to
            // layer 0, but the colour and visibility of layer 0 change only when the file's layer
            // is really named "0".
            if (layer != 0 || name == "0") {
                doc_.layers.setColor(layer, l.color);
                // The current layer keeps its on or off state whatever the file says.
                if (layer != doc_.layers.currentId()) doc_.layers.setOn(layer, l.visible);
            }
            layers_[l.index] = layer;
        }
    }

    // Returns the failure message, or nothing on success.
    std::optional<std::string> plain() {
        // All definitions are registered before any member is added, so a nested reference can
        // point to a definition that comes later in the file. The roots come last because they
        // place those definitions.
        definitions();
        members();
        roots();
        if (report_.wireframeProxies != 0)
            warn(report_,
                 "3D Rhino geometry imported as grouped XY drafting wires; original Z/BRep/mesh surfaces are NOT "
                 "retained as native 3D entities.");
        if (report_.unsupported != 0)
            warn(report_, "Some Rhino object types could not be converted; consult the import report before editing.");
        // The definitions were created empty and filled afterwards, so their bounds are computed
        // once all components are in place.
        doc_.blocks.refreshAllBounds(doc_.geometry);
        doc_.clearSelection();
        // Only an import that brought nothing at all fails. One supported object or one definition
        // is enough for success, with the losses left to the counters and warnings.
        if (report_.rootEntities == 0 && report_.instances == 0 && report_.prototypeEntities == 0 &&
            report_.definitions == 0)
            return "3DM was read, but no supported root geometry or instance definitions were found";
        return std::nullopt;
    }

    std::optional<std::string> projected() {
        std::string message;
        const std::optional<Projector> projector = makeProjector(model_, options_.view, &message);
        if (!projector) return message;
        // Points into the local optional above, so it is valid only until this method returns;
        // visit() relies on it.
        projector_ = &*projector;
        report_.projectedView = true;
        report_.viewLabel = importViewLabel(options_.view);
        // Only roots start a walk. Definition members are reached through the references that
        // place them, with that placement's transform; visiting them here too would draw them a
        // second time at their definition position.
        for (const Object& o : model_.objects)
            if (isRoot(o)) visit(o, kIdentity, 0);
        doc_.clearSelection();
        if (report_.rootEntities == 0) return "3DM view projection produced no supported 2D geometry";
        warn(report_, "Rhino view projection flattens block instances into 2D drafting geometry by design.");
        return std::nullopt;
    }

private:
    // An object without attributes counts as a root, since nothing marks it as a definition
    // member.
    static bool isRoot(const Object& o) {
        return o.kind != Kind::None && !(o.hasAttributes && o.attributes.definitionMember);
    }

    EntityStyle styleOf(const Object& o, bool member) const {
        const Attributes* attributes = o.hasAttributes ? &o.attributes : nullptr;
        EntityStyle style = styleFromAttributes(attributes, options_);
        // Whatever layer the attributes gave is replaced by the mapped document layer. An index
        // that layers() did not record, such as a negative one, leaves the object on layer 0.
        style.layer = 0;
        if (attributes)
            if (const auto it = layers_.find(attributes->layerIndex); it != layers_.end()) style.layer = it->second;
        // Set for geometry that goes into a block definition, so that it is marked as a component
        // and not as a loose entity.
        if (member) style.flags |= style_flags::kComponentOnly;
        return style;
    }

    void definitions() {
        for (const Definition& d : model_.definitions) {
            const std::string key = uuidString(d.id);
            // The first definition with a given id wins; a repeated id neither creates a second
            // block nor raises the count.
            if (key.empty() || definitions_.contains(key)) continue;
            const std::string name = d.name.empty() ? "3DM_BLOCK_" + key : d.name;
            definitions_[key] = doc_.blocks.defineEmpty(name, key, Vec2{0, 0});
            ++report_.definitions;
        }
    }

    // The transform of a reference, with its counters and warnings; nothing when it is refused.
    std::optional<AffineFunction2D> referenceMap(const Reference& r, const std::string& what, const std::string& key,
                                                 Transform4d& source) {
        bool planar = false;
        // There are three outcomes: no map means the reference is refused, a map that is not
        // planar is accepted with a warning, and a planar map passes silently. In the accepted
        // cases the caller stores the full source transform beside the 2D map, so the 3D terms are
        // not lost.
        std::optional<AffineFunction2D> map = affineFromInstanceXform(r.xform, &planar, &source);
        if (!map) {
            ++report_.rejectedReferences;
            warn(report_, "3DM " + what + " block reference has a non-affine/invalid transform: " + key);
        } else if (!planar) {
            ++report_.flattened3dTransforms;
            warn(report_, "3DM " + what +
                              " block transform contains 3D terms; current 2D block authority preserves its XY affine "
                              "projection: " +
                              key);
        }
        return map;
    }

    // Fills the registered definitions. A member that cannot be used is counted and skipped, so
    // one bad member does not cost the rest of the block.
    void members() {
        for (const Definition& d : model_.definitions) {
            const auto found = definitions_.find(uuidString(d.id));
            if (found == definitions_.end()) continue;
            const std::uint32_t definition = found->second;
            doc_.blocks.reserveDefinitionComponents(definition, d.members.count);
            for (const Uuid& memberId : model_.membersOf(d)) {
                const std::string memberKey = uuidString(memberId);
                const Object* member = index_.find(memberId);
                if (!member) {
                    ++report_.unsupported;
                    warn(report_, "3DM block member missing from object table: " + memberKey);
                    continue;
                }
                if (member->kind == Kind::None) {
                    ++report_.unsupported;
                    continue;
                }
                if (member->kind == Kind::Reference) {
                    nestedReference(definition, model_.references[member->item], memberKey);
                    continue;
                }
                // One model object may become several entities. Each is attached as a component of
                // its own under the same member key, which still ties them to their source object.
                const std::vector<std::uint64_t> ids =
                    appendModelObjectGeometry(doc_.geometry, model_, *member, styleOf(*member, true));
                if (ids.empty()) {
                    ++report_.unsupported;
                    warn(report_, "3DM block geometry cannot be represented in the 2D CAD store: " + memberKey);
                    continue;
                }
                if (isThreeDObject(*member)) {
                    // Objects and wires are counted apart: a body that comes out as 12 wires adds
                    // 1 here and 12 to the entity count.
                    ++report_.wireframeProxies;
                    report_.wireframeProxyEntities += ids.size();
                }
                for (const std::uint64_t id : ids) {
                    if (doc_.blocks.addEntityComponent(definition, id, "3DM_OBJECT", memberKey) != 0) {
                        ++report_.definitionComponents;
                        ++report_.prototypeEntities;
                    } else {
                        ++report_.unsupported;
                        warn(report_, "3DM block prototype could not be attached to its definition: " + memberKey);
                    }
                }
            }
        }
    }

    // Adds a reference inside a definition as a link to the child block instead of copying the
    // child's geometry. The child must already be in definitions_.
    void nestedReference(std::uint32_t definition, const Reference& r, const std::string& memberKey) {
        const std::string childKey = uuidString(r.definition);
        const auto child = definitions_.find(childKey);
        if (child == definitions_.end()) {
            ++report_.rejectedReferences;
            warn(report_, "3DM nested block reference has no matching instance definition: " + childKey);
            return;
        }
        Transform4d source;
        const std::optional<AffineFunction2D> map = referenceMap(r, "nested", memberKey, source);
        if (!map) return;
        // A result of 0 means the link was refused, for instance because the child would contain
        // its own parent.
        const std::uint64_t component = doc_.blocks.addBlockComponent(definition, child->second, *map, memberKey);
        if (component == 0) {
            ++report_.rejectedReferences;
            warn(report_, "3DM nested block edge rejected (cycle or invalid definition): " + memberKey);
            return;
        }
        doc_.blocks.setComponentSourceTransform4d(component, source);
        ++report_.definitionComponents;
    }

    void roots() {
        // Sorts each root by what it becomes: a reference places an existing block, a curve that
        // is not a polyline gets its own block, and everything else, polyline curves included,
        // goes to rootObject().
        for (const Object& o : model_.objects) {
            if (!isRoot(o)) continue;
            const std::string key = uuidString(o.id);
            if (o.kind == Kind::Reference) {
                rootReference(model_.references[o.item], key);
            } else if (o.kind == Kind::Curve && !model_.curves[o.item].polyline) {
                rootCurve(o, key);
            } else {
                rootObject(o, key);
            }
        }
    }

    void rootReference(const Reference& r, const std::string& key) {
        const std::string definitionKey = uuidString(r.definition);
        const auto definition = definitions_.find(definitionKey);
        if (definition == definitions_.end()) {
            ++report_.rejectedReferences;
            warn(report_, "3DM root block reference has no matching instance definition: " + definitionKey);
            return;
        }
        Transform4d source;
        const std::optional<AffineFunction2D> map = referenceMap(r, "root", key, source);
        if (!map) return;
        const std::uint64_t instance = doc_.blocks.instantiate(definition->second, *map, 0, 0, key);
        if (instance == 0) return;
        doc_.blocks.setInstanceSourceTransform4d(instance, source);
        ++report_.instances;
    }

    // A curve that is not a polyline is kept as the one member of a block of its own, placed once.
    void rootCurve(const Object& o, const std::string& key) {
        // Styled as a member because the curve will live inside a definition; what the drawing
        // shows is the instance placed below.
        const std::uint64_t id = appendCurve(doc_.geometry, model_, model_.curves[o.item], styleOf(o, true));
        if (id == 0) {
            ++report_.unsupported;
            return;
        }
        const std::uint32_t definition = doc_.blocks.defineEmpty("3DM_CURVE_" + key.substr(0, 12), key, Vec2{0, 0});
        const bool attached = doc_.blocks.addEntityComponent(definition, id, "3DM_CURVE_SOURCE", key) != 0;
        // The instance is placed only if the curve was attached, so an empty block is not put into
        // the drawing. Either refusal counts the object once as unsupported.
        if (attached && doc_.blocks.instantiate(definition, kIdentityMap, 0, 0, key) != 0) {
            ++report_.instances;
            ++report_.prototypeEntities;
            ++report_.curveSourceBlocks;
        } else {
            ++report_.unsupported;
        }
    }

    void rootObject(const Object& o, const std::string& key) {
        // Decides the whole path: a flat object leaves its entities loose in the document, while a
        // 3D object has its wires collected in one block and placed once, so that they stay
        // together. The component style must match, which is why the flag is also passed to
        // styleOf().
        const bool threeD = isThreeDObject(o);
        const std::vector<std::uint64_t> ids = appendModelObjectGeometry(doc_.geometry, model_, o, styleOf(o, threeD));
        if (ids.empty()) {
            ++report_.unsupported;
            warn(report_, "3DM model object cannot be represented in the 2D CAD store: " + key);
            return;
        }
        if (!threeD) {
            report_.rootEntities += ids.size();
            return;
        }
        ++report_.wireframeProxies;
        report_.wireframeProxyEntities += ids.size();
        const std::uint32_t definition = doc_.blocks.defineEmpty("3DM_OBJECT_" + key, key, Vec2{0, 0});
        for (const std::uint64_t id : ids) {
            if (doc_.blocks.addEntityComponent(definition, id, "3DM_SOURCE_OBJECT", key) != 0) {
                ++report_.prototypeEntities;
            } else {
                ++report_.unsupported;
                warn(report_, "3DM compound geometry block component rejected: " + key);
            }
        }
        // Placed even if some wires were refused above, so the remaining ones still appear.
        if (doc_.blocks.instantiate(definition, kIdentityMap, 0, 0, key) != 0) {
            ++report_.instances;
        } else {
            ++report_.unsupported;
            warn(report_, "3DM root compound object could not be instanced: " + key);
        }
    }

    // Projected mode: references are expanded in place, every other object is projected through the view.
    void visit(const Object& o, const Xform& transform, std::uint32_t depth) {
        // The recursion ends here: any object that is not a reference is projected with the
        // transform gathered on the way down. An id of 0 means it produced no geometry in this
        // view.
        if (o.kind != Kind::Reference) {
            const std::uint64_t id =
                appendProjectedGeometryObject(doc_.geometry, model_, o, styleOf(o, false), *projector_, transform);
            if (id != 0)
                ++report_.rootEntities;
            else
                ++report_.unsupported;
            return;
        }
        ++report_.projectedReferences;
        const Reference& r = model_.references[o.item];
        const std::string key = uuidString(r.definition);
        // active_ holds only the blocks open on the current path. If A holds B twice, B is
        // expanded twice; if B holds A again, that inner A is skipped as a cycle.
        if (active_.contains(key)) {
            ++report_.rejectedReferences;
            warn(report_, "3DM projected-view block cycle/invalid definition skipped: " + key);
            return;
        }
        const Definition* definition = index_.definition(r.definition);
        if (!definition) {
            ++report_.rejectedReferences;
            warn(report_, "3DM projected-view block definition not found: " + key);
            return;
        }
        // A root reference arrives with depth 0 and each level adds 1, so with the limit of 64
        // named in the warning, depths 0 to 63 expand and 64 is cut.
        if (depth >= kMaxProjectedDepth || visits_ >= kMaxProjectedVisits) {
            expansionLimit(key);
            return;
        }
        active_.insert(key);
        // The order matters: the parent's transform comes first and the reference's own second, so
        // that nested placements add up from the outside in. Swapped, a rotated parent would put
        // its children in the wrong place.
        const Xform placed = multiply(transform, r.xform);
        for (const Uuid& memberId : model_.membersOf(*definition)) {
            // A deep or wide expansion is cut where its budget ends, so no file can make it unbounded.
            if (visits_ >= kMaxProjectedVisits) {
                // Leaves the loop rather than the method, so the key is still erased below;
                // otherwise later references to this block would look like cycles. Enclosing
                // blocks that still have members left report the limit as well.
                expansionLimit(key);
                break;
            }
            // Counted before the lookup, so missing members use up the budget too.
            ++visits_;
            const Object* member = index_.find(memberId);
            if (member && member->kind != Kind::None)
                visit(*member, placed, depth + 1);
            else
                ++report_.unsupported;
        }
        active_.erase(key);
    }

    void expansionLimit(const std::string& key) {
        ++report_.rejectedReferences;
        warn(report_,
             "3DM projected-view block expansion limit reached (nesting depth 64 or 1000000 member visits): " + key);
    }

    Document& doc_;
    const Model& model_;
    const ThreeDmOptions& options_;
    ThreeDmImportReport& report_;
    ObjectIndex index_;
    // From the layer index in the model to the layer id in the document.
    std::unordered_map<std::int32_t, std::uint32_t> layers_;
    // From the definition's id as text to its block in the document. Filled by definitions() and
    // not used in projected mode, which looks definitions up in index_.
    std::unordered_map<std::string, std::uint32_t> definitions_;
    const Projector* projector_ = nullptr;
    std::unordered_set<std::string> active_;
    // Shared by all roots of the run and never reset, so the budget limits the whole import and
    // not each root.
    std::uint64_t visits_ = 0;
};

}  // namespace

bool importModel(Document& document, const Model& model, const ThreeDmOptions& options, ThreeDmImportReport* report,
                 std::string* error) {
    ThreeDmImportReport work;
    std::optional<std::string> failure;
    try {
        // All work happens on a copy, which replaces the document only on success. A failure
        // message or an exception halfway leaves the caller's document as it was.
        Document working = document;
        DocumentImport run(working, model, options, work);
        run.layers();
        // View type 0 selects the plain import with blocks; any other type projects through that
        // view.
        failure = options.view.type != 0 ? run.projected() : run.plain();
        if (!failure) document = std::move(working);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Handed over on failure as well, so the caller can see what was counted and warned about
    // before the run stopped.
    if (report) *report = std::move(work);
    if (failure && error) *error = *failure;
    return !failure;
}

}  // namespace ov::threedm
