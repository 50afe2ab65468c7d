/*
 * Connects the public 3DM calls to the bridge and to the code that does the work. Each reading
 * call first loads the whole file into a model through readModel() and then passes that model to
 * the import, view list or projection, so a file that cannot be read leaves the document or store
 * untouched. The exports go the other way through exportStore(). Failures come back as false or an
 * empty list, with a text in error when the caller gave one.
 */
#include "exchange/three_dm_io.h"

#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "three_dm_bridge.h"
#include "three_dm_export.h"
#include "three_dm_make2d.h"
#include "three_dm_views.h"

namespace ov {

namespace {

// Reads the model through the bridge; on failure the message of the caller's own for an unreadable file, or
// the bridge's.
bool readModel(const std::filesystem::path& path, std::int32_t curveSamples, threedm::Model& model,
               const char* unreadable, std::string* error) {
    try {
        const threedm::BridgeOutcome outcome = threedm::readModelFile(path, curveSamples, model);
        if (outcome.status == threedm::BridgeStatus::Done) return true;
        // Only the unreadable status takes the caller's wording, which names the operation that
        // failed; the other failures keep the bridge's own message.
        if (error) *error = outcome.status == threedm::BridgeStatus::Unreadable ? unreadable : outcome.message;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

constexpr const char* kUnreadable = "openNURBS failed to read 3DM";

}  // namespace

bool ThreeDmIO::importFile(Document& document, const std::filesystem::path& path, const ThreeDmOptions& options,
                           ThreeDmImportReport* report, std::string* error) {
    threedm::Model model;
    // Of the options, only the curve sample count matters for reading; the rest are applied when
    // the model is imported.
    if (!readModel(path, options.curveSamples, model, kUnreadable, error)) return false;
    return threedm::importModel(document, model, options, report, error);
}

bool ThreeDmIO::importFile(GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error) {
    threedm::Model model;
    if (!readModel(path, options.curveSamples, model, kUnreadable, error)) return false;
    return threedm::importModel(store, model, options, error);
}

std::vector<ThreeDmImportViewDescriptor> ThreeDmIO::importViews(const std::filesystem::path& path, std::string* error) {
    threedm::Model model;
    // This call takes no options, so the curve sample count is fixed at 8.
    if (!readModel(path, 8, model, "openNURBS failed to read 3DM view table", error)) return {};
    // readModel() has already caught its own exceptions; this block does the same for building the
    // list, so both kinds of failure end in an empty list and a text.
    try {
        return threedm::importViews(model);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return {};
    }
}

bool ThreeDmIO::exportFile(const Document& document, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error) {
    // The document is resolved into a store before exportStore() is entered, outside the reach of
    // its own catch, so an exception from that step has to be caught here.
    try {
        return threedm::exportStore(materializeResolvedGeometry(document), path, options, {}, error);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool ThreeDmIO::exportFile(const GeometryStore& store, const std::filesystem::path& path, const ThreeDmOptions& options,
                           std::string* error) {
    // The store is exported as it stands, without the resolving step that a document goes through.
    return threedm::exportStore(store, path, options, {}, error);
}

bool ThreeDmIO::projectMake2D(Document& document, const std::filesystem::path& path, const Make2DOptions& options,
                              const ThreeDmOptions& threeDmOptions, Make2DReport* report, std::string* error) {
    threedm::Model model;
    // The 3DM options serve only the reading here; the projection itself follows the Make2D
    // options.
    if (!readModel(path, threeDmOptions.curveSamples, model, "MAKE2D 3DM: openNURBS could not read the file.", error))
        return false;
    return threedm::projectMake2D(document, model, options, report, error);
}

bool ThreeDmIO::projectFiveViews(Document& document, const std::filesystem::path& path, const Ortho5Options& options,
                                 const ThreeDmOptions& threeDm, Ortho5Report* report, std::string* error) {
    threedm::Model model;
    if (!readModel(path, threeDm.curveSamples, model, "openNURBS failed to read 3DM for ORTHO5", error)) return false;
    return threedm::projectFiveViews(document, model, options, report, error);
}

bool projectMake2DFromFile(Document& document, const std::filesystem::path& path, const Make2DOptions& options,
                           Make2DReport* report, std::string* error) {
    // Default 3DM options are used, so the curve sample count is the default one. A caller that
    // needs another must use the member function.
    return ThreeDmIO::projectMake2D(document, path, options, ThreeDmOptions{}, report, error);
}

bool ThreeDmIO::available() { return threedm::bridgeStarts(); }

std::string ThreeDmIO::backendName() { return "openNURBS (rhino3dm bridge)"; }

}  // namespace ov
