/*
 * Turns one import report into JSON text, a one-line summary and short status words, and keeps its
 * warning and left-out lists bounded. The status words are worked out from the counters on every
 * call: xrefStatus feeds validationStatus, and both feed the JSON and the summary, so the two
 * outputs agree as long as the report does not change between them. For the JSON, jsonOf drives a
 * small append-only text builder whose calls must run from open to close, and writeJson puts the
 * finished text on disk. Numbers are formatted without the locale, so a decimal comma can't get
 * into the output.
 */
#include "import/dxf/validation_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

namespace ov {

namespace {

// printf's %g with the given significant digits, whatever the locale: exponent form below 1e-4 and from
// 10^digits on, trailing zeros dropped.
std::string general(double value, int digits) {
    // The largest precision passed in this file is 17 digits, whose longest result, such as
    // -1.2345678901234567e-308, takes 24 characters, so 64 bytes leave ample room.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

// Six significant digits: 0.5 gives 0.5, while 1234567.0 gives 1.23457e+06. Values that are not
// finite come out as words such as inf or nan, so JSON callers must test for them first.
std::string number(double value) { return general(value, 6); }

// Makes text fit between JSON quotes. Bytes from 0x80 up are copied as they are, so UTF-8 input
// stays UTF-8.
std::string jsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                    out += kHex[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// On Linux a path's native bytes are its UTF-8 text.
std::string pathUtf8(const std::filesystem::path& path) { return path.string(); }

// Builds the JSON text member by member; the last member of each object goes without its comma.
class JsonText {
public:
    // Must be the first call, as close must be the last. Members appear in the text in the order
    // of the calls between them.
    void open() { text_ += "{\n"; }
    void raw(std::string_view key, const std::string& value) { line(key, value); }
    void str(std::string_view key, std::string_view value) { line(key, "\"" + jsonEscape(value) + "\""); }
    // Skips the escaping that str does, so the value must hold no quote, backslash or control
    // character. Here it gets just the fixed status words.
    void word(std::string_view key, const std::string& value) { line(key, "\"" + value + "\""); }
    // Writes the full decimal digits. Hashes can use all 64 bits, so a reader that wants them
    // exact must not pass them through a double.
    void u(std::string_view key, std::uint64_t value) { line(key, std::to_string(value)); }
    void b(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
    // JSON has no spelling for infinity or NaN, so such a value becomes null and the document
    // still parses.
    void d(std::string_view key, double value, int digits = 6) {
        line(key, std::isfinite(value) ? general(value, digits) : std::string("null"));
    }
    void box(std::string_view key, const Aabb2& a) {
        // An inverted box (min above max) or one with a coordinate that is not finite has no
        // extent to report and becomes null. Equality is allowed, so the box of a single point is
        // still written.
        const bool valid = std::isfinite(a.minX) && std::isfinite(a.minY) && std::isfinite(a.maxX) &&
                           std::isfinite(a.maxY) && a.minX <= a.maxX && a.minY <= a.maxY;
        if (!valid) {
            line(key, "null");
            return;
        }
        line(key, "{\"minX\": " + number(a.minX) + ", \"minY\": " + number(a.minY) + ", \"maxX\": " + number(a.maxX) +
                      ", \"maxY\": " + number(a.maxY) + "}");
    }
    // Keys go out unescaped and must be plain names. The closing brace is followed by a comma, so
    // another member has to come after this one.
    void nested(std::string_view key, const std::vector<std::pair<std::string_view, std::uint64_t>>& members) {
        text_ += "  \"";
        text_ += key;
        text_ += "\": {\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            text_ += "    \"";
            text_ += members[i].first;
            text_ += "\": " + std::to_string(members[i].second);
            // The comma stands between members and not after the last one: with three members, i =
            // 0 and 1 get it and i = 2 does not.
            text_ += i + 1 < members.size() ? ",\n" : "\n";
        }
        text_ += "  },\n";
    }
    // `last` must be true for exactly the final member of the whole object, since it drops the
    // comma after the bracket. An empty list gives an opening and a closing bracket on two lines.
    void array(std::string_view key, const std::vector<std::string>& items, bool last) {
        text_ += "  \"";
        text_ += key;
        text_ += "\": [\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            text_ += "    \"" + jsonEscape(items[i]) + "\"";
            text_ += i + 1 < items.size() ? ",\n" : "\n";
        }
        text_ += last ? "  ]\n" : "  ],\n";
    }
    // Writes each kind as a one-line object. Type and reason are escaped because they are free
    // text handed to countLeftOut.
    void leftOut(const std::vector<LeftOutKind>& kinds) {
        text_ += "  \"leftOut\": [\n";
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            text_ += "    {\"type\": \"" + jsonEscape(kinds[i].type) + "\", \"reason\": \"" +
                     jsonEscape(kinds[i].reason) + "\", \"count\": " + std::to_string(kinds[i].count) + "}";
            text_ += i + 1 < kinds.size() ? ",\n" : "\n";
        }
        text_ += "  ],\n";
    }
    // Moves the text out instead of copying it, so the builder is used up after this call.
    std::string close() {
        text_ += "}\n";
        return std::move(text_);
    }

private:
    // Expects a value that is already valid JSON: quoted, numeric, true, false or null. It ends
    // with a comma, so a member written through here can't be the last of the object.
    void line(std::string_view key, const std::string& value) {
        text_ += "  \"";
        text_ += key;
        text_ += "\": ";
        text_ += value;
        text_ += ",\n";
    }
    std::string text_;
};

// The sequence of calls fixes the member order in the file. A new scalar member can go anywhere
// between open and the final array, but not after it.
std::string jsonOf(const DwgValidationReport& r) {
    JsonText j;
    j.open();
    j.b("passed", r.passed);
    // Computed here from the counters. It can be PARTIAL while the member "passed" above is true.
    j.word("status", r.validationStatus());
    j.str("backend", r.backend);
    j.str("source", pathUtf8(r.source));
    j.str("canonicalDxf", pathUtf8(r.canonicalDxf));
    j.u("entities", r.entities);
    j.u("layers", r.layers);
    j.u("blocksFlattened", r.blocksFlattened);
    j.u("blockInstancesPreserved", r.blockInstancesPreserved);
    j.u("blockLeavesMaterialized", r.blockLeavesMaterialized);
    j.u("blockCompositions", r.blockCompositions);
    j.u("unsupportedEntities", r.unsupportedEntities);
    j.u("unsupportedGeometricEntities", r.unsupportedGeometricEntities);
    j.u("quarantinedEntities", r.quarantinedEntities);
    j.u("propertyRows", r.propertyRows);
    j.u("propertyWorkingSetBytes", r.propertyWorkingSetBytes);
    j.u("detectedL3Bytes", r.detectedL3Bytes);
    j.b("propertyWorkingSetFitsL3", r.propertyWorkingSetFitsL3);
    j.b("numaEnabled", r.numaEnabled);
    j.u("numaNodes", r.numaNodes);
    j.u("numaShards", r.numaShards);
    j.b("parallelDecodeEnabled", r.parallelDecodeEnabled);
    j.b("shuffledDecode", r.shuffledDecode);
    j.u("decodeWorkers", r.decodeWorkers);
    j.u("decodeJobs", r.decodeJobs);
    j.str("gpuSceneMode", r.gpuSceneMode);
    j.str("gpuSceneBackend", r.gpuSceneBackend);
    j.u("gpuScenePrototypes", r.gpuScenePrototypes);
    j.u("gpuSceneVertices", r.gpuSceneVertices);
    j.u("gpuSceneInstances", r.gpuSceneInstances);
    j.u("gpuSceneBvhNodes", r.gpuSceneBvhNodes);
    j.u("gpuSceneHostBytes", r.gpuSceneHostBytes);
    j.u("gpuSceneDeviceBytes", r.gpuSceneDeviceBytes);
    j.b("gpuSceneCompiledOnGpu", r.gpuSceneCompiledOnGpu);
    j.d("nativeProbeMs", r.nativeProbeMs);
    j.str("nativeSignature", r.nativeSignature);
    j.u("nativeReleaseYear", r.nativeReleaseYear);
    j.u("nativeFileBytes", r.nativeFileBytes);
    j.u("nativeSampledBytes", r.nativeSampledBytes);
    j.d("nativeEntropyBitsPerByte", r.nativeEntropyBitsPerByte);
    j.d("nativeZeroRatio", r.nativeZeroRatio);
    j.d("nativeAsciiRatio", r.nativeAsciiRatio);
    j.u("nativeFingerprint", r.nativeFingerprint);
    j.u("nativeWorkloadScore", r.nativeWorkloadScore);
    j.u("nativeChunkBytes", r.nativeChunkBytes);
    j.u("nativeChunkCount", r.nativeChunkCount);
    j.u("nativeDecoderWorkers", r.nativeDecoderWorkers);
    j.u("nativeNormalizeWorkers", r.nativeNormalizeWorkers);
    j.b("nativeManifestBackendAvailable", r.nativeManifestBackendAvailable);
    j.b("nativeManifestReady", r.nativeManifestReady);
    j.b("nativeManifestReused", r.nativeManifestReused);
    j.u("nativeManifestRows", r.nativeManifestRows);
    j.u("nativeManifestWorkers", r.nativeManifestWorkers);
    j.u("nativeManifestSampleMicros", r.nativeManifestSampleMicros);
    j.u("nativeManifestEncodeMicros", r.nativeManifestEncodeMicros);
    j.b("nativeDecoderFallback", r.nativeDecoderFallback);
    j.d("bridgeMs", r.bridgeMs);
    j.d("stagingReadMs", r.stagingReadMs);
    j.d("semanticIndexMs", r.semanticIndexMs);
    j.str("semanticRootIndexBackend", r.semanticRootIndexBackend);
    j.u("semanticRootIndexRows", r.semanticRootIndexRows);
    j.u("semanticOrvaDbShards", r.semanticOrvaDbShards);
    j.u("semanticRootIndexQueries", r.semanticRootIndexQueries);
    j.u("semanticOrvaDbFileReuses", r.semanticOrvaDbFileReuses);
    j.u("semanticOrvaDbCacheHits", r.semanticOrvaDbCacheHits);
    j.u("semanticOrvaDbCacheMisses", r.semanticOrvaDbCacheMisses);
    j.u("semanticOrvaDbCacheBytes", r.semanticOrvaDbCacheBytes);
    j.u("semanticOrvaDbCacheEntries", r.semanticOrvaDbCacheEntries);
    j.b("semanticSpatialCodecPacked", r.semanticSpatialCodecPacked);
    j.u("semanticSpatialCodecRecords", r.semanticSpatialCodecRecords);
    j.u("semanticSpatialCodecBytes", r.semanticSpatialCodecBytes);
    j.u("semanticSpatialCodecFileReuses", r.semanticSpatialCodecFileReuses);
    j.d("gpuSceneCompileMs", r.gpuSceneCompileMs);
    j.d("totalImportMs", r.totalImportMs);
    j.box("bounds", r.bounds);
    j.box("denseFitBounds", r.denseFitBounds);
    j.d("boundsInflationRatio", r.boundsInflationRatio);
    j.u("stagedXrefDefinitions", r.stagedXrefDefinitions);
    j.u("stagedOverlayDefinitions", r.stagedOverlayDefinitions);
    j.u("stagedXrefInsertUses", r.stagedXrefInsertUses);
    j.u("xrefsDiscovered", r.xrefsDiscovered);
    j.u("xrefsResolved", r.xrefsResolved);
    j.u("xrefsMissing", r.xrefsMissing);
    j.u("xrefsLoadFailed", r.xrefsLoadFailed);
    j.u("xrefsCycles", r.xrefsCycles);
    j.u("xrefsAmbiguous", r.xrefsAmbiguous);
    j.u("xrefTraversalUniqueAssets", r.xrefTraversalUniqueAssets);
    j.u("xrefTraversalPlacementUses", r.xrefTraversalPlacementUses);
    j.u("xrefTraversalLoads", r.xrefTraversalLoads);
    j.u("xrefTraversalRepeatedExpansionSkips", r.xrefTraversalRepeatedExpansionSkips);
    j.u("xrefTraversalCycleSkips", r.xrefTraversalCycleSkips);
    j.u("xrefTraversalBudgetStops", r.xrefTraversalBudgetStops);
    j.u("xrefTraversalDeepestDepth", r.xrefTraversalDeepestDepth);
    j.str("xrefTraversalStopReason", r.xrefTraversalStopReason);
    j.str("xrefPathIndexBackend", r.xrefPathIndexBackend);
    j.u("xrefPathIndexRows", r.xrefPathIndexRows);
    j.u("xrefPathIndexQueries", r.xrefPathIndexQueries);
    j.d("xrefPathIndexBuildMs", r.xrefPathIndexBuildMs);
    j.word("xrefStatus", r.xrefStatus());
    j.u("stagedInsertEntities", r.stagedInsertEntities);
    j.u("xclipInstances", r.xclipInstances);
    j.u("xclipXrefInstances", r.xclipXrefInstances);
    j.u("xclipVertices", r.xclipVertices);
    j.u("xrefSourceEntities", r.xrefSourceEntities);
    j.u("xrefGraftedEntities", r.xrefGraftedEntities);
    const DwgImportClassification& c = r.classification;
    j.nested("classification", {{"blockDefinitions", c.blockDefinitions},
                                {"blockInserts", c.blockInserts},
                                {"lines", c.lines},
                                {"points", c.points},
                                {"polylines", c.polylines},
                                {"curves", c.curves},
                                {"annotations", c.annotations},
                                {"surfaces", c.surfaces},
                                {"deferred", c.deferred}});
    j.u("functionPrimitives", r.functionPrimitives);
    j.u("functionSamples", r.functionSamples);
    // Seventeen significant digits are enough to read any double back bit for bit, so tiny error
    // figures survive the trip. The six digits used for timings would round them.
    j.d("functionMaxErrorMm", r.functionMaxErrorMm, 17);
    j.d("functionRmsErrorMm", r.functionRmsErrorMm, 17);
    j.d("phaseRoundTripMaxErrorMm", r.phaseRoundTripMaxErrorMm, 17);
    j.u("sourceFunctionHash", r.sourceFunctionHash);
    j.u("importedFunctionHash", r.importedFunctionHash);
    j.array("xrefSearchTrace", r.xrefSearchTrace, false);
    j.array("xrefLoadTrace", r.xrefLoadTrace, false);
    j.array("xrefTraversalTrace", r.xrefTraversalTrace, false);
    j.array("checks", r.checks, false);
    j.leftOut(r.leftOut);
    // The one call with `last` set. Whatever is moved here in its place must also be written
    // without a trailing comma.
    j.array("warnings", r.warnings, true);
    return j.close();
}

// Lets unique_ptr close the file when writeJson is left early. On the normal path writeJson takes
// the pointer back and closes it itself, to see the result.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Rates the references as a whole. With 5 discovered, 4 resolved and 1 missing the result is
// PARTIAL; with 5 discovered and 0 resolved it is FAIL. A budget stop also rules out PASS: 3 of 3
// resolved with one stop is PARTIAL.
std::string DwgValidationReport::xrefStatus() const {
    if (xrefsDiscovered == 0) return "NONE";
    // The trouble counters alone are not enough: a reference can be counted as discovered and get
    // no outcome when the traversal breaks off, and then just the comparison of resolved with
    // discovered shows it.
    if (xrefsMissing + xrefsLoadFailed + xrefsCycles + xrefsAmbiguous + xrefTraversalBudgetStops == 0 &&
        xrefsResolved == xrefsDiscovered)
        return "PASS";
    return xrefsResolved != 0 ? "PARTIAL" : "FAIL";
}

// Starts with the status word and a colon, the same form as the other check lines. One missing out
// of five begins "PARTIAL: Xref resolution/load status 4/5 resolved, 1 missing".
std::string DwgValidationReport::xrefCheckLine() const {
    return xrefStatus() + ": Xref resolution/load status " + std::to_string(xrefsResolved) + "/" +
           std::to_string(xrefsDiscovered) + " resolved, " + std::to_string(xrefsMissing) + " missing, " +
           std::to_string(xrefsLoadFailed) + " load-failed, " + std::to_string(xrefsCycles) + " cyclic, " +
           std::to_string(xrefsAmbiguous) + " ambiguous, guard=" + xrefTraversalStopReason;
}

// A report that did not pass is FAIL whatever the rest says. For one that passed, trouble with
// references lowers the result to PARTIAL at worst, even if xrefStatus is FAIL, and NONE does not
// lower it.
std::string DwgValidationReport::validationStatus() const {
    if (!passed) return "FAIL";
    const std::string xref = xrefStatus();
    // Of the unsupported entities only the geometric ones count here. Ten unsupported entities
    // with none of them geometric still leave PASS.
    if (xref == "PARTIAL" || xref == "FAIL" || unsupportedGeometricEntities != 0 || quarantinedEntities != 0)
        return "PARTIAL";
    return "PASS";
}

// Builds a single line of space-separated key=value groups. Letters after the numbers are short
// units, as in decode=parallel/8w/32j for 8 workers and 32 jobs.
std::string DwgValidationReport::summary() const {
    const DwgImportClassification& c = classification;
    std::string s = validationStatus();
    s += " backend=" + backend;
    s += " entities=" + std::to_string(entities);
    s += " layers=" + std::to_string(layers);
    // Definitions come before inserts: 3 blocks placed 12 times show as blocks=3/12.
    s += " cache(blocks=" + std::to_string(c.blockDefinitions) + "/" + std::to_string(c.blockInserts);
    s += ",line=" + std::to_string(c.lines) + ",poly=" + std::to_string(c.polylines);
    s += ",curve=" + std::to_string(c.curves) + ")";
    s += " properties=" + std::to_string(propertyRows) + "/" + std::to_string(propertyWorkingSetBytes) + "B";
    s += " L3=" + std::to_string(detectedL3Bytes) + "B" + (propertyWorkingSetFitsL3 ? "[fit]" : "[stream]");
    // The std::string around the choice is needed: a literal plus a const char* would add two
    // pointers and not compile.
    s += " NUMA=" + std::string(numaEnabled ? "on" : "off") + "/" + std::to_string(numaNodes) + "n/" +
         std::to_string(numaShards) + "s";
    s += " decode=" + std::string(parallelDecodeEnabled ? "parallel" : "serial") + "/" + std::to_string(decodeWorkers) +
         "w/" + std::to_string(decodeJobs) + "j" + (shuffledDecode ? "[shuffle]" : "");
    // An empty backend name is shown as none, so the slash-separated fields keep their places.
    s += " gpuScene=" + gpuSceneMode + "/" + (gpuSceneBackend.empty() ? std::string("none") : gpuSceneBackend) + "/" +
         std::to_string(gpuScenePrototypes) + "p/" + std::to_string(gpuSceneVertices) + "v/" +
         std::to_string(gpuSceneInstances) + "i";
    s += " native=" + nativeSignature + "/" + std::to_string(nativeFileBytes) + "B/" +
         std::to_string(nativeChunkCount) + "c/" + std::to_string(nativeNormalizeWorkers) + "w" +
         (nativeDecoderFallback ? "[fallback]" : "[native]");
    s += " nativeOrvaDB=" + std::string(nativeManifestReady ? "ready" : "off") + "/" +
         std::to_string(nativeManifestRows) + "r" + (nativeManifestReused ? "[reuse]" : "");
    s += " semanticIndex=" + semanticRootIndexBackend + "/" + std::to_string(semanticRootIndexRows) + "r/" +
         std::to_string(semanticOrvaDbShards) + "s";
    s += " wendrell64=" + std::string(semanticSpatialCodecPacked ? "on" : "off") + "/" +
         std::to_string(semanticSpatialCodecRecords) + "r/" + std::to_string(semanticSpatialCodecBytes) + "B";
    // Unlike the JSON, this prints values that are not finite as words, since no parser depends on
    // the line being valid JSON.
    s += " phaseMs(native=" + number(nativeProbeMs) + ",bridge=" + number(bridgeMs) +
         ",stage=" + number(stagingReadMs) + ",semantic=" + number(semanticIndexMs) +
         ",gpu=" + number(gpuSceneCompileMs) + ",total=" + number(totalImportMs) + ")";
    s += " xrefStage=" + std::to_string(stagedXrefDefinitions) + "d/" + std::to_string(stagedXrefInsertUses) +
         "i overlay=" + std::to_string(stagedOverlayDefinitions);
    s += " xref=" + xrefStatus() + ":" + std::to_string(xrefsResolved) + "/" + std::to_string(xrefsDiscovered);
    s += " resolved missing=" + std::to_string(xrefsMissing) + " loadFailed=" + std::to_string(xrefsLoadFailed) +
         " cycles=" + std::to_string(xrefsCycles) + " ambiguous=" + std::to_string(xrefsAmbiguous);
    s += " xrefGuard=" + xrefTraversalStopReason + "/" + std::to_string(xrefTraversalUniqueAssets) + "a/" +
         std::to_string(xrefTraversalPlacementUses) + "p/" + std::to_string(xrefTraversalLoads) + "l/" +
         std::to_string(xrefTraversalDeepestDepth) + "d";
    s += " xclip=" + std::to_string(xclipInstances) + "i/" + std::to_string(xclipVertices) +
         "v xrefClip=" + std::to_string(xclipXrefInstances);
    s += " graft=" + std::to_string(xrefGraftedEntities) + "/" + std::to_string(xrefSourceEntities);
    s += " quarantined=" + std::to_string(quarantinedEntities) + " unsupported=" + std::to_string(unsupportedEntities);
    s += " fitInflation=" + number(boundsInflationRatio) + "x functionMax=" + number(functionMaxErrorMm) + "mm";
    return s;
}

// Reports every failure as false, with a message if `error` is not null. The text is complete
// before the file is opened, so an exception while building it leaves an existing file untouched.
bool DwgValidationReport::writeJson(const std::filesystem::path& file, std::string* error) const {
    try {
        const std::string text = jsonOf(*this);
        // An empty path takes the same way out as a failed open. Mode "wb" replaces an existing
        // file and keeps the line ends as they were built.
        std::unique_ptr<std::FILE, FileCloser> f(file.empty() ? nullptr : std::fopen(file.c_str(), "wb"));
        if (!f) {
            if (error) *error = "cannot create DWG validation JSON";
            return false;
        }
        const bool wrote = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
        // fwrite may only fill a buffer, so a full disk can first show up when fclose flushes it.
        // release() gives up ownership, which keeps FileCloser from closing the file a second
        // time. The close happens even if the write failed.
        const bool closed = std::fclose(f.release()) == 0;
        if (!wrote || !closed) {
            if (error) *error = "cannot write DWG validation JSON";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // Building the strings can run out of memory; the exception ends here, so callers have
        // just the return value to check.
        if (error) *error = e.what();
        return false;
    }
}

// Returns false and drops the line once the limit is reached; lines already kept stay. Equal lines
// are not merged, so each takes up a place.
bool DwgValidationReport::addLimitedWarning(std::string line) {
    if (warnings.size() >= kWarningLimit) return false;
    warnings.push_back(std::move(line));
    return true;
}

// Sums counts per pair of type and reason: calls with 2 and then 3 for the same pair leave one row
// with 5. A zero count makes no row.
void DwgValidationReport::countLeftOut(std::string_view type, std::string_view reason, std::uint64_t count) {
    if (count == 0) return;
    // Takes the pair as parameters because it runs a second time with the replacement pair. It
    // searches the list in order, which stays cheap because the list is bounded.
    const auto add = [&](std::string_view t, std::string_view r) {
        for (LeftOutKind& k : leftOut)
            if (k.type == t && k.reason == r) {
                // Rows that exist already keep growing under their own names, also after the limit
                // is reached.
                k.count += count;
                return true;
            }
        return false;
    };
    if (add(type, reason)) return;
    // A file naming a new missing block in every reference still makes a short list: past the limit, new
    // kinds and reasons are counted together.
    if (leftOut.size() >= kLeftOutKindLimit) {
        // With a limit of N, the first new pair past it adds this shared row as number N + 1.
        // Later new pairs find that row and add to it, so the list grows no further.
        type = "more";
        reason = "other kinds and reasons";
        if (add(type, reason)) return;
    }
    // Copies the views into owned strings, since the caller's text need not outlive the call.
    leftOut.push_back({std::string(type), std::string(reason), count});
}

}  // namespace ov
