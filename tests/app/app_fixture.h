#pragma once
// An App started in process against its own X server, with its settings folder in a scratch folder and
// no diagnostics switched on; shut down when the test ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

namespace ov::app_test {

inline void useOwnEnvironment(const std::string& display, const std::filesystem::path& config) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const char* name :
         {"ORVALINE_STARTUP_TRACE", "ORVALINE_STARTUP_CAPTURE", "ORVALINE_REDUCED_MOTION", "ORVALINE_NOTICES_URL"})
        ::unsetenv(name);
}

class AppOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        useOwnEnvironment(server.name(), config.path());
        app = std::make_unique<App>();
        ASSERT_EQ(app->startUp(std::nullopt), 0);
    }
    void TearDown() override {
        if (app) app->shutDown();
    }

    // Return in the command line with this text.
    void submit(const std::string& line) {
        app->commandText = line;
        app->submitInput();
    }

    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-app-config"};
    std::unique_ptr<App> app;
};

}  // namespace ov::app_test
