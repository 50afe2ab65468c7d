#pragma once
// A document with a runtime for the editing-command transcripts: lines on open or locked layers, block
// instances, and a block edit opened on an instance placed by a given map.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/command_runtime.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"

namespace ov::test {

class EditFixture : public ::testing::Test {
protected:
    Document doc;
    CommandRuntime rt{doc};

    EntityStyle styleOn(std::uint32_t layer, std::uint32_t color = 0xFFFFFF) const {
        EntityStyle s = doc.currentEntityStyle();
        s.layer = layer;
        s.color = color;
        return s;
    }
    std::uint32_t lockedLayer() {
        if (const auto id = doc.layers.find("LOCKED")) return *id;
        const auto id = *doc.layers.create("LOCKED");
        doc.layers.setLocked(id, true);
        return id;
    }
    std::uint64_t addLine(Vec2 a, Vec2 b, std::uint32_t layer = 0) {
        return doc.geometry.addLine(a, b, styleOn(layer));
    }
    std::uint64_t addLockedLine(Vec2 a, Vec2 b) { return addLine(a, b, lockedLayer()); }

    // A definition of the given entities, which become components (flag set), and one top-level instance.
    std::uint64_t addInstance(const std::vector<std::uint64_t>& entities, const AffineFunction2D& placement,
                              std::uint64_t parent = 0) {
        for (const std::uint64_t id : entities) {
            EntityStyle s = doc.geometry.styleOf(id);
            s.flags |= style_flags::kComponentOnly;
            doc.geometry.setStyle(id, s);
        }
        const auto def =
            doc.blocks.define("B" + std::to_string(doc.blocks.definitions.size()), entities, doc.geometry, -1.0f);
        return doc.blocks.instantiate(def, placement, parent, 0, "");
    }
    std::uint32_t definitionOf(std::uint64_t instance) const { return doc.blocks.instance(instance)->definitionId; }
    bool isComponentOf(std::uint32_t def, std::uint64_t id) const {
        for (const BlockComponent& c : doc.blocks.definition(def)->components)
            if (c.kind == BlockComponent::kEntity && c.entityId == id) return true;
        return false;
    }
    bool hasComponentFlag(std::uint64_t id) const {
        return (doc.geometry.styleOf(id).flags & style_flags::kComponentOnly) != 0;
    }
    std::uint64_t newest() const { return doc.geometry.allIds().back(); }

    // The drawing as saved, to show that a refusal left it byte for byte as it was.
    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        EXPECT_TRUE(BinaryFormat::encode(doc, out));
        return out;
    }
    // A refused answer: the exact message, the command still at the given prompt, the drawing unchanged.
    void expectRefused(const std::string& line, const std::string& message, const std::string& prompt) {
        SCOPED_TRACE(line);
        const std::vector<unsigned char> before = bytes();
        const std::string active = rt.activeCommand;
        const CommandReply r = rt.submit(line);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(rt.prompt, prompt);
        EXPECT_EQ(rt.activeCommand, active);
        EXPECT_TRUE(bytes() == before) << "the drawing changed";
    }
    std::string id(std::uint64_t v) const { return std::to_string(v); }
};

// Signed area of a loop by the shoelace formula, the test's own arithmetic for surfaces and hatches.
inline double shoelace(const std::vector<Vec2>& loop) {
    double twice = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

}  // namespace ov::test
