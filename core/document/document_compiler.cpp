/*
 * Turns a live document into stored revision state and back, in two forms. The full form goes
 * through encoded bytes: capture fills a checkpoint and compile decodes it. The light form leaves
 * the geometry out: carry shares unchanged parts with the previous revision by pointer, and apply
 * brings a document to such a state, with entity images supplying the geometry difference. Both
 * ways back assemble a separate staging document, pass it through finishStaging and move it over
 * the target as the last step. changeKey builds a byte key by which two moments of a document can
 * be compared without encoding the native content.
 */
#include "core/document/document_compiler.h"

#include <bit>
#include <exception>
#include <tuple>
#include <utility>

#include "core/document/binary_format.h"
#include "core/document/revision_state.h"
#include "core/drawing/linked_document_registry.h"
#include "error_out.h"

namespace ov {
namespace {

// The owning reference, else the registry the document is registered in while it still lives.
template <class T>
std::shared_ptr<T> registryOf(const std::shared_ptr<T>& owning, const std::weak_ptr<T>& owner) {
    return owning ? owning : owner.lock();
}

// Writes eight bytes whatever the pointer width, lowest byte first: 0x1234 becomes 34 12 and six
// zero bytes. The bytes tell which object is meant, not what it holds, so a key containing them
// has a meaning just within the running process.
void appendAddress(std::vector<unsigned char>& key, const void* p) {
    auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    for (int i = 0; i < 8; ++i, v >>= 8) key.push_back(static_cast<unsigned char>(v & 0xFF));
}

}  // namespace

// Bytes are compared by content, the stores and registries by identity: an equal store at another
// address makes a different state. nativeKey takes no part in the comparison.
bool RevisionCheckpoint::sameState(const RevisionCheckpoint& other) const {
    return nativeBytes == other.nativeBytes && stateBytes == other.stateBytes && semanticStore == other.semanticStore &&
           importSourceLink == other.importSourceLink && importRecoveryTree == other.importRecoveryTree &&
           linkedDocuments == other.linkedDocuments && xrefRegistry == other.xrefRegistry &&
           xrefAssetId == other.xrefAssetId;
}

// The work that can fail goes into locals first, so on false the checkpoint is as it was. previous
// is optional and serves to skip the native encoding; it may even be the same object as
// checkpoint, because its bytes are copied before anything is written.
bool DocumentCompiler::capture(const Document& document, RevisionCheckpoint& checkpoint, std::string* error,
                               const RevisionCheckpoint* previous) {
    try {
        std::vector<unsigned char> key;
        if (!BinaryFormat::changeKey(document, key, error)) return false;
        std::vector<unsigned char> native;
        // Equal native keys mean equal native bytes: the stamps stand for every entity and block.
        if (previous && previous->nativeKey == key)
            native = previous->nativeBytes;
        else if (!BinaryFormat::encode(document, native, error))
            return false;
        // Encoded anew even when the native bytes were reused, since the native key is no evidence
        // about the revision state.
        std::vector<unsigned char> state = encodeState(document);

        checkpoint.nativeBytes = std::move(native);
        checkpoint.nativeKey = std::move(key);
        checkpoint.stateBytes = std::move(state);
        checkpoint.semanticStore = document.semanticStore;
        checkpoint.importSourceLink = document.importSourceLink;
        checkpoint.importRecoveryTree = document.importRecoveryTree;
        // A document may hold its registry through the weak owner alone. The checkpoint takes a
        // strong reference, so the registry lives at least as long as the checkpoint does.
        checkpoint.linkedDocuments = registryOf(document.linkedDocuments, document.linkedOwnerRegistry);
        checkpoint.xrefRegistry = registryOf(document.xrefRegistry, document.xrefOwnerRegistry);
        checkpoint.xrefAssetId = document.xrefAssetId;
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

// For callers that need no state bytes; the full overload encodes them anyway because they are
// part of the key.
bool DocumentCompiler::changeKey(const Document& document, std::vector<unsigned char>& key, std::string* error) {
    std::vector<unsigned char> state;
    return changeKey(document, key, state, error);
}

// The key is the native key, then the state bytes, five addresses and the asset id. It is longer
// than the nativeKey of a checkpoint, which holds the first part alone, so the two must not be
// compared with each other. The state bytes are also handed out separately, in the form carry
// takes. Both outputs are written at the end and stay unchanged on failure.
bool DocumentCompiler::changeKey(const Document& document, std::vector<unsigned char>& key,
                                 std::vector<unsigned char>& stateBytes, std::string* error) {
    try {
        std::vector<unsigned char> k;
        if (!BinaryFormat::changeKey(document, k, error)) return false;
        std::vector<unsigned char> state = encodeState(document);
        // The tail takes 48 bytes: six values of eight bytes, namely five addresses and the asset
        // id.
        k.reserve(k.size() + state.size() + 48);
        k.insert(k.end(), state.begin(), state.end());
        // Replacing a store by another object changes the key; an edit inside the same object does
        // not show in these address bytes.
        appendAddress(k, document.semanticStore.get());
        appendAddress(k, document.importSourceLink.get());
        appendAddress(k, document.importRecoveryTree.get());
        appendAddress(k, registryOf(document.linkedDocuments, document.linkedOwnerRegistry).get());
        appendAddress(k, registryOf(document.xrefRegistry, document.xrefOwnerRegistry).get());
        std::uint64_t asset = document.xrefAssetId;
        for (int i = 0; i < 8; ++i, asset >>= 8) k.push_back(static_cast<unsigned char>(asset & 0xFF));
        key = std::move(k);
        stateBytes = std::move(state);
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

namespace {

// Steps after the native content: the revision state, the references, the placed views bound to their linked
// drawings again, and the edit state a compiled document starts without.
void finishStaging(const std::vector<unsigned char>& stateBytes, const RevisionCheckpoint& checkpoint,
                   Document& staging) {
    // Has to come first: the placed views walked further down are filled from these bytes.
    decodeState(stateBytes, staging);

    staging.semanticStore = checkpoint.semanticStore;
    staging.importSourceLink = checkpoint.importSourceLink;
    staging.importRecoveryTree = checkpoint.importRecoveryTree;
    staging.linkedDocuments = checkpoint.linkedDocuments;
    // The owning and the weak member get the same registry, so the result owns it even if the
    // captured document had just the weak link.
    staging.linkedOwnerRegistry = checkpoint.linkedDocuments;
    staging.xrefRegistry = checkpoint.xrefRegistry;
    staging.xrefOwnerRegistry = checkpoint.xrefRegistry;
    staging.xrefAssetId = checkpoint.xrefAssetId;

    // Asset ids are not part of the state bytes: bind the placed views to their linked drawings again.
    if (const LinkedDocumentRegistry* linked = checkpoint.linkedDocuments.get()) {
        // Collected first and bound in a second loop, so that bindSource does not change the views
        // while they are being iterated.
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> bindings;
        for (const MViewInstance& view : staging.mviews.views) {
            if (view.sourcePath.empty()) continue;
            // A path the registry does not know gives no asset, and its view stays as decoded.
            if (const LinkedDocumentAsset* asset = linked->asset(linked->find(view.sourcePath)))
                bindings.emplace_back(view.id, asset->id, asset->serial);
        }
        for (const auto& [viewId, assetId, serial] : bindings) staging.mviews.bindSource(viewId, assetId, serial);
    }

    // A caller that wants some of this kept must save it beforehand and put it back, as the
    // session controller does with blockEditStack.
    staging.clearSelection();
    staging.blockEditStack.clear();
    staging.isolationActive = false;
    staging.isolatedEntities.clear();
    staging.isolatedBlockInstances.clear();
    staging.lastArea.reset();
    staging.lineContinuationPoint.reset();
}

// Up to 15 characters are taken to sit inside the string object itself and cost nothing extra;
// beyond that the capacity and the terminator count. Capacity 15 gives 0, capacity 30 gives 31.
std::uint64_t heapOf(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
// Shallow: counts the allocated slots, spare ones included, but not what the elements own. Callers
// add that themselves.
template <class T>
std::uint64_t heapOf(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}
std::uint64_t heapOf(const ClipRegion& c) { return heapOf(c.points); }
// Being no template, this overload wins over the one above for attribute lists, so their texts are
// included without a further loop at the call.
std::uint64_t heapOf(const std::vector<BlockAttributeValue>& attributes) {
    std::uint64_t n = attributes.capacity() * sizeof(BlockAttributeValue);
    for (const BlockAttributeValue& a : attributes) n += heapOf(a.tag) + heapOf(a.value);
    return n;
}

// What a block manager allocated, about: its records with their texts and lists, and an index entry each.
std::uint64_t heldBytesOf(const BlockManager& b) {
    constexpr std::uint64_t kIndexEntry = 48;
    // The vectors' slots already include the records themselves, so the loops below add just what
    // the records own.
    std::uint64_t n = sizeof(BlockManager) + heapOf(b.definitions) + heapOf(b.instances);
    for (const BlockDefinition& d : b.definitions) {
        n += heapOf(d.name) + heapOf(d.handle) + heapOf(d.externalPath) + heapOf(d.entities) + heapOf(d.components);
        // One index entry for the definition and one per component: with three components, 4 * 48
        // = 192 bytes.
        n += kIndexEntry * (1 + d.components.size());
        for (const BlockComponent& c : d.components)
            n += heapOf(c.clip) + heapOf(c.sourceType) + heapOf(c.sourceName) + heapOf(c.attributeTag) +
                 heapOf(c.attributes);
    }
    for (const BlockInstance& i : b.instances) {
        n += kIndexEntry + heapOf(i.handle) + heapOf(i.titleFields) + heapOf(i.attributes) + heapOf(i.clip);
        for (const TitleBlockField& f : i.titleFields) n += heapOf(f.key) + heapOf(f.value);
    }
    return n;
}

std::uint64_t heldBytesOf(const LayerTable& t) {
    std::uint64_t n = sizeof(LayerTable) + heapOf(t.records());
    for (const LayerRecord& l : t.records()) n += heapOf(l.name) + heapOf(l.linetype) + heapOf(l.sourcePlotStyleHandle);
    return n;
}

// Goes by the number of entries, so spare capacity of the table is not seen.
std::uint64_t heldBytesOf(const DrawingLinetypeTable& t) {
    std::uint64_t n = sizeof(DrawingLinetypeTable);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const DrawingLinetypeTable::Entry& e = t.at(i);
        n += sizeof e + heapOf(e.name) + heapOf(e.description) + heapOf(e.pattern);
    }
    return n;
}

// Estimates two hash tables as one node per element and one pointer per bucket. Ten elements in 16
// buckets come to 10 * 32 + 16 * 8 = 448 bytes with eight-byte pointers, plus the struct.
std::uint64_t heldBytesOf(const CarriedState::SolarHeights& h) {
    constexpr std::uint64_t kNode = 32;  // key, value and the node's link
    return sizeof h + (h.entities.size() + h.instances.size()) * kNode +
           (h.entities.bucket_count() + h.instances.bucket_count()) * sizeof(void*);
}

// Unlike ==, this finds a NaN equal to the same NaN and tells 0.0 from -0.0. With == a NaN scale
// would keep carry from ever recognizing an unchanged state.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

// target is replaced after decoding and finishing have succeeded, so a failure leaves it alone.
// The checkpoint is not consumed and can be compiled again.
bool DocumentCompiler::compile(const RevisionCheckpoint& checkpoint, Document& target, std::string* error) {
    try {
        Document staging;
        if (!BinaryFormat::decode(staging, checkpoint.nativeBytes, error)) return false;
        finishStaging(checkpoint.stateBytes, checkpoint, staging);
        target = std::move(staging);
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

// Counts what this state holds beyond previous. A part with the same pointer as in previous counts
// zero, so measuring each state of a chain against its predecessor does not count a shared part
// twice. If just the layers differ, the result is the struct plus the layer table; with a null
// previous, each part present counts.
std::uint64_t CarriedState::heldBytes(const CarriedState* previous) const {
    std::uint64_t n = sizeof(CarriedState);
    if (stateBytes && (!previous || previous->stateBytes != stateBytes)) n += stateBytes->capacity();
    if (layers && (!previous || previous->layers != layers)) n += heldBytesOf(*layers);
    if (linetypes && (!previous || previous->linetypes != linetypes)) n += heldBytesOf(*linetypes);
    // Uses the size measured in carry, which saves walking the block records again.
    if (blocks && (!previous || previous->blocks != blocks)) n += blocksBytes;
    if (heights && (!previous || previous->heights != heights)) n += heldBytesOf(*heights);
    return n;
}

// previousBlocksStamp must be the stamp the document's block manager had when it matched
// previous->blocks, or a stale manager would be shared. A null previous makes each part anew.
// stateBytes must come from encodeState, since apply decodes them later. There is no catch here:
// exceptions reach the caller.
std::shared_ptr<const CarriedState> DocumentCompiler::carry(const Document& document,
                                                            std::vector<unsigned char> stateBytes,
                                                            const std::shared_ptr<const CarriedState>& previous,
                                                            std::uint64_t previousBlocksStamp) {
    auto next = std::make_shared<CarriedState>();
    // Just the reference members are filled; the byte members stay empty because the state bytes
    // have a shared part of their own.
    RevisionCheckpoint& r = next->references;
    r.semanticStore = document.semanticStore;
    r.importSourceLink = document.importSourceLink;
    r.importRecoveryTree = document.importRecoveryTree;
    r.linkedDocuments = registryOf(document.linkedDocuments, document.linkedOwnerRegistry);
    r.xrefRegistry = registryOf(document.xrefRegistry, document.xrefOwnerRegistry);
    r.xrefAssetId = document.xrefAssetId;
    next->ltscale = document.ltscale;
    next->celtscale = document.celtscale;

    const CarriedState* p = previous.get();
    // Equal content takes over the earlier pointer. This is what lets heldBytes and the final test
    // below compare pointers instead of contents.
    if (p && p->stateBytes && *p->stateBytes == stateBytes)
        next->stateBytes = p->stateBytes;
    else
        next->stateBytes = std::make_shared<const std::vector<unsigned char>>(std::move(stateBytes));
    // The current layer is compared too, so merely choosing another layer makes a new table.
    if (p && p->layers && p->layers->currentId() == document.layers.currentId() &&
        p->layers->records() == document.layers.records())
        next->layers = p->layers;
    else
        next->layers = std::make_shared<const LayerTable>(document.layers);
    if (p && p->linetypes && *p->linetypes == document.linetypes)
        next->linetypes = p->linetypes;
    else
        next->linetypes = std::make_shared<const DrawingLinetypeTable>(document.linetypes);
    // A block manager changes its stamp with every change; an unchanged stamp is an unchanged manager.
    if (p && p->blocks && document.blocks.mutationStamp == previousBlocksStamp) {
        next->blocks = p->blocks;
        next->blocksBytes = p->blocksBytes;
    } else {
        next->blocks = std::make_shared<const BlockManager>(copyOnWorkers(document.blocks));
        next->blocksBytes = heldBytesOf(document.blocks);
    }
    // These maps have no stamp to go by, so their contents are compared.
    if (p && p->heights && p->heights->entities == document.entitySolarHeights &&
        p->heights->instances == document.instanceSolarHeights)
        next->heights = p->heights;
    else
        next->heights = std::make_shared<const CarriedState::SolarHeights>(
            CarriedState::SolarHeights{document.entitySolarHeights, document.instanceSolarHeights});

    // When nothing differs, the previous object itself is returned and next is dropped, so callers
    // can recognize an unchanged state by its pointer.
    if (p && next->stateBytes == p->stateBytes && next->layers == p->layers && next->linetypes == p->linetypes &&
        next->blocks == p->blocks && next->heights == p->heights && sameBits(next->ltscale, p->ltscale) &&
        sameBits(next->celtscale, p->celtscale) && r.semanticStore == p->references.semanticStore &&
        r.importSourceLink == p->references.importSourceLink &&
        r.importRecoveryTree == p->references.importRecoveryTree &&
        r.linkedDocuments == p->references.linkedDocuments && r.xrefRegistry == p->references.xrefRegistry &&
        r.xrefAssetId == p->references.xrefAssetId)
        return previous;
    return next;
}

// current describes the revision the document came from, and currentBlocksStamp its block manager
// at that point; with a null current nothing is kept and the target's parts are copied. images is
// input and output: it goes into the geometry and then holds what that exchange returned.
// uncommitted is optional and is consumed.
bool DocumentCompiler::apply(Document& document, const CarriedState* current, std::uint64_t currentBlocksStamp,
                             const CarriedState& target, EntityImages* uncommitted, EntityImages& images,
                             std::string* error) {
    try {
        Document staging;
        // Parts the document holds as the target has them stay; the others are copied from the target.
        const bool keepBlocks =
            current && current->blocks == target.blocks && document.blocks.mutationStamp == currentBlocksStamp;
        // Equal pointers show that the two revisions agree; the content tests show that the
        // document has not moved away from them since. target.heights is checked for null before
        // it is dereferenced.
        const bool keepHeights = current && current->heights == target.heights && target.heights &&
                                 document.entitySolarHeights == target.heights->entities &&
                                 document.instanceSolarHeights == target.heights->instances;
        // The copying is done while the document is still whole, so an exception here leaves it
        // unchanged. Kept blocks need both an equal shared manager and an unchanged stamp.
        if (!keepBlocks && target.blocks) staging.blocks = copyOnWorkers(*target.blocks);
        if (!keepHeights && target.heights) {
            staging.entitySolarHeights = target.heights->entities;
            staging.instanceSolarHeights = target.heights->instances;
        }
        if (target.layers) staging.layers = *target.layers;
        if (target.linetypes) staging.linetypes = *target.linetypes;
        staging.ltscale = target.ltscale;
        staging.celtscale = target.celtscale;
        // The bytes are passed separately because carry leaves those inside references empty.
        finishStaging(target.stateBytes ? *target.stateBytes : std::vector<unsigned char>{}, target.references,
                      staging);

        // The order matters: the result of this exchange is dropped, and the next one works on the
        // geometry it leaves. What comes back in images therefore belongs to the second exchange
        // alone.
        if (uncommitted) document.geometry.exchange(std::move(*uncommitted));
        images = document.geometry.exchange(std::move(images));
        // Moved, not copied, and after the exchanges so that staging gets their result. Until the
        // assignment below, document is without its geometry.
        staging.geometry = std::move(document.geometry);
        // Kept parts must move over before the assignment below, which would otherwise replace
        // them with the empty ones of staging.
        if (keepBlocks) staging.blocks = std::move(document.blocks);
        if (keepHeights) {
            staging.entitySolarHeights = std::move(document.entitySolarHeights);
            staging.instanceSolarHeights = std::move(document.instanceSolarHeights);
        }
        document = std::move(staging);
        return true;
    } catch (const std::exception& e) {
        reportError(error, e.what());
        return false;
    }
}

}  // namespace ov
