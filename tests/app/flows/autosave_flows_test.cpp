// Autosave in the window: the manager built at start-up, the loop's turn that writes a due snapshot, and an
// opened snapshot that stops being managed.

#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.h"
#include "core/document/autosave.h"
#include "core/document/binary_format.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Drives the app's own autosave manager through loop turns and through opening files, then checks
// what lands on disk. The first test moves the manager's due time instead of waiting, and reads
// the snapshot back as a document. The second builds snapshots with markers by hand and opens
// them, one below the backup root and one elsewhere. Both rely on root() matching the folder the
// manager uses, which the first test asserts.
class AutosaveFlows : public AppOnXvfb {
protected:
    fs::path root() const { return config / "state" / "orvaline" / "autobackup"; }
};

TEST_F(AutosaveFlows, TheLoopWritesASnapshotOnceItIsDue) {
    ASSERT_TRUE(app->flowsState.autosave.has_value());
    ov::autosave::Manager& m = *app->flowsState.autosave;
    EXPECT_EQ(m.root, root());
    EXPECT_GT(m.nextSnapshotDue, Clock::now() + std::chrono::seconds(1100));
    // Exact equality holds only if both due times start from one clock reading: 3600 s for pruning
    // less 1200 s for the snapshot gives 2400.
    EXPECT_EQ(m.nextPruneDue - m.nextSnapshotDue, std::chrono::seconds(2400));
    EXPECT_NEAR(static_cast<double>(m.sessionStartSeconds), static_cast<double>(std::time(nullptr)), 60.0);

    for (const char* line : {"LINE", "0,0", "100,100", ""}) submit(line);
    app->loopTurn();
    EXPECT_FALSE(fs::exists(root()));  // not due yet
    // m refers to the app's own manager, so the next turn sees this time as already reached.
    m.nextSnapshotDue = Clock::now();
    app->loopTurn();
    EXPECT_GT(m.nextSnapshotDue, Clock::now() + std::chrono::seconds(1100));
    // An untitled drawing has no path to hash, so the session's start second and the tab id form
    // the key.
    const fs::path folder =
        root() / ov::autosave::documentFolderName("session_" + std::to_string(m.sessionStartSeconds) + "_" +
                                                  std::to_string(app->activeTabId()));
    std::vector<fs::path> snapshots;
    // The marker's name ends in .ovauto after .ovbin, so the extension test leaves it out of the
    // count.
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ovbin") snapshots.push_back(e.path());
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].filename().string().rfind("Untitled_", 0), 0u);
    EXPECT_TRUE(ov::autosave::isManagedBackup(snapshots[0], root()));
    ov::Document back;
    ASSERT_TRUE(ov::BinaryFormat::load(back, snapshots[0]));
    EXPECT_EQ(back.geometry.liveCount(), 1u);
    EXPECT_EQ(app->statusText.find("autosave"), std::string::npos);  // nothing is reported
}

TEST_F(AutosaveFlows, AnOpenedSnapshotLosesItsMarkerAndOtherDrawingsKeepTheirs) {
    ov::Document d;
    d.geometry.addLine({0, 0}, {10, 5}, d.currentEntityStyle());
    // The save must come first, because the marker records the finished file's size.
    const auto managed = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(ov::BinaryFormat::save(d, p));
        std::ofstream(ov::autosave::markerFor(p)) << "OVAB1 1 " << fs::file_size(p) << "\n";
        return p;
    };
    const fs::path snapshot = managed(root() / "0123456789abcdef" / "site_202612161530.ovbin");
    // Shows the marker was valid beforehand, so its absence below comes from the opening.
    ASSERT_TRUE(ov::autosave::isManagedBackup(snapshot, root()));
    app->flows.openDocumentPath(snapshot);
    EXPECT_EQ(app->statusText, "Opened site_202612161530.ovbin");
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_TRUE(fs::exists(snapshot));
    EXPECT_FALSE(fs::exists(ov::autosave::markerFor(snapshot)));

    // Same file name and marker form as before; only the location outside root() differs.
    const fs::path outside = managed(config / "drawings" / "site_202612161530.ovbin");
    app->flows.openDocumentPath(outside);
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_TRUE(fs::exists(ov::autosave::markerFor(outside)));
}

}  // namespace
}  // namespace ov::app_test
