/*
 * Records named external references as discovered but unresolved, and sets the report's path index
 * fields to those of a run without an index.
 */
#include "unresolved_xrefs.h"

#include <algorithm>

namespace ov {

void noteUnresolvedXrefs(DwgValidationReport& r, std::vector<std::string> names) {
    // Sorting makes the warning order independent of the input order.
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
    if (r.xrefsDiscovered != 0) r.checks.push_back(r.xrefCheckLine());
}

}  // namespace ov
