/*
 * Maps command names to handlers and builds the one shared table that the runtime uses unless it
 * is given another. Each family's function adds its entries to a local table, which is then kept
 * read-only.
 */
#include "command_handlers.h"

namespace ov {

void CommandHandlerTable::add(std::string name, const CommandHandler& handler) { handlers_[std::move(name)] = handler; }

// The name must match exactly, including case. The pointer leads into the map, so it is valid only
// as long as the table lives.
const CommandHandler* CommandHandlerTable::find(std::string_view name) const {
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

const CommandHandlerTable& builtinCommandHandlers() {
    // Built on the first call. A repeated name replaces the earlier entry, so the order of the
    // calls below would decide which handler wins.
    static const CommandHandlerTable table = [] {
        CommandHandlerTable t;
        // One line per command family.
        addHostActionCommands(t);
        addChainDrawingCommands(t);
        addShapeCommands(t);
        addAnnotationCommands(t);
        addDrawingSettingsCommands(t);
        addLayerCommands(t);
        addInquiryCommands(t);
        addTransformCommands(t);
        addDeleteMatchCommands(t);
        addArraySplitCommands(t);
        addReshapeCommands(t);
        addSelColorCommand(t);
        addHatchCommands(t);
        addSolarHeightCommands(t);
        addSurfaceCommands(t);
        addBlockCommands(t);
        addReferenceEditCommands(t);
        addXclipCommand(t);
        addMviewCommand(t);
        addSearchCommands(t);
        addLeakScreenCommands(t);
        return t;
    }();
    return table;
}

}  // namespace ov
