#pragma once
// What every call into the command runtime answers, and the host actions a reply may ask for.

#include <cstdint>
#include <string>
#include <utility>

namespace ov {

// What the host must do after a reply. Codes are stable: hosts and tool servers compare them as numbers.
enum class CommandAction : std::int32_t {
    None = 0,
    ExportAreasCsv = 1,
    ExportPdf = 2,
    ExportDwg = 3,
    ImportDwg = 4,
    ImportDwgLayersKeep = 5,
    ImportDwgLayersReplace = 6,
    ImportDwgLayersRename = 7,
    ImportPdf = 8,
    ImportAi = 9,
    Plot = 10,
    ImportCtb = 11,
    Import3dm = 12,
    Export3dm = 13,
    OrthoViewsFrom3dm = 14,
    ImportSvg = 15,
    ExportSvg = 16,
    MapImageToBoundary = 17,
    CaptureRevisionCloud = 18,
    OpenReviewArchive = 19,
    ShowReport = 20,
};

// ok false: refused, nothing changed. changed: the document changed, so the host drops its caches and records
// an undo step. message: the status-line text, usually the next prompt. extra: report text (action 20) or the
// new revision cloud's id (action 18).
struct CommandReply {
    bool ok = false;
    bool changed = false;
    std::string message;
    CommandAction action = CommandAction::None;
    std::string extra;
};

// An accepted reply with the given message.
inline CommandReply replyOk(std::string message, bool changed = false) {
    CommandReply reply;
    reply.ok = true;
    reply.changed = changed;
    reply.message = std::move(message);
    return reply;
}

}  // namespace ov
