#pragma once
// Helpers of the PDF writer tests: files, child processes (the real PDF tools, the fixture script, a writer run
// under a file-size limit), zlib inflation and a reader that finds objects through the cross-reference table.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ov::pdf::testing {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The files of a folder, by name.
inline std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The executable of that name on PATH, if any.
inline std::optional<fs::path> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program by argument vector and collects its output.
inline RunResult run(const std::vector<std::string>& argv) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A Python 3 that has PIL and fontTools, for the fixture script; empty when there is none.
inline std::string fixturePython() {
    static const std::string found = [] {
        for (const char* p : {"/usr/bin/python3", "python3"}) {
            const RunResult r = run({p, "-c", "import PIL, fontTools"});
            if (r.status == 0) return std::string(p);
        }
        return std::string();
    }();
    return found;
}

// Writes one kind of fixture (png, jpeg, big, fonts) into the folder with the generator script.
inline void makeFixtures(const std::string& kind, const fs::path& folder) {
    const RunResult r = run({fixturePython(), ORV_TEST_SOURCE_DIR "/make_fixtures.py", kind, folder.string()});
    if (r.status != 0) throw std::runtime_error("fixture script failed: " + r.err);
}

// Runs `body` in a child process whose files may not grow beyond `limit` bytes (writes past it fail with EFBIG,
// as on a full disk) and returns the text the body returned.
inline std::string withFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(p[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        std::string text = ::setrlimit(RLIMIT_FSIZE, &lim) == 0 ? body() : "setrlimit failed";
        const char* at = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(p[1], at, left);
            if (n <= 0) break;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(p[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
    return text;
}

inline std::string inflate(std::string_view data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    const bool consumedAll = z.avail_in == 0;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || !consumedAll) throw std::runtime_error("bad zlib stream");
    return out;
}

// One object as the file holds it: its dictionary (or plain body) and its stream data, if any.
struct PdfObject {
    std::string dict;
    std::optional<std::string> stream;
};

// Reads a classic-xref PDF of the kind the writer makes: every object found through its xref offset, every
// stream cut by its /Length (direct or through the indirect length object).
class PdfFile {
public:
    explicit PdfFile(std::string bytes) : bytes_(std::move(bytes)) {
        const std::size_t sx = bytes_.rfind("startxref\n");
        if (sx == std::string::npos) throw std::runtime_error("no startxref");
        std::size_t at = std::stoull(bytes_.substr(sx + 10));
        if (bytes_.compare(at, 7, "xref\n0 ") != 0) throw std::runtime_error("no xref at startxref");
        at += 7;
        const std::size_t size = std::stoull(bytes_.substr(at));
        at = bytes_.find('\n', at) + 1;
        if (bytes_.compare(at, 20, "0000000000 65535 f \n") != 0) throw std::runtime_error("bad free entry");
        for (std::size_t n = 1; n < size; ++n) {
            const std::string entry = bytes_.substr(at + 20 * n, 20);
            if (entry.size() != 20 || entry.substr(10) != " 00000 n \n") throw std::runtime_error("bad xref entry");
            offsets_[n] = std::stoull(entry.substr(0, 10));
        }
        size_ = size;
        trailer_ = bytes_.substr(at + 20 * size);
    }

    std::size_t size() const { return size_; }
    const std::string& trailer() const { return trailer_; }
    const std::string& bytes() const { return bytes_; }
    std::size_t offset(std::size_t n) const { return offsets_.at(n); }

    PdfObject object(std::size_t n) const {
        std::size_t at = offsets_.at(n);
        const std::string head = std::to_string(n) + " 0 obj\n";
        if (bytes_.compare(at, head.size(), head) != 0) throw std::runtime_error("object header missing");
        at += head.size();
        PdfObject o;
        const std::size_t streamAt = bytes_.find(">>\nstream\n", at);
        const std::size_t endAt = bytes_.find("\nendobj\n", at);
        if (streamAt != std::string::npos && streamAt < endAt) {
            o.dict = bytes_.substr(at, streamAt + 2 - at);
            const std::size_t data = streamAt + 10;
            const std::size_t length = streamLength(o.dict);
            o.stream = bytes_.substr(data, length);
            if (bytes_.compare(data + length, 18, "\nendstream\nendobj\n") != 0)
                throw std::runtime_error("stream of object " + std::to_string(n) + " not ended where /Length says");
        } else {
            o.dict = bytes_.substr(at, endAt - at);
        }
        return o;
    }

private:
    std::size_t streamLength(const std::string& dict) const {
        const std::size_t at = dict.find("/Length ");
        std::istringstream in(dict.substr(at + 8));
        std::size_t value = 0;
        std::string word;
        in >> value >> word;
        if (word == "0") return std::stoull(object(value).dict);  // "N 0 R"
        return value;
    }

    std::string bytes_;
    std::map<std::size_t, std::size_t> offsets_;
    std::size_t size_ = 0;
    std::string trailer_;
};

}  // namespace ov::pdf::testing
