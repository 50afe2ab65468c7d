#pragma once
// An HTTPS server on the loopback for the feed tests (tls_feed_server.py beside this file), with a certificate
// authority of its own made by openssl: the server's certificate names 127.0.0.1, localhost and the notice
// server's host, so a test can trust it by passing the authority's file or, in a namespace of its own, by
// putting it in place of the system store.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {

class TlsFeedServer {
public:
    TlsFeedServer() {
        const std::string d = dir.path().string();
        const std::string san = "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:notices.orvaline.com";
        const std::string script =
            "set -e; cd '" + d +
            "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Feed Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign;"
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost';"
            "printf '%s\\n' '" +
            san +
            "' > ext.cnf;"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf";
        ready = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
        std::filesystem::create_directories(site());
    }

    bool ready = false;
    ov::testing::TempDir dir{"orv-tls-feed"};

    std::filesystem::path ca() const { return dir / "ca.pem"; }
    std::filesystem::path site() const { return dir / "site"; }
    std::filesystem::path log() const { return dir / "requests.log"; }
    std::string logText() const { return ov::testing::readWhole(log()); }
    static std::string script() { return std::string(ORV_SOURCE_DIR) + "/tests/app/tls_feed_server.py"; }
    // The argument vector that serves on a port (0: a free one) of a loopback address.
    std::vector<std::string> command(int port, const std::string& address = "127.0.0.1") const {
        return {"/usr/bin/python3",
                script(),
                (dir / "server.pem").string(),
                (dir / "server.key").string(),
                log().string(),
                std::to_string(port),
                site().string(),
                address};
    }

    // Starts serving on a free port of a loopback address; false when the server did not come up.
    bool start(const std::string& address = "127.0.0.1") {
        if (!ready) return false;
        host = address;
        server.emplace(command(0, address), std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}});
        for (int i = 0; i < 500; ++i) {
            const std::string out = server->out();
            if (out.find('\n') != std::string::npos) {
                port = std::stoi(out);
                return true;
            }
            if (server->exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string url(const std::string& path) const { return "https://" + host + ":" + std::to_string(port) + path; }
    void put(const std::string& name, const std::string& body) const {
        std::ofstream(site() / name, std::ios::binary | std::ios::trunc) << body;
    }

    // The address the program fetches its notice feed from, and the wrapper that starts a program in a network
    // of its own (user, network and mount namespaces): there the notice server's name is the loopback, and,
    // with a server, this server answers on port 443 with the feed from the site and the system's certificate
    // store is this server's authority, so the program's fetch runs unchanged with its verification on. The
    // server's id is written to dir/server.pid; the program's path follows the wrapper as its $0.
    static std::string noticeUrl() { return "https://notices.orvaline.com/api/notices/v1"; }
    static bool ownNetworkPermitted() { return std::system("unshare -rnm true >/dev/null 2>&1") == 0; }
    std::vector<std::string> ownNetwork(bool withServer, const std::string& feed = {}) const {
        std::string script = "set -e; /usr/sbin/ip link set lo up; ";
        if (withServer) {
            const std::filesystem::path hosts = dir / "hosts";
            std::ofstream(hosts) << "127.0.0.1 localhost notices.orvaline.com\n";
            std::filesystem::create_directories(site() / "api" / "notices");
            std::ofstream(site() / "api" / "notices" / "v1") << feed;
            script += "mount --bind '" + hosts.string() + "' /etc/hosts; mount --bind '" + ca().string() +
                      "' /etc/ssl/certs/ca-certificates.crt; ";
            std::string server;
            for (const std::string& arg : command(443)) server += "'" + arg + "' ";
            script += server + "> '" + (dir / "port").string() + "' 2>/dev/null & echo $! > '" +
                      (dir / "server.pid").string() + "'; i=0; while [ ! -s '" + (dir / "port").string() +
                      "' ]; do sleep 0.05; i=$((i+1)); [ $i -lt 400 ]; done; ";
        }
        script += "exec \"$0\"";
        return {"unshare", "-rnm", "sh", "-c", script};
    }
    // Ends a server started in a network of its own, by its id.
    void endOwnNetworkServer() const {
        const std::string pid = ov::testing::readWhole(dir / "server.pid");
        if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    }

    std::string host = "127.0.0.1";
    int port = 0;
    std::optional<ov::testing::Child> server;
};

}  // namespace ov::app_test
