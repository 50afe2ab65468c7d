// Writes the command index file put beside the program at build time: a header line, then one line per
// command word the program knows, with its aliases separated by "|", its category, label and description.
// Fields holding a comma or a double quote are quoted.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/commands/command_index.h"

namespace {

std::string field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: command_index_csv <output file>\n";
        return 2;
    }
    const std::string target = argv[1];
    const std::string temporary = target + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "command,aliases,category,label,description\n";
        for (const ov::ui_common::CommandIndexEntry& entry : ov::ui_common::compiledCommandIndexFallback()) {
            std::string aliases;
            for (const std::string& alias : entry.aliases) aliases += (aliases.empty() ? "" : "|") + alias;
            out << field(entry.command) << ',' << field(aliases) << ',' << field(entry.category) << ','
                << field(entry.label) << ',' << field(entry.description) << '\n';
        }
        out.flush();
        if (!out) {
            std::cerr << "command_index_csv: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::cerr << "command_index_csv: cannot rename over " << target << "\n";
        return 1;
    }
    return 0;
}
