// Whole-document checkpoints: capture, change keys, compile and state comparison.

#include "core/document/document_compiler.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "session_test_support.h"

namespace ov {
namespace {

using testing::fingerprint;
using testing::sampleDrawing;
using Bytes = std::vector<unsigned char>;

// Uses EXPECT because ASSERT cannot return from a function with a result; after a failure the
// caller goes on with whatever key was left.
Bytes keyOf(const Document& d) {
    Bytes key;
    std::string error;
    EXPECT_TRUE(DocumentCompiler::changeKey(d, key, &error)) << error;
    return key;
}

// Capture fills in the bytes and keys of a checkpoint but keeps the label and sequence its owner
// had set.
TEST(DocumentCompilerTest, CaptureReusesNativeBytesOnlyUnderTheSameNativeKey) {
    const Document d = sampleDrawing();
    RevisionCheckpoint first;
    first.label = "keep";
    first.sequence = 7;
    ASSERT_TRUE(DocumentCompiler::capture(d, first, nullptr));
    EXPECT_EQ(first.label, "keep");
    EXPECT_EQ(first.sequence, 7u);
    Bytes native;
    ASSERT_TRUE(BinaryFormat::encode(d, native));
    EXPECT_EQ(first.nativeBytes, native);
    EXPECT_EQ(first.stateBytes, encodeState(d));

    // A previous checkpoint under the same key: its bytes are taken as they are, without encoding.
    RevisionCheckpoint marked = first;
    // Three bytes that no encoding of the drawing would give, so finding them in the second
    // checkpoint proves they were copied over and not made afresh.
    marked.nativeBytes = {1, 2, 3};
    RevisionCheckpoint second;
    ASSERT_TRUE(DocumentCompiler::capture(d, second, nullptr, &marked));
    EXPECT_EQ(second.nativeBytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(second.nativeKey, first.nativeKey);

    // Under another key the document is encoded.
    marked.nativeKey.push_back(0);
    // `second` still holds the three marker bytes from the capture above, so this also shows that
    // a reused checkpoint gets its native bytes replaced.
    ASSERT_TRUE(DocumentCompiler::capture(d, second, nullptr, &marked));
    EXPECT_EQ(second.nativeBytes, native);
}

TEST(DocumentCompilerTest, CaptureFailureLeavesTheCheckpointAlone) {
    Document d = sampleDrawing();
    RevisionCheckpoint c;
    ASSERT_TRUE(DocumentCompiler::capture(d, c, nullptr));
    // The good capture comes first, so a failed one has real content it could spoil.
    const RevisionCheckpoint before = c;
    testing::makeUncapturable(d);
    std::string error = "old text";
    EXPECT_FALSE(DocumentCompiler::capture(d, c, &error));
    EXPECT_EQ(error, "invalid layout viewport: layout viewport has invalid paper window");
    EXPECT_TRUE(c.sameState(before));
    // The key needs its own check, since `sameState` can hold between checkpoints whose native
    // keys differ.
    EXPECT_EQ(c.nativeKey, before.nativeKey);
    Bytes key{9};
    // The change key refuses the same drawing that capture refuses, and a null error pointer is
    // accepted here.
    EXPECT_FALSE(DocumentCompiler::changeKey(d, key, nullptr));
}

TEST(DocumentCompilerTest, RegistriesAreTakenThroughWeakOwnersWhileTheyLive) {
    Document d;
    RevisionCheckpoint c;
    {
        auto linked = std::make_shared<LinkedDocumentRegistry>();
        auto xrefs = std::make_shared<XrefRegistry>();
        // The document only observes these registries; the two local pointers keep them alive.
        // Capture turns the observers into shared ownership inside the checkpoint.
        d.linkedOwnerRegistry = linked;
        d.xrefOwnerRegistry = xrefs;
        d.xrefAssetId = 4;
        ASSERT_TRUE(DocumentCompiler::capture(d, c, nullptr));
        EXPECT_EQ(c.linkedDocuments, linked);
        EXPECT_EQ(c.xrefRegistry, xrefs);
        EXPECT_EQ(c.xrefAssetId, 4u);
        const Bytes withOwners = keyOf(d);
        // The checkpoint is an owner too. Unless it lets go first, resetting the local pointers
        // would not end the registries and the key below would still see them.
        c = RevisionCheckpoint();
        linked.reset();
        xrefs.reset();
        EXPECT_NE(keyOf(d), withOwners);
    }
    // With the owners gone, capture still succeeds and simply records no registries.
    ASSERT_TRUE(DocumentCompiler::capture(d, c, nullptr));
    EXPECT_EQ(c.linkedDocuments, nullptr);
    EXPECT_EQ(c.xrefRegistry, nullptr);
}

// A checkpoint has two halves, native bytes and state bytes, and damage to either must be found
// before the target changes. Otherwise a failed restore would leave a drawing mixed from two
// revisions.
TEST(DocumentCompilerTest, CompileRefusalsLeaveTheTargetUntouched) {
    const Document source = sampleDrawing(5);
    RevisionCheckpoint c;
    ASSERT_TRUE(DocumentCompiler::capture(source, c, nullptr));

    Document target = sampleDrawing(2);
    target.selectedEntities = {1};
    const Bytes before = fingerprint(target);
    // Kept besides the fingerprint, because replacing the geometry with equal content would still
    // move the stamp.
    const std::uint64_t stamp = target.geometry.mutationStamp;

    RevisionCheckpoint shortNative = c;
    shortNative.nativeBytes.resize(7);
    std::string error;
    EXPECT_FALSE(DocumentCompiler::compile(shortNative, target, &error));
    EXPECT_EQ(error, "revision bytecode is too small");

    // The native half is sound here, so the refusal comes from the state half alone, and the
    // target must not have taken the native half by then.
    RevisionCheckpoint damagedState = c;
    damagedState.stateBytes[0] = 'X';
    EXPECT_FALSE(DocumentCompiler::compile(damagedState, target, &error));
    EXPECT_EQ(error, "bad revision state bytecode");
    // The first byte is still wrong, yet the size is what gets reported: the length is checked
    // before the content.
    damagedState.stateBytes.resize(11);
    EXPECT_FALSE(DocumentCompiler::compile(damagedState, target, &error));
    EXPECT_EQ(error, "revision state bytecode is too small");

    EXPECT_EQ(fingerprint(target), before);
    EXPECT_EQ(target.geometry.mutationStamp, stamp);
    EXPECT_EQ(target.selectedEntities.size(), 1u);
}

TEST(DocumentCompilerTest, CompileRebuildsTheStateAndClearsTheEditState) {
    Document source = sampleDrawing(4);
    source.snapSpacing = 12.5;
    source.textFont = "Romans";
    RevisionCheckpoint c;
    ASSERT_TRUE(DocumentCompiler::capture(source, c, nullptr));

    Document target;
    // Each of these fields is set away from its empty or default value, so one that survives the
    // compile is noticed below.
    target.selectedEntities = {1, 2};
    target.selectedBlockInstances = {1};
    target.selectedImported.resize(1);
    target.blockEditStack = {1};
    target.isolationActive = true;
    target.isolatedEntities = {1};
    target.isolatedBlockInstances = {1};
    target.lastArea = 4.0;
    target.lineContinuationPoint = Vec2{1, 1};
    target.commandStats.totalSamples = 3;
    target.searchPanel.open = true;
    target.packedScene = std::shared_ptr<compute::DwgGpuSceneCache>(reinterpret_cast<compute::DwgGpuSceneCache*>(8),
                                                                    [](compute::DwgGpuSceneCache*) {});
    ASSERT_TRUE(DocumentCompiler::compile(c, target, nullptr));

    EXPECT_EQ(fingerprint(target), fingerprint(source));
    EXPECT_EQ(target.snapSpacing, 12.5);
    EXPECT_EQ(target.textFont, "Romans");
    EXPECT_TRUE(target.selectedEntities.empty() && target.selectedBlockInstances.empty());
    EXPECT_TRUE(target.selectedImported.empty() && target.blockEditStack.empty());
    EXPECT_FALSE(target.isolationActive);
    EXPECT_TRUE(target.isolatedEntities.empty() && target.isolatedBlockInstances.empty());
    EXPECT_FALSE(target.lastArea || target.lineContinuationPoint);
    EXPECT_EQ(target.commandStats.totalSamples, 0u);
    EXPECT_FALSE(target.searchPanel.open);
    EXPECT_EQ(target.packedScene, nullptr);

    // Captured again at once: the same state under a new native key (new stamps).
    RevisionCheckpoint again;
    ASSERT_TRUE(DocumentCompiler::capture(target, again, nullptr));
    EXPECT_TRUE(again.sameState(c));
    EXPECT_NE(again.nativeKey, c.nativeKey);
    // The asset number belongs to the compared state, unlike the native key: changing it alone
    // makes the checkpoints differ.
    again.xrefAssetId = 1;
    EXPECT_FALSE(again.sameState(c));
}

TEST(DocumentCompilerTest, ChangeKeysFollowStampsAndSettings) {
    Document d = sampleDrawing();
    const Bytes base = keyOf(d);
    EXPECT_EQ(keyOf(d), base);
    const Document copy = d;
    // Copying a document keeps its stamps, so the copy has the same key without any content being
    // compared.
    EXPECT_EQ(keyOf(copy), base);

    // A setting changed and set back gives the old key again.
    d.textHeight = 99;
    EXPECT_NE(keyOf(d), base);
    // This has to be the text height the sample drawing starts with, or the old key would not
    // return.
    d.textHeight = 250;
    EXPECT_EQ(keyOf(d), base);

    // An entity added and erased again still moved the stamp on.
    const std::uint64_t id = d.geometry.addLine({0, 0}, {1, 0}, {});
    d.geometry.erase(id);
    // Settings enter the key by value, but geometry enters it by a stamp that only moves on. The
    // content is back to what it was and the key still differs, which can cost a needless encoding
    // but does not miss a change.
    EXPECT_NE(keyOf(d), base);
}

// A view stores the path of its source, and compile looks that path up in the registry to fill in
// the asset and serial again.
TEST(DocumentCompilerTest, PlacedViewsAreBoundToTheirLinkedDrawingsAgain) {
    auto linked = std::make_shared<LinkedDocumentRegistry>();
    // The document is handed over ready made with serial 5, so the path serves just as a lookup
    // name.
    const std::uint64_t asset = linked->registerLoaded("/orv-nowhere/lib/part.ovbin", std::make_shared<Document>(), 5);
    ASSERT_NE(asset, 0u);
    Document d;
    d.linkedDocuments = linked;
    MViewInstance bound;
    bound.sourcePath = "/orv-nowhere/lib/part.ovbin";
    bound.sourceSerial = 2;  // older than the asset's
    const std::uint64_t v1 = d.mviews.add(bound);
    MViewInstance unknown;
    unknown.sourcePath = "/orv-nowhere/elsewhere.ovbin";
    unknown.sourceSerial = 3;
    // No registered drawing has this path, so this view covers the case where the lookup finds
    // nothing.
    const std::uint64_t v2 = d.mviews.add(unknown);

    RevisionCheckpoint c;
    ASSERT_TRUE(DocumentCompiler::capture(d, c, nullptr));
    Document target;
    ASSERT_TRUE(DocumentCompiler::compile(c, target, nullptr));
    EXPECT_EQ(target.linkedDocuments, linked);
    // The source document never set its weak owner; compile sets it on the target from the
    // registry held by the checkpoint.
    EXPECT_EQ(target.linkedOwnerRegistry.lock(), linked);
    EXPECT_EQ(target.mviews.view(v1)->sourceAsset, asset);
    // The matched view moves from its stored serial 2 to the asset's 5. The unmatched one keeps
    // asset 0 and its own serial 3, so a missing source does not lose what the view knew.
    EXPECT_EQ(target.mviews.view(v1)->sourceSerial, 5u);
    EXPECT_EQ(target.mviews.view(v2)->sourceAsset, 0u);
    EXPECT_EQ(target.mviews.view(v2)->sourceSerial, 3u);
}

}  // namespace
}  // namespace ov
