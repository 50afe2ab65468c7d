// orvaline_mcp: serves one drawing to an MCP client as JSON-RPC tools over standard input and output.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "core/commands/make2d_from_3dm.h"
#include "exchange/three_dm_io.h"
#include "mcp/program.h"

namespace {

// Standard input read straight from its descriptor. A read error throws, which the stream turns into its
// bad state, so the server can tell a failed input (status 2) from its end (status 0).
class StdinBuffer final : public std::streambuf {
protected:
    int_type underflow() override {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
            if (n > 0) {
                setg(buffer_, buffer_, buffer_ + n);
                return traits_type::to_int_type(buffer_[0]);
            }
            if (n == 0) return traits_type::eof();
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read standard input");
        }
    }

private:
    char buffer_[1 << 16];
};

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) fails as on a full disk and is reported, rather than
    // ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    // MAKE2D FROM3DM reads its model through the 3DM exchange, which sits above the command runtime.
    ov::installMake2DFrom3dm(ov::projectMake2DFromFile);
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    StdinBuffer stdinBuffer;
    std::istream in(&stdinBuffer);
    return ov::mcp::runProgram(args, in, std::cout, std::cerr);
}
