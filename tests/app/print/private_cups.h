#pragma once
// A CUPS scheduler of the test's own: cupsd on a socket in a scratch folder with its own configuration,
// spool, logs and page log, and a cups-pdf queue "OrvPDF" whose PDFs land in the folder's "out". cups-pdf
// reads its settings only from /etc/cups, so the queue's URI suffix names a file there that this object
// writes and removes again. Needs root (the cups-pdf backend runs as root); the tests fail without it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {

class PrivateCups {
public:
    PrivateCups() {
        namespace fs = std::filesystem;
        // Filters run as lp: the folder must be readable by others (0700 fails every job).
        fs::permissions(dir_.path(), fs::perms(0755));
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "out", "cpspool"})
            fs::create_directories(dir_.path() / sub);
        const std::string t = dir_.path().string();
        std::ofstream(dir_.path() / "conf" / "cups-files.conf")
            << "ServerRoot " << t << "/conf\nRequestRoot " << t << "/spool\nCacheDir " << t << "/cache\nStateDir " << t
            << "/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " << t
            << "/log/access_log\nErrorLog " << t << "/log/error_log\nPageLog " << t << "/log/page_log\nPrintcap " << t
            << "/printcap\nSystemGroup root\n";
        std::ofstream(dir_.path() / "conf" / "cupsd.conf")
            << "Listen " << t << "/cups.sock\nBrowsing No\nWebInterface No\nErrorPolicy abort-job\n"
            << "DefaultAuthType None\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        static int serial = 0;
        suffix_ = "orv" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
        pdfConf_ = "/etc/cups/cups-pdf-" + suffix_ + ".conf";
        std::ofstream(pdfConf_) << "Out " << t << "/out\nSpool " << t << "/cpspool\nLog " << t << "/log\n";
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;
    ~PrivateCups() {
        stop();
        std::error_code ec;
        std::filesystem::remove(pdfConf_, ec);
    }

    // The checks a test makes before anything else.
    static void requireRootAndCups() {
        ASSERT_EQ(::geteuid(), 0u) << "the CUPS tests need root: the cups-pdf backend runs as root";
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpstat",
                                 "/usr/lib/cups/backend/cups-pdf", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"})
            ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing: run scripts/install-deps.sh";
        ASSERT_TRUE(std::filesystem::is_directory("/etc/cups")) << "/etc/cups is missing";
    }

    std::string socket() const { return (dir_.path() / "cups.sock").string(); }
    std::filesystem::path out() const { return dir_.path() / "out"; }
    std::filesystem::path pageLog() const { return dir_.path() / "log" / "page_log"; }
    std::map<std::string, std::string> environment() const {
        auto env = ov::testing::programEnvironment(dir_.path());
        env["CUPS_SERVER"] = socket();
        env["LANG"] = "C";
        return env;
    }

    // Starts cupsd and waits until it answers.
    bool start() {
        const std::string conf = (dir_.path() / "conf").string();
        daemon_ = std::make_unique<ov::testing::Child>(
            std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", conf + "/cupsd.conf", "-s",
                                     conf + "/cups-files.conf"},
            environment());
        for (int i = 0; i < 200; ++i) {
            if (daemon_->exited()) return false;
            if (std::filesystem::exists(socket()) &&
                ov::testing::runTool({"/usr/bin/lpstat", "-r"}, environment()).find("is running") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // Stops cupsd (by its process id) and waits for it.
    void stop() {
        if (!daemon_) return;
        if (!daemon_->exited()) ::kill(daemon_->pid(), SIGTERM);
        daemon_->wait(std::chrono::seconds(10));
        daemon_.reset();
    }
    // A cups-pdf queue, enabled and accepting; made the default queue when asked.
    bool addQueue(bool makeDefault, const std::string& name = "OrvPDF") {
        int rc = 0;
        ov::testing::runTool({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "cups-pdf:/" + suffix_, "-P",
                              "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"},
                             environment(), &rc);
        if (rc != 0) return false;
        if (makeDefault) ov::testing::runTool({"/usr/sbin/lpadmin", "-d", name}, environment(), &rc);
        return rc == 0;
    }
    bool removeQueue(const std::string& name = "OrvPDF") {
        int rc = 0;
        ov::testing::runTool({"/usr/sbin/lpadmin", "-x", name}, environment(), &rc);
        return rc == 0;
    }
    // The PDFs cups-pdf has written so far.
    std::vector<std::filesystem::path> outputs() const {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(out()))
            if (e.path().extension() == ".pdf") found.push_back(e.path());
        return found;
    }
    // Waits (up to 20 s) until n PDFs are written, the page log has n lines and no job is left to finish.
    bool waitForJobs(std::size_t n) const {
        for (int i = 0; i < 800; ++i) {
            std::size_t lines = 0;
            for (const char c : ov::testing::readWhole(pageLog())) lines += c == '\n';
            if (outputs().size() >= n && lines >= n &&
                ov::testing::runTool({"/usr/bin/lpstat", "-o"}, environment()).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    std::string errorLog() const { return ov::testing::readWhole(dir_.path() / "log" / "error_log"); }

private:
    ov::testing::TempDir dir_{"orv-cups"};
    std::string suffix_;
    std::string pdfConf_;
    std::unique_ptr<ov::testing::Child> daemon_;
};

}  // namespace ov::app_test
