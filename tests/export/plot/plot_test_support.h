/*
 * Supplies file and process helpers together with a builder for one sample drawing. runProgram
 * starts a child process and collects its output; ezdxfReadback passes it a script and splits the
 * result into lines that a test can compare. richDrawing fills a Document step by step, layers
 * first, then geometry, blocks, inserts and the external reference, because later steps use the
 * ids returned by earlier ones. RichIds hands those ids back to the test. Everything is inline, so
 * several test sources can include the header.
 */
#pragma once
// Shared by the export tests: a drawing that uses every entity kind and every block feature the DXF export
// keeps, the file helpers, and python3-ezdxf's reading of an exported file (ezdxf_readback.py).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"

// POSIX leaves this declaration to the program. runProgram passes it on so that the child inherits
// the environment of the test.
extern char** environ;

namespace ov::plot_test {

// Must be a full path, because runProgram uses posix_spawn, which does not search PATH.
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr double kPi = 3.141592653589793;

// Binary mode and the stream-buffer iterators keep every byte, white space and NULs included. A
// file that cannot be opened gives an empty string, not an error.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final newline adds no empty line, so "a\nb\n" gives two entries. A carriage return stays at
// the end of its line.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting is what lets tests compare the list
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a program (argument vector, no shell) and returns its standard output; *status gets its exit status and
// *errors, when asked for, what it wrote on standard error.
inline std::string runProgram(const std::vector<std::string>& args, int* status, std::string* errors = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    char errorPath[] = "/tmp/orv-test-stderr-XXXXXX";
    // Standard error goes to a file, not a second pipe: a child that filled an unread pipe would
    // block while this function waits on standard output. The name is unlinked at once, and the
    // file lives on until its last descriptor closes.
    const int errorFd = errors ? ::mkstemp(errorPath) : -1;
    if (errorFd >= 0) ::unlink(errorPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn call. The cast is only for
    // posix_spawn's signature, which does not modify the strings.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    // read returns 0 only once every write end is closed, which is why the parent gives up fds[1]
    // first. If the spawn failed, the loop is skipped.
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = -1;
    // Waiting comes after the output is drained. In the other order, a child writing more than the
    // pipe holds would never exit.
    if (rc == 0) ::waitpid(pid, &st, 0);
    // The status is -1 when the child could not be started or was ended by a signal.
    if (status) *status = rc == 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (errors) {
        errors->clear();
        // The child's writes moved the file offset that both processes share, so a plain read
        // would start at the end. pread takes its own offset, the number of bytes collected so
        // far.
        for (ssize_t n;
             errorFd >= 0 && (n = ::pread(errorFd, buf, sizeof buf, static_cast<off_t>(errors->size()))) > 0;)
            errors->append(buf, static_cast<std::size_t>(n));
        if (errorFd < 0) *errors = "cannot capture standard error";
    }
    if (errorFd >= 0) ::close(errorFd);
    return text;
}

// What python3-ezdxf reads from the file, one fact a line (see ezdxf_readback.py).
inline std::vector<std::string> ezdxfReadback(const std::filesystem::path& dxf, int* status = nullptr) {
    return splitLines(runProgram({kPython, ORV_TEST_SOURCE_DIR "/ezdxf_readback.py", dxf.string()}, status));
}

inline EntityStyle styleOn(std::uint32_t layer) {
    EntityStyle s;
    s.layer = layer;
    return s;
}

// Takes the style by value and adds the flag to those already set, so it can wrap styleOn without
// losing the layer.
inline EntityStyle blockContent(EntityStyle s = {}) {
    s.flags |= style_flags::kComponentOnly;
    return s;
}

// Ids of the interesting parts of richDrawing().
struct RichIds {
    std::uint32_t walls = 0, hidden = 0, frozen = 0, locked = 0, noPlot = 0, green = 0;
    std::uint32_t door = 0, window = 0, frame = 0, ref = 0, container = 0;
    std::uint64_t doorInWindow = 0;  // the Door component of Window
    std::uint64_t doorInstance = 0, mirroredDoor = 0, windowInstance = 0, frameInstance = 0, refInstance = 0;
    std::uint64_t nestedDoor = 0;  // the instance standing for doorInWindow under windowInstance
    std::uint64_t containerMember = 0;
};

// An MTEXT of more than 240 bytes, with line breaks and a two-byte character straddling byte 240.
inline std::string longMText() {
    // These 7 bytes and 231 filler letters make 238, which fixes where the two-byte character
    // falls.
    std::string s = "Notes:\n";
    while (s.size() < 238) s += "x";
    s += "\xC3\xA9";  // é at bytes 239 and 240 (counting from 1)
    s += "\nsecond line with more words than fit in one chunk";
    return s;
}

// A drawing with every entity kind, layer properties, nested, mirrored, scaled and rotated inserts,
// attributes, an external reference with its placement clip, a clipped insert and a layout container.
inline Document richDrawing(RichIds* idsOut = nullptr) {
    Document d;
    RichIds ids;
    LayerTable& layers = d.layers;
    // create's result is dereferenced unchecked, so each layer name here has to be one that the
    // table accepts.
    ids.walls = *layers.create("Walls");
    layers.setColor(ids.walls, 0xFF0000);
    layers.setLinetype(ids.walls, "DASHED");
    ids.hidden = *layers.create("Hidden");
    layers.setColor(ids.hidden, 0x00FF00);
    layers.setOn(ids.hidden, false);
    ids.frozen = *layers.create("Frozen");
    layers.setFrozen(ids.frozen, true);
    ids.locked = *layers.create("Locked");
    layers.setLocked(ids.locked, true);
    ids.noPlot = *layers.create("NoPlot");
    layers.setPlottable(ids.noPlot, false);
    ids.green = *layers.create("Ebene-Gr\xC3\xBCn");
    layers.setColor(ids.green, 0x123456);

    GeometryStore& g = d.geometry;
    g.addLine({0, 0}, {100, 50}, styleOn(ids.walls));
    EntityStyle explicitStyle;
    explicitStyle.color = 0x00FF00;
    explicitStyle.flags = 0;
    explicitStyle.linetype = 3;  // CENTER
    explicitStyle.linetypeScale = 2.5f;
    g.addLine({1, 2}, {3, 4}, explicitStyle);
    const std::vector<PolylineVertex> vertices{
        {{0, 0}, 0.5, 1, 2}, {{10, 0}, 0, 0, 0}, {{10, 10}, -1, 0, 0}, {{0, 10}, 0, 0, 0}};
    g.addPolyline(vertices, true, styleOn(ids.green));
    const std::vector<Vec2> path{{0, 0}, {5, 5}, {10, 0}};
    g.addPath(path, false, EntityType::Polyline, EntityStyle{});
    SplineData spline;
    spline.degree = 3;
    spline.controlPoints = {{0, 0}, {10, 20}, {30, -5}, {45, 15}, {60, 0}};
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots. The fourfold knots at both ends
    // clamp the curve to its end points, and the unequal weights make it rational.
    spline.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
    spline.weights = {1, 2, 0.5, 1.5, 1};
    g.addSpline(spline, styleOn(ids.walls));
    g.addPoint({7, 8}, EntityStyle{});
    g.addDimension({0, 0}, {10, 0}, {5, 3}, EntityStyle{});
    g.addText({1, 1}, "Line one\nline two", 2.5, kPi / 6, EntityStyle{}, "C:\\Fonts\\romans.shx");
    g.addText({5, 60}, longMText(), 3.5, kPi / 2, EntityStyle{}, {}, true, 50.0);
    const std::vector<std::vector<Vec2>> square{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    g.addSurface(square, EntityStyle{}, SurfaceAppearance{});
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.patternLines = {HatchPatternLineDef{0.0, {0, 0.5}, {0, 1}, {}}};
    const std::vector<std::vector<Vec2>> hatchLoop{{{10, 0}, {14, 0}, {14, 3}, {10, 3}}};
    g.addSurface(hatchLoop, styleOn(ids.walls), hatch);

    BlockManager& b = d.blocks;
    ids.door = b.defineEmpty("Door", "", {10, 5});
    b.addEntityComponent(ids.door, g.addLine({0, 0}, {10, 0}, blockContent()), "LINE", "");
    b.addEntityComponent(ids.door, g.addLine({10, 0}, {10, 10}, blockContent(styleOn(ids.walls))), "LINE", "");
    // An attribute takes three steps, each using the id from the one before: the text entity, the
    // component that places it in the block, then the tag on that component.
    const std::uint64_t room = g.addText({1, 1}, "-", 2.5, 0.0, blockContent(), "", false);
    b.setComponentAttributeTag(b.addEntityComponent(ids.door, room, "ATTDEF", ""), "Room");
    const std::uint64_t number = g.addText({2, 4}, "0", 1.5, 0.0, blockContent(), "", false);
    b.setComponentAttributeTag(b.addEntityComponent(ids.door, number, "ATTDEF", ""), "Number");

    ids.window = b.defineEmpty("Window", "", {0, 0});
    b.addEntityComponent(ids.window, g.addLine({0, 0}, {6, 0}, blockContent()), "LINE", "");
    // A quarter turn at half size. The nested instance made further down repeats these numbers and
    // must change along with them.
    ids.doorInWindow = b.addBlockComponent(ids.window, ids.door, {{3, 3}, {0, 0.5}, {-0.5, 0}}, "Door");
    const std::vector<BlockAttributeValue> bath{{"Room", "Bath", false, {}}};
    b.setComponentAttributes(ids.doorInWindow, bath);

    ids.frame = b.defineEmpty("Frame", "", {1, 1});
    // The mirrored Window brings its Door along, so Frame nests three blocks deep.
    b.addBlockComponent(ids.frame, ids.window, {{5, 5}, {1, 0}, {0, -1}}, "Window");

    ids.ref = b.defineEmpty("RefPlan", "", {0, 0});
    b.setDefinitionExternalReference(ids.ref, true, false, "refs/plan.dxf");

    ids.container = b.defineEmpty("*Paper_Space0", "", {0, 0});
    ids.containerMember = g.addLine({0, 0}, {1, 0}, blockContent());
    b.addEntityComponent(ids.container, ids.containerMember, "LINE", "");

    ids.doorInstance = b.instantiate(ids.door, {{20, 30}, {0, 2}, {-2, 0}}, 0, 0, "");
    // The tag is spelled "room" here but "Room" in the definition. Number also carries a placement
    // of its own.
    const std::vector<BlockAttributeValue> kitchen{{"room", "Kitchen", false, {}},
                                                   {"Number", "12", true, {{0, -3}, {1, 0}, {0, 1}}}};
    b.setInstanceAttributes(ids.doorInstance, kitchen);
    ids.mirroredDoor = b.instantiate(ids.door, {{50, 0}, {1, 0}, {0, -1}}, 0, 0, "");
    // Scaled by 2 in x and 3 in y, so the turned Door inside it is stretched unevenly.
    ids.windowInstance = b.instantiate(ids.window, {{0, 100}, {2, 0}, {0, 3}}, 0, 0, "");
    const std::vector<Vec2> clip{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    b.setInstanceClip(ids.windowInstance, true, false, clip);
    // The nested instance the window holds for its door, exactly as the component describes it.
    ids.nestedDoor = b.instantiate(ids.door, {{3, 3}, {0, 0.5}, {-0.5, 0}}, ids.windowInstance, ids.doorInWindow, "");
    b.setInstanceAttributes(ids.nestedDoor, bath);
    const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    ids.frameInstance = b.instantiate(ids.frame, {{200, 0}, {c, s}, {-s, c}}, 0, 0, "");
    // The handle 2A0 appears again as edge.sourceHandle below; keep the two equal so that insert
    // and placement describe the same reference.
    ids.refInstance = b.instantiate(ids.ref, {{300, 0}, {1, 0}, {0, 1}}, 0, 0, "2A0");

    auto registry = std::make_shared<XrefRegistry>();
    XrefPlacementEdge edge;
    edge.parentAssetId = 0;
    // The asset is registered as unavailable, so the drawing needs no refs/plan.dxf on disk.
    edge.childAssetId = registry->registerUnavailable("refs/plan.dxf", static_cast<XrefAssetState>(7));
    edge.sourceHandle = "2A0";
    const std::vector<Vec2> refClip{{-1, -1}, {5, -1}, {5, 5}, {-1, 5}};
    edge.clip = normalizeClipRegion(true, false, refClip, 1);
    edge.layerId = ids.walls;
    edge.color = 0x0000FF;
    edge.colorByLayer = false;
    registry->addPlacement(edge);
    d.xrefRegistry = registry;
    d.xrefOwnerRegistry = registry;
    d.xrefAssetId = 0;
    d.ltscale = 2.0;
    d.celtscale = 0.5;

    if (idsOut) *idsOut = ids;
    return d;
}

}  // namespace ov::plot_test
