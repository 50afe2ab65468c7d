#include "unresolved_xrefs.h"

#include <algorithm>

namespace ov {

void noteUnresolvedXrefs(DwgValidationReport& r, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        ++r.xrefsDiscovered;
        r.addLimitedWarning("XREF resolution is not available in this build: " + name);
    }
    r.xrefTraversalTrace.clear();
    r.xrefPathIndexBackend = "NONE";
    r.xrefPathIndexRows = 0;
    r.xrefPathIndexQueries = 0;
    r.xrefPathIndexBuildMs = 0;
    if (r.xrefsDiscovered != 0) {
        r.checks.push_back(r.xrefStatus() + ": Xref resolution/load status " + std::to_string(r.xrefsResolved) + "/" +
                           std::to_string(r.xrefsDiscovered) + " resolved, " + std::to_string(r.xrefsMissing) +
                           " missing, " + std::to_string(r.xrefsLoadFailed) + " load-failed, " +
                           std::to_string(r.xrefsCycles) + " cyclic, " + std::to_string(r.xrefsAmbiguous) +
                           " ambiguous, guard=" + r.xrefTraversalStopReason);
    }
}

}  // namespace ov
