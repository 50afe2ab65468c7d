// The text listing of all definitions, the definition tree and the instance tree (the BLOCKTREE report).

#include <algorithm>
#include <locale>
#include <sstream>
#include <unordered_set>

#include "core/drawing/block_manager.h"

namespace ov {

namespace {

// Default stream format (six significant digits), independent of the process locale.
class LineBuilder {
public:
    LineBuilder() { os_.imbue(std::locale::classic()); }
    // Returns LineBuilder rather than the stream, so that later items in a chain still find the
    // Vec2 overload and str().
    template <class T>
    LineBuilder& operator<<(const T& v) {
        os_ << v;
        return *this;
    }
    LineBuilder& operator<<(Vec2 p) {
        os_ << '(' << p.x << ',' << p.y << ')';
        return *this;
    }
    std::string str() const { return os_.str(); }

private:
    std::ostringstream os_;
};

}  // namespace

// Builds three sections: a flat list of definitions, the definition tree and the instance tree.
// The manager is only read, and bad links show up as marked lines instead of ending the report.
std::vector<std::string> BlockManager::treeLines() const {
    std::vector<std::string> out;
    out.emplace_back("BLOCK TREE");
    out.push_back((LineBuilder() << "definitions=" << definitions.size() << " instances=" << instances.size()).str());
    out.emplace_back("DEFINITIONS");
    for (const BlockDefinition& d : definitions) {
        LineBuilder line;
        line << "def #" << d.id << "  " << definitionLabel(d.id) << "  base=" << d.basePoint
             << "  components=" << d.components.size();
        if (!d.handle.empty()) line << "  handle=" << d.handle;
        if (d.titleBlock) line << "  TITLEBLOCK";
        if (d.dynamicSource != 0) line << "  [DYNAMIC source def " << d.dynamicSource << "]";
        out.push_back(line.str());
    }

    out.emplace_back("DEFINITION TREE (source identities preserved)");
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> kids;
    for (const BlockDefinition& d : definitions) {
        std::vector<std::uint32_t>& list = kids[d.id];
        for (const BlockComponent& c : d.components)
            if (c.kind == BlockComponent::kBlock) list.push_back(c.definitionId);
        // A derived definition is listed below its source as if it were nested there, although the
        // source has no component for it.
        if (d.dynamicSource != 0) kids[d.dynamicSource].push_back(d.id);
    }
    std::unordered_set<std::uint32_t> isChild;
    for (auto& [id, list] : kids) {
        // Sorting and removing duplicates shows a child once per parent however often it is
        // placed: components using 7, 3 and 7 become 3 and 7.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        isChild.insert(list.begin(), list.end());
    }
    std::unordered_set<std::uint32_t> printed;
    std::vector<std::uint32_t> path;
    // path holds the ids from the root down to the current line, and printed holds every id
    // already expanded. An id on the path is also in printed, so the cycle test has to come first.
    auto printDef = [&](auto& self, std::uint32_t id, std::uint32_t depth) -> void {
        const std::string indent(2 * depth + 2, ' ');
        const bool cycle = std::find(path.begin(), path.end(), id) != path.end();
        const bool shared = !cycle && printed.count(id) != 0;
        out.push_back(indent + "DEF #" + std::to_string(id) + " " + definitionLabel(id) +
                      (cycle    ? " [cycle]"
                       : shared ? " [shared]"
                                : ""));
        if (cycle || shared) return;
        printed.insert(id);
        if (depth >= kMaxNestingDepth) {
            out.push_back(indent + "  [depth limit; see definition list]");
            return;
        }
        path.push_back(id);
        // Uses find because inserting an empty entry could rehash the map and invalidate the
        // iterators held by the outer calls.
        const auto it = kids.find(id);
        if (it != kids.end())
            for (const std::uint32_t child : it->second) self(self, child, depth + 1);
        path.pop_back();
    };
    for (const BlockDefinition& d : definitions)
        if (isChild.count(d.id) == 0) printDef(printDef, d.id, 0);
    // Picks up definitions that no root reached. If A and B contain each other, neither is a root,
    // and starting from A prints A, B and then A marked as a cycle.
    for (const BlockDefinition& d : definitions)
        if (printed.count(d.id) == 0) printDef(printDef, d.id, 0);

    out.emplace_back("INSTANCES");
    if (instances.empty()) {
        out.emplace_back("(no instances)");
        return out;
    }
    auto instanceLine = [&](const BlockInstance& inst) {
        const BlockDefinition* d = definition(inst.definitionId);
        const AffineFunction2D f = worldTransform(inst.id);
        LineBuilder line;
        // The origin is the image of the definition's base point, or of (0,0) when the definition
        // is missing.
        line << "#" << inst.id << "  " << definitionLabel(inst.definitionId) << "  [def " << inst.definitionId
             << ", branch " << inst.branch << ", parent " << inst.parent << ", parent-component "
             << inst.parentComponent << "]"
             << "  origin=F(base)=" << f.apply(d ? d->basePoint : Vec2{0, 0}) << "  dF(ex)=" << f.xAxis
             << "  dF(ey)=" << f.yAxis;
        if (inst.locked) line << "  LOCKED";
        if (d && d->dynamicSource != 0) line << "  [DYNAMIC]";
        // A negative determinant means the axes have swapped handedness: xAxis (-1,0) with yAxis
        // (0,1) gives -1.
        if (f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y < 0) line << "  [MIRRORED]";
        if (!inst.handle.empty()) line << "  handle=" << inst.handle;
        return line.str();
    };
    // Depth first with an explicit stack: parent chains read from a file may be arbitrarily deep.
    std::unordered_set<std::uint64_t> shown;
    std::vector<std::pair<std::uint64_t, std::size_t>> stack;
    auto printBranch = [&](std::uint64_t root) {
        stack.assign(1, {root, 0});
        while (!stack.empty()) {
            // Copied rather than bound by reference, since the entry is popped right away.
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const std::string indent(2 * depth, ' ');
            if (!shown.insert(id).second) {
                out.push_back(indent + "! cycle -> #" + std::to_string(id));
                continue;
            }
            // The id is dereferenced without a check, so childrenIndex must list only instances
            // that exist.
            out.push_back(indent + instanceLine(*instance(id)));
            const auto it = childrenIndex.find(id);
            if (it == childrenIndex.end()) continue;
            // Pushed in reverse so that the first child is popped first and its whole branch is
            // printed before its siblings.
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) stack.emplace_back(*c, depth + 1);
        }
    };
    if (const auto top = childrenIndex.find(0); top != childrenIndex.end())
        for (const std::uint64_t id : top->second) printBranch(id);
    // What remains has no chain of parents up to 0, because a parent is absent or the parents form
    // a loop.
    for (const BlockInstance& inst : instances) {
        if (shown.count(inst.id) != 0) continue;
        out.emplace_back("[detached]");
        printBranch(inst.id);
    }
    return out;
}

}  // namespace ov
