#include "import/dwg/dwg_import.h"

namespace ov {

bool DwgImport::importDxf(Document& document, const std::filesystem::path& source, DwgValidationReport* report,
                          std::string* error) {
    DwgImportOptions options;
    options.validationFollows = false;
    return importDxfImpl(document, source, options, source.parent_path(), report, error);
}

bool DwgImport::importDxf(Document& document, const std::filesystem::path& source, const DwgImportOptions& options,
                          DwgValidationReport* report, std::string* error) {
    return importDxfImpl(document, source, options, source.parent_path(), report, error);
}

}  // namespace ov
