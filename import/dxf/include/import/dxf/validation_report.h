#pragma once
// The single account of one DWG or DXF import: counts, timings, flags and text lines written by every stage,
// read back as two status words, a one-line summary and a JSON file. It lives with the DXF reader because
// the decode and materialization stages fill it; import/dwg re-exports it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

// Which decoder produced a drawing.
enum class DwgBackend : std::uint8_t {
    None = 0,
    NativePipeline = 1,     // in-process probe and plan with the DWG bridge as decoder
    LegacyCoreConsole = 2,  // never chosen on Linux
    LibreDwgRead = 3,
    LibreDwg2Dxf = 4,
};

// Spans per record class, over the entity list and every block.
struct DwgImportClassification {
    std::uint64_t blockDefinitions = 0;
    std::uint64_t blockInserts = 0;
    std::uint64_t lines = 0;
    std::uint64_t points = 0;
    std::uint64_t polylines = 0;
    std::uint64_t curves = 0;
    std::uint64_t annotations = 0;
    std::uint64_t surfaces = 0;
    std::uint64_t deferred = 0;
};

// Objects of one kind left out of the drawing for one reason.
struct LeftOutKind {
    std::string type;    // the DXF or DWG entity name ("WIPEOUT"), or "more" for objects the report names not
    std::string reason;  // "not supported", or the importer's own words
    std::uint64_t count = 0;
};

struct DwgValidationReport {
    bool passed = false;
    DwgBackend backendKind = DwgBackend::None;
    std::string backend;
    std::filesystem::path source;
    std::filesystem::path canonicalDxf;
    std::uint64_t entities = 0;
    std::uint64_t layers = 0;
    std::uint64_t blocksFlattened = 0;
    std::uint64_t blockInstancesPreserved = 0;
    std::uint64_t blockLeavesMaterialized = 0;
    std::uint64_t blockCompositions = 0;
    std::uint64_t unsupportedEntities = 0;
    std::uint64_t unsupportedGeometricEntities = 0;
    std::uint64_t quarantinedEntities = 0;
    DwgImportClassification classification;
    std::uint64_t propertyRows = 0;
    std::uint64_t propertyWorkingSetBytes = 0;
    std::uint64_t detectedL3Bytes = 0;
    bool propertyWorkingSetFitsL3 = false;
    bool numaEnabled = false;
    std::uint32_t numaNodes = 1;
    std::uint32_t numaShards = 1;
    bool parallelDecodeEnabled = false;
    bool shuffledDecode = false;
    std::uint32_t decodeWorkers = 1;
    std::uint64_t decodeJobs = 0;
    std::string gpuSceneMode = "disabled";
    std::string gpuSceneBackend;
    std::uint64_t gpuScenePrototypes = 0;
    std::uint64_t gpuSceneVertices = 0;
    std::uint64_t gpuSceneInstances = 0;
    std::uint64_t gpuSceneBvhNodes = 0;
    std::uint64_t gpuSceneHostBytes = 0;
    std::uint64_t gpuSceneDeviceBytes = 0;
    bool gpuSceneCompiledOnGpu = false;
    double nativeProbeMs = 0.0;
    std::string nativeSignature;
    std::uint32_t nativeReleaseYear = 0;
    std::uint64_t nativeFileBytes = 0;
    std::uint64_t nativeSampledBytes = 0;
    double nativeEntropyBitsPerByte = 0.0;
    double nativeZeroRatio = 0.0;
    double nativeAsciiRatio = 0.0;
    std::uint64_t nativeFingerprint = 0;
    std::uint64_t nativeWorkloadScore = 0;
    std::uint64_t nativeChunkBytes = 0;
    std::uint64_t nativeChunkCount = 0;
    std::uint32_t nativeDecoderWorkers = 1;
    std::uint32_t nativeNormalizeWorkers = 1;
    bool nativeManifestBackendAvailable = false;
    bool nativeManifestReady = false;
    bool nativeManifestReused = false;
    std::uint64_t nativeManifestRows = 0;
    std::uint32_t nativeManifestWorkers = 1;
    std::uint64_t nativeManifestSampleMicros = 0;
    std::uint64_t nativeManifestEncodeMicros = 0;
    bool nativeDecoderFallback = true;
    double bridgeMs = 0.0;
    double stagingReadMs = 0.0;
    double semanticIndexMs = 0.0;
    std::string semanticRootIndexBackend = "OrvaDB";
    std::uint64_t semanticRootIndexRows = 0;
    std::uint32_t semanticOrvaDbShards = 0;
    std::uint64_t semanticRootIndexQueries = 0;
    std::uint64_t semanticOrvaDbFileReuses = 0;
    std::uint64_t semanticOrvaDbCacheHits = 0;
    std::uint64_t semanticOrvaDbCacheMisses = 0;
    std::uint64_t semanticOrvaDbCacheBytes = 0;
    std::uint64_t semanticOrvaDbCacheEntries = 0;
    bool semanticSpatialCodecPacked = false;
    std::uint64_t semanticSpatialCodecRecords = 0;
    std::uint64_t semanticSpatialCodecBytes = 0;
    std::uint64_t semanticSpatialCodecFileReuses = 0;
    double gpuSceneCompileMs = 0.0;
    double totalImportMs = 0.0;
    std::uint64_t stagedXrefDefinitions = 0;
    std::uint64_t stagedOverlayDefinitions = 0;
    std::uint64_t stagedXrefInsertUses = 0;
    std::uint64_t xrefsDiscovered = 0;
    std::uint64_t xrefsResolved = 0;
    std::uint64_t xrefsMissing = 0;
    std::uint64_t xrefsLoadFailed = 0;
    std::uint64_t xrefsCycles = 0;
    std::uint64_t xrefsAmbiguous = 0;
    std::uint64_t xrefTraversalUniqueAssets = 0;
    std::uint64_t xrefTraversalPlacementUses = 0;
    std::uint64_t xrefTraversalLoads = 0;
    std::uint64_t xrefTraversalRepeatedExpansionSkips = 0;
    std::uint64_t xrefTraversalCycleSkips = 0;
    std::uint64_t xrefTraversalBudgetStops = 0;
    std::string xrefPathIndexBackend = "NONE";
    std::uint64_t xrefPathIndexRows = 0;
    std::uint64_t xrefPathIndexQueries = 0;
    double xrefPathIndexBuildMs = 0.0;
    std::uint32_t xrefTraversalDeepestDepth = 0;
    std::string xrefTraversalStopReason = "NONE";
    std::uint64_t stagedInsertEntities = 0;
    std::uint64_t xclipInstances = 0;
    std::uint64_t xclipXrefInstances = 0;
    std::uint64_t xclipVertices = 0;
    std::uint64_t xrefSourceEntities = 0;
    std::uint64_t xrefGraftedEntities = 0;
    std::uint64_t functionPrimitives = 0;
    std::uint64_t functionSamples = 0;
    double functionMaxErrorMm = 0.0;
    double functionRmsErrorMm = 0.0;
    double phaseRoundTripMaxErrorMm = 0.0;
    std::uint64_t sourceFunctionHash = 0;
    std::uint64_t importedFunctionHash = 0;
    Aabb2 bounds;
    Aabb2 denseFitBounds;
    double boundsInflationRatio = 1.0;
    std::vector<std::string> xrefSearchTrace;
    std::vector<std::string> xrefLoadTrace;
    std::vector<std::string> xrefTraversalTrace;
    std::vector<std::string> warnings;
    std::vector<std::string> checks;
    // What was left out, counted by kind and reason where the import decides it, in the order first met.
    std::vector<LeftOutKind> leftOut;

    // Per-object warnings are added only while fewer than this many lines are held.
    static constexpr std::size_t kWarningLimit = 128;
    // Kinds and reasons of leftOut held apart; the rest are counted as one.
    static constexpr std::size_t kLeftOutKindLimit = 256;

    // "PASS", "PARTIAL" or "FAIL".
    std::string validationStatus() const;
    // "NONE", "PASS", "PARTIAL" or "FAIL".
    std::string xrefStatus() const;
    // The XREF line of the checks: the status word, then ": Xref resolution/load status " and the counts.
    std::string xrefCheckLine() const;
    // One line without a line end.
    std::string summary() const;
    // The indented JSON file, created or truncated in place. False with "cannot create DWG validation JSON"
    // when it cannot be opened, "cannot write DWG validation JSON" when a write or the close fails, or the
    // text of an exception raised while writing. Numbers that are not finite are written as null.
    bool writeJson(const std::filesystem::path& file, std::string* error) const;

    // Appends a per-object warning while the limit allows it; false when it was dropped.
    bool addLimitedWarning(std::string line);
    // Adds `count` objects of the kind left out for the reason.
    void countLeftOut(std::string_view type, std::string_view reason, std::uint64_t count = 1);
};

}  // namespace ov
