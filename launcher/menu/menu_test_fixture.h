#pragma once
// A LauncherMenus on a virtual clock with a recording front end, a fake HTTP client
// (a fixture may hand it a real one instead) and a recording link (every line the
// menus send, joined with "|").

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/menu/launcher_menus.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_file_system.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/zn_log.h"

namespace zevo::testing {

class MenusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_unique<ZNLog>(ui, systemLog, clock, files, "/zevo.log", ZNLog::Hooks{[this] { return debug; }});
    menus = std::make_unique<LauncherMenus>(MenuEnvironment{
        loop, ui, *log, statusItem, httpClient(), settings, ZEVO, debug, showAllUsers,
        [this](const std::vector<std::string>& fields) {
          if (died) return;
          std::string line;
          for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "|" : "") + fields[i];
          sent.push_back(line);
        },
        [this] { return died; }, [this] { return startAtLogin; }, [] { return std::string("1.2.3"); },
        [this] {
          ++refreshes;
          if (fileDebug) debug = *fileDebug;
        },
        [this] {
          ++saves;
          return saveSucceeds;
        },
        {}, {}, {}, {}, &clock});
  }
  void TearDown() override {
    menus.reset();
    log.reset();
  }

  // The HTTP client the menus fetch the directory with.
  virtual HttpClient& httpClient() { return http; }
  StatusMenu& m() { return menus->entries(); }
  static std::vector<std::string> titles(const MenuPtr& menu) {
    std::vector<std::string> out;
    for (const MenuEntryPtr& e : menu->entries()) out.push_back(e->isSeparator() ? "---" : e->title());
    return out;
  }
  // Serves the loop until `done` or 10 s of real time (for a real HTTP client).
  bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(10)); }

  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  FixedClock clock;
  MemoryFileSystem files;
  RecordingSystemLog systemLog;
  RecordingStatusItem statusItem;
  FakeHttpClient http;
  Settings settings = Settings::defaults();
  sZEVO ZEVO;
  bool debug = false;
  bool showAllUsers = false;
  std::optional<bool> fileDebug;  // what a re-read of the configuration finds
  bool died = false;
  bool startAtLogin = false;
  int refreshes = 0;
  int saves = 0;
  bool saveSucceeds = true;  // what a write of the configuration gives
  std::vector<std::string> sent;
  std::unique_ptr<ZNLog> log;
  std::unique_ptr<LauncherMenus> menus;
};

}  // namespace zevo::testing
