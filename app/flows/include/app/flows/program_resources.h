#pragma once
// Resources shipped beside the GUI program: line types in "assets/cad/linetypes", hatch patterns in
// "assets/cad/hatches" and copies of the legal documents in "docs/legal".

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace ov::linux_ui {

// The folder of the running executable ("/proc/self/exe"), else the current working folder.
std::filesystem::path programFolder();

// Imports every .lin file of the folder (any letter case, regular files only, no links, not recursive) in
// ascending path order into the process-wide linetype registry, lengths in millimetres; returns the number
// of definitions loaded. Files that fail add nothing and are not reported.
std::size_t loadLineTypeFolder(const std::filesystem::path& folder);

}  // namespace ov::linux_ui

namespace ov::ui_common {

struct LegalDocument {
    std::string_view code;
    std::string_view defaultPage;  // hosted page in the default language
    std::string_view englishPage;
    std::string_view koreanCopy;  // program-folder paths of the shipped copies
    std::string_view englishCopy;
};

inline constexpr LegalDocument kOrvalineEula{"EULA", "https://www.orvaline.com/legal/eula",
                                             "https://www.orvaline.com/en/legal/eula", "docs/legal/EULA_KO.html",
                                             "docs/legal/EULA_EN.html"};
inline constexpr LegalDocument kOrvalinePrivacy{"PRIVACY", "https://www.orvaline.com/legal/privacy",
                                                "https://www.orvaline.com/en/legal/privacy",
                                                "docs/legal/PRIVACY_KO.html", "docs/legal/PRIVACY_EN.html"};

// Exact, case-sensitive: "EULA", "PRIVACY" and "PRIVACYPOLICY"; null for any other name.
const LegalDocument* legalDocument(std::string_view name);

}  // namespace ov::ui_common
