#pragma once
// The version-store sidebar's tables and hit test, free of X11: the six pages with their button verbs,
// field placeholders and glyphs, the guide's tips, where a press on the sidebar lands, the seal text's
// revision and title, and what the sidebar's one-line field accepts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/window_layout.h"

namespace ov::ui_common::orvagit {

// The window's integer pixel rectangle.
using Rect = ::Rect;

// The pages, in navigation order; the main button's verb of each.
inline constexpr std::array<const char*, 6> kNavigation{"Repository", "History",        "Branches",
                                                        "Compare",    "Drawing Binder", "Restore"};
inline constexpr std::array<const char*, 6> kVerbs{
    "Create / Open", "Commit", "Create Branch", "Open MVIEW Compare", "Pin active drawing", "Restore HEAD"};
inline constexpr int kPageCount = 6;
inline constexpr int kComparePage = 3;
inline constexpr int kBinderPage = 4;

// The pages with a text field (history, branches, binder) and the field's text while it is empty.
bool pageHasField(int page);
std::string_view placeholder(int page);

// A glyph is line segments (x0, y0, x1, y1) as fractions of a square icon, y downwards.
using GlyphSegment = std::array<float, 4>;
inline constexpr std::array<GlyphSegment, 6> kRepositoryGlyph{{{0.10f, 0.32f, 0.38f, 0.32f},
                                                               {0.38f, 0.32f, 0.46f, 0.21f},
                                                               {0.46f, 0.21f, 0.88f, 0.21f},
                                                               {0.88f, 0.21f, 0.88f, 0.78f},
                                                               {0.88f, 0.78f, 0.10f, 0.78f},
                                                               {0.10f, 0.78f, 0.10f, 0.32f}}};
inline constexpr std::array<GlyphSegment, 5> kHistoryGlyph{{{0.50f, 0.13f, 0.50f, 0.53f},
                                                            {0.50f, 0.53f, 0.74f, 0.65f},
                                                            {0.25f, 0.24f, 0.12f, 0.24f},
                                                            {0.12f, 0.24f, 0.12f, 0.43f},
                                                            {0.12f, 0.43f, 0.25f, 0.43f}}};
inline constexpr std::array<GlyphSegment, 6> kBranchGlyph{{{0.25f, 0.14f, 0.25f, 0.83f},
                                                           {0.25f, 0.40f, 0.57f, 0.40f},
                                                           {0.57f, 0.40f, 0.70f, 0.27f},
                                                           {0.70f, 0.27f, 0.82f, 0.27f},
                                                           {0.61f, 0.71f, 0.84f, 0.71f},
                                                           {0.25f, 0.71f, 0.61f, 0.71f}}};
inline constexpr std::array<GlyphSegment, 7> kCompareGlyph{{{0.13f, 0.16f, 0.13f, 0.83f},
                                                            {0.13f, 0.16f, 0.42f, 0.16f},
                                                            {0.42f, 0.16f, 0.42f, 0.83f},
                                                            {0.42f, 0.83f, 0.13f, 0.83f},
                                                            {0.58f, 0.16f, 0.87f, 0.16f},
                                                            {0.87f, 0.16f, 0.87f, 0.83f},
                                                            {0.87f, 0.83f, 0.58f, 0.83f}}};
inline constexpr std::array<GlyphSegment, 8> kBinderGlyph{{{0.15f, 0.20f, 0.43f, 0.20f},
                                                           {0.43f, 0.20f, 0.43f, 0.79f},
                                                           {0.43f, 0.79f, 0.15f, 0.79f},
                                                           {0.15f, 0.79f, 0.15f, 0.20f},
                                                           {0.55f, 0.20f, 0.86f, 0.20f},
                                                           {0.86f, 0.20f, 0.86f, 0.79f},
                                                           {0.86f, 0.79f, 0.55f, 0.79f},
                                                           {0.55f, 0.79f, 0.55f, 0.20f}}};
inline constexpr std::array<GlyphSegment, 6> kRestoreGlyph{{{0.28f, 0.28f, 0.14f, 0.45f},
                                                            {0.14f, 0.45f, 0.31f, 0.53f},
                                                            {0.14f, 0.45f, 0.68f, 0.45f},
                                                            {0.68f, 0.45f, 0.82f, 0.60f},
                                                            {0.82f, 0.60f, 0.82f, 0.73f},
                                                            {0.82f, 0.73f, 0.62f, 0.83f}}};
// The glyph of a page (0..5); empty for any other value.
std::span<const GlyphSegment> glyphOf(int page);

// The guide's three tips of each page, page by page.
inline constexpr std::array<const char*, 18> kGuideTips{
    "Set up a local repository.",    "CAD originals stay intact.",  "Commit explicitly to save.",
    "Browse saved revisions.",       "Select a past Commit.",       "Autosave is separate.",
    "Independent design options.",   "No automatic merge.",         "Checkout is not enabled.",
    "Read-only drawing comparison:", "MVIEW shows two Commits.",    "GITCOMPARE old new file",
    "Pin sheets to Commits.",        "Seal immutable deliveries.",  "GITBINDER for editing.",
    "Restore to a new folder.",      "Verify all snapshots first.", "Never overwrite originals."};

// The sidebar's colours.
inline constexpr std::uint32_t kWorkspaceBand = 0x243654;
inline constexpr std::uint32_t kSelectedRow = 0x4F5682;
inline constexpr std::uint32_t kHoveredRow = 0x6976B0;
inline constexpr std::uint32_t kListText = 0xCED3E5;
inline constexpr std::uint32_t kFieldFill = 0x2B3954;
inline constexpr std::uint32_t kFieldBorderFocused = 0xFFFFFF;
inline constexpr std::uint32_t kFieldBorder = 0x6976B0;
inline constexpr std::uint32_t kFieldText = 0xFFFFFF;
inline constexpr std::uint32_t kMainButton = 0x4F5682;
inline constexpr std::uint32_t kGlyphLine = 0xFFFFFF;
inline constexpr std::uint32_t kEmbossShadow = 0x14233D;
inline constexpr std::uint32_t kEmbossLight = 0x8F9DC6;
inline constexpr std::uint32_t kEmbossFace = 0xE2E6F1;

// lroundf(k × s): the sidebar's scaled lengths.
std::int32_t px(float k, float scale);

// Where a press on the sidebar lands.
enum class SidebarHitKind : std::int32_t { None = 0, Navigation = 1, Action = 2, Field = 3, Panel = 4 };
struct SidebarHit {
    SidebarHitKind kind = SidebarHitKind::None;
    std::int32_t index = -1;  // the row for Navigation, the page for Action, Field and Panel, -1 for None
    friend bool operator==(const SidebarHit&, const SidebarHit&) = default;
};
SidebarHit hitSidebar(const Rect& sidebar, int x, int y, int page, float scale);

// The navigation row i (0..5) of a sidebar rectangle, as the hit test places it.
Rect navigationRow(const Rect& sidebar, int i, float scale);

// The seal text "revision | title": split at the first bar, both parts trimmed of blanks and tabs; without a
// bar the whole text is the revision and the title is "Drawing Set".
struct SealText {
    std::string revision;
    std::string title;
};
SealText splitSealText(std::string_view text);

// The field takes typed text only while the whole stays within 256 bytes and none of the typed bytes is a
// control character.
inline constexpr std::size_t kFieldLimit = 256;
bool fieldAccepts(std::string_view current, std::string_view typed);

// The first bytes of a text, never more than it has.
std::string firstBytes(std::string_view text, std::size_t n);

}  // namespace ov::ui_common::orvagit
