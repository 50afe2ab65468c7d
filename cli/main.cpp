// orvaline_cli: a command shell on standard input over one drawing. Arguments are not read.

#include <exception>
#include <iostream>

#include "cli/cli_shell.h"

int main() {
    // The shell is the only reader of standard input, and it flushes its output before every read.
    std::ios::sync_with_stdio(false);
    try {
        ov::cli::CliShell shell(std::cin, std::cout);
        return shell.run();
    } catch (const std::exception& e) {
        // The operations report their failures through results; this is only for what escapes them.
        std::cout.flush();
        std::cerr << "orvaline_cli: " << e.what() << '\n';
        return 3;
    }
}
