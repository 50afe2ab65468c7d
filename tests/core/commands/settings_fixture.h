#pragma once
// A document with a runtime for the annotation, settings, layer and inquiry transcripts, and the proof that a
// refused answer changed nothing: the drawing file's bytes (store, layer table, linetype scales) and the
// revision state's bytes (text, dimension and drafting settings, working plane, background) before and after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/revision_state.h"
#include "edit_fixture.h"

namespace ov::test {

class SettingsFixture : public EditFixture {
protected:
    struct Snapshot {
        std::vector<unsigned char> drawing;
        std::vector<unsigned char> state;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    Snapshot snapshot() const {
        Snapshot s;
        EXPECT_TRUE(BinaryFormat::encode(doc, s.drawing));
        s.state = encodeState(doc);
        return s;
    }

    // The answer is refused with the message, the command stays at the prompt, and nothing changed.
    void expectRefused(const std::string& line, const std::string& message, const std::string& prompt) {
        SCOPED_TRACE("refused: " + line);
        const Snapshot before = snapshot();
        const std::string active = rt.activeCommand;
        const CommandReply r = rt.submit(line);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(rt.prompt, prompt);
        EXPECT_EQ(rt.activeCommand, active);
        EXPECT_TRUE(snapshot() == before) << "the document changed";
    }

    // A command whose start is refused ends at once (idle) and changes nothing.
    void expectStartRefused(const std::string& line, const std::string& message) {
        SCOPED_TRACE("start refused: " + line);
        const Snapshot before = snapshot();
        const CommandReply r = rt.submit(line);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(rt.active, 0);
        EXPECT_EQ(rt.prompt, "Command:");
        EXPECT_TRUE(snapshot() == before) << "the document changed";
    }

    std::uint64_t addPolyline(const std::vector<Vec2>& points, bool closed, std::uint32_t layer = 0) {
        return doc.geometry.addPath(points, closed, EntityType::Polyline, styleOn(layer));
    }
    static std::string id(std::uint64_t v) { return std::to_string(v); }
};

}  // namespace ov::test
