#pragma once
// The chain-drawing commands LINE, POLYLINE and CURVE, and the quick continuation of a selected line that
// the runtime offers hosts.

#include "core/commands/command_reply.h"
#include "core/geometry/types.h"

namespace ov {

class CommandRuntime;

// While no command is active and exactly one editable line is selected: a new line, in that line's style,
// from its end nearer the target to the target. Every refusal is a failed reply that changes nothing.
CommandReply continueSelectedLineTo(CommandRuntime& rt, Vec2 target);

}  // namespace ov
