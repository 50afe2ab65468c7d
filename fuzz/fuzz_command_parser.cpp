// Command lines from arbitrary bytes (typed lines, and lines that scripts and tool clients submit): the
// parser never yields an empty token or an off-lattice point, and a runtime fed the lines never throws and
// keeps its idle and active states consistent.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/orvaround.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool onLattice(double v) { return !std::isfinite(v) || ov::orvaround::canonical(v, 1e-6) == v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::size_t> starts;
    const std::vector<std::string> tokens = ov::splitTokens(input, &starts);
    check(tokens == ov::CommandParser::split(input));
    check(starts.size() == tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        check(!t.empty());
        check(starts[i] < input.size());
        check(i == 0 || starts[i] > starts[i - 1]);
        const std::string canonical = ov::CommandParser::canonicalCommand(t);
        check(canonical.size() >= 1);
        ov::CommandParser::number(t);
        if (const auto id = ov::CommandParser::entityId(t)) check(*id != 0);
        for (const auto base : {std::optional<ov::Vec2>{}, std::optional<ov::Vec2>{ov::Vec2{1.5, -2}}})
            if (const auto p = ov::CommandParser::point(t, base)) check(onLattice(p->x) && onLattice(p->y));
    }

    // Lines through a runtime over a small drawing.
    ov::Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, doc.currentEntityStyle());
    doc.geometry.addPoint({5, 5}, doc.currentEntityStyle());
    ov::CommandRuntime rt(doc);
    rt.cursorPoint = ov::Vec2{3, 4};
    std::size_t begin = 0, lines = 0;
    // An array may add up to a million copies; more input on such a drawing would only measure the machine.
    const auto small = [&] { return doc.geometry.liveCount() < 10000; };
    while (begin <= input.size() && lines < 32 && small()) {
        std::size_t end = input.find('\n', begin);
        if (end == std::string_view::npos) end = input.size();
        const ov::CommandReply reply = rt.submit(std::string(input.substr(begin, end - begin)));
        check(!reply.ok || reply.message.size() < (1u << 20));
        check((rt.active == 1) == !rt.activeCommand.empty());
        if (!rt.active) check(rt.prompt == "Command:");
        if (small()) rt.spaceShortcut();
        if (small()) rt.point({1, 1});
        if (small()) rt.entity(1, ov::Vec2{0, 0});
        check((rt.active == 1) == !rt.activeCommand.empty());
        begin = end + 1;
        ++lines;
    }
    return 0;
}
