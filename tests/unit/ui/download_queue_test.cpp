#include "ui/model/download_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "base/text.h"
#include "common/closing.h"
#include "common/ini_file.h"
#include "common/internet.h"
#include "common/logger.h"
#include "common/md5.h"
#include "common/settings.h"
#include "engine/package_status.h"
#include "row_test_host.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RowTestHost;

// Rows on a page whose downloads come from the local service.
class DownloadQueueTest : public test::ServiceFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    if (service_->http().empty()) GTEST_SKIP() << "no local service for this build (Wine without its fixture)";
    SetProgramClosing(false);
    downloads_ = machine_dir() / "downloads";
    base_ = machine_dir() / "base";
    fs::create_directories(base_);
    StartLog(base_);
    SetFaults("");
    host_.download_dir = downloads_;
  }
  void TearDown() override {
    if (queue_) {
      queue_->StopAll();
      main_->PumpUntil([&] { return queue_->Idle(); }, 30s);
    }
    queue_.reset();
    main_.reset();
    SetFaults("");
    StopLog();
    test::MachineFixture::TearDown();
  }

  void MakeQueue(int stored_limit) {
    RegWriteInteger(kSettingsRoot, kSettingsKey, "nDownloads", stored_limit);
    main_ = std::make_unique<PumpedMainThread>();
    PackageDownloadConfig c;
    c.main = main_.get();
    c.host = service_->http();
    c.download_dir = downloads_;
    c.status_dir = base_;
    c.timeout_ms = 10000;
    c.slot_poll = 5ms;
    c.attempt_pause = 5ms;
    c.ini_retry = 1ms;
    c.progress_interval = 0ms;
    c.today = [] { return 45000.5; };
    queue_ = std::make_unique<DownloadQueue>(
        c, [this](std::string_view name) { return host_.FindRow(name, false); });
    queue_->ReloadSettings();
    host_.queue = queue_.get();
  }

  // A package on the service; its row on the page.
  TResultItem& Serve(const std::string& stem, size_t size = 64 * 1024) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RowPackage p;
    p.package_name = stem + "-" + AsciiLower(test) + ".zip";
    p.file_name = "00ab_" + p.package_name;
    p.title = stem;
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + stem.size()) & 0xFF);
    p.md5 = Md5Hex(content);
    RowDevice d;
    d.name = stem;
    p.devices.push_back(d);
    fs::create_directories(service_->root() / "downloads");
    std::ofstream(service_->root() / "downloads" / p.file_name, std::ios::binary) << content;
    return host_.Add(p);
  }
  static void SetFaults(const std::string& rules) {
    if (service_ && !service_->root().empty()) std::ofstream(service_->root() / "faults.txt") << rules;
  }
  std::string StatusOf(const TResultItem& row) const {
    return IniFile(PackageStatusPath(base_, row.Package().package_name))
        .ReadString(kStatusSection, kStatusKeyDownloaded);
  }
  bool PumpUntil(const std::function<bool()>& done) { return main_->PumpUntil(done, 60s); }
  bool AllEnded() {
    for (auto& r : host_.rows)
      if (r->Downloading()) return false;
    return queue_->Idle();
  }

  fs::path downloads_, base_;
  RowTestHost host_;
  std::unique_ptr<PumpedMainThread> main_;
  std::unique_ptr<DownloadQueue> queue_;
};

TEST_F(DownloadQueueTest, TheLimitComesFromTheSettingAndOutsideOneToFiveIsThree) {
  const std::pair<int32_t, int> cases[] = {{1, 1}, {5, 5}, {0, 3}, {6, 3}, {-2, 3}};
  for (auto [stored, limit] : cases) {
    MakeQueue(stored);
    EXPECT_EQ(queue_->DownloadLimit(), limit) << stored;
  }
}

TEST_F(DownloadQueueTest, DownloadsTakeTheStoredProxyWhenTheyStart) {
  const std::pair<const char*, const char*> values[] = {
      {"ProxyAddress", "proxy.lan"}, {"ProxyPort", "3128"}, {"ProxyLogin", "anna"}, {"ProxyPassword", "s3cret"}};
  for (auto [name, value] : values) RegWriteString(kSettingsRoot, kSettingsKey, name, value);
  RegWriteBool(kSettingsRoot, kSettingsKey, "UseProxy", true);
  MakeQueue(3);
  const ProxySettings on = XInternet::Proxy();
  EXPECT_TRUE(on.use);
  EXPECT_EQ(on.address, "proxy.lan");
  EXPECT_EQ(on.port, "3128");
  EXPECT_EQ(on.user, "anna");
  EXPECT_EQ(on.password, "s3cret");
  // Switched off on the settings page: the next start goes direct.
  RegWriteBool(kSettingsRoot, kSettingsKey, "UseProxy", false);
  queue_->ReloadSettings();
  EXPECT_FALSE(XInternet::Proxy().use);
  XInternet::SetProxy({});
}

TEST_F(DownloadQueueTest, FiveRowsWithThreeSlotsShowQueuedUntilASlotFrees) {
  // Every reply waits before its body, so the downloads overlap.
  SetFaults("/downloads/=stall:1\n");
  MakeQueue(3);
  for (int i = 0; i < 5; ++i) Serve("row" + std::to_string(i));
  int most_active = 0;
  int most_preparing = 0;
  for (auto& r : host_.rows) {
    r->SetOnChanged([&] {
      most_active = std::max(most_active, queue_->ActiveDownloads());
      int preparing_or_loading = 0;
      for (auto& other : host_.rows)
        if (other->State() == RowState::kDownloading && other->View().bar_caption != "Queued")
          ++preparing_or_loading;
      most_preparing = std::max(most_preparing, preparing_or_loading);
    });
  }
  for (auto& r : host_.rows) r->UpdateState(RowRequest::kQueue);
  for (auto& r : host_.rows) {
    EXPECT_EQ(r->State(), RowState::kDownloading);
    EXPECT_EQ(r->View().bar_caption, "Queued");
  }
  auto queued = [&] {
    int n = 0;
    for (auto& r : host_.rows) n += r->View().bar_caption == "Queued";
    return n;
  };
  ASSERT_TRUE(main_->PumpUntil([&] { return queued() == 2; }, 20s));
  // The three hold their slots through the stalled replies; the other two
  // stay queued meanwhile.
  main_->PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(queued(), 2);
  EXPECT_EQ(queue_->ActiveDownloads(), 3);
  SetFaults("");
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(most_active, 3);
  EXPECT_EQ(most_preparing, 3);
  for (auto& r : host_.rows) {
    EXPECT_EQ(r->State(), RowState::kDownloaded);
    EXPECT_TRUE(r->View().install_button);
    EXPECT_EQ(StatusOf(*r), "45000");
    EXPECT_TRUE(fs::exists(downloads_ / r->Package().package_name));
  }
  EXPECT_GE(host_.update_buttons, 5);
  EXPECT_EQ(queue_->ActiveDownloads(), 0);
}

TEST_F(DownloadQueueTest, WrongDigestIsRetriedAndThreeFailuresRevertTheRow) {
  MakeQueue(3);
  TResultItem& good = Serve("good", 300 * 1024);
  // The first attempt of `good` gets garbage; the second the real file.
  int preparing = 0;
  std::string last_caption;
  std::vector<std::string> captions;
  good.SetOnChanged([&] {
    const std::string caption = good.View().bar_caption;
    if (caption == last_caption) return;
    last_caption = caption;
    captions.push_back(caption);
    if (caption != "Preparing") return;
    ++preparing;
    SetFaults(preparing == 1 ? "/downloads/" + good.Package().file_name + "=garbage:5000\n" : "");
  });
  good.UpdateState(RowRequest::kQueue);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(preparing, 2);
  EXPECT_EQ(good.State(), RowState::kDownloaded);
  EXPECT_EQ(captions.front(), "Queued");
  // Progress reads in KB, then MB past one megabyte is not reached here.
  EXPECT_NE(std::find(captions.begin(), captions.end(), "300 KB"), captions.end());
  EXPECT_EQ(host_.failed_downloads, 0);

  TResultItem& bad = Serve("bad");
  SetFaults("/downloads/" + bad.Package().file_name + "=garbage:5000\n");
  bad.UpdateState(RowRequest::kQueue);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(bad.State(), RowState::kNotDownloaded);
  EXPECT_TRUE(bad.View().tick_box);
  EXPECT_EQ(host_.failed_downloads, 1);
  EXPECT_FALSE(fs::exists(downloads_ / bad.Package().package_name));
  EXPECT_EQ(StatusOf(bad), "");
}

TEST_F(DownloadQueueTest, CancelPassesTheSlotOnAndARequestAfterAStopStartsNoSecondDownload) {
  SetFaults("/downloads/=stall:2\n");
  MakeQueue(1);
  TResultItem& first = Serve("a");
  TResultItem& second = Serve("b");
  first.UpdateState(RowRequest::kQueue);
  second.UpdateState(RowRequest::kQueue);
  // Either may take the one slot first; the other waits, queued.
  ASSERT_TRUE(main_->PumpUntil(
      [&] { return first.View().bar_caption == "Preparing" || second.View().bar_caption == "Preparing"; }, 20s));
  const bool first_won = first.View().bar_caption == "Preparing";
  TResultItem& a = first_won ? first : second;
  TResultItem& b = first_won ? second : first;
  EXPECT_EQ(b.View().bar_caption, "Queued");

  // The user cancels a: it goes back, and b takes the slot.
  host_.answers = {kAnswerYes};
  a.CancelClick();
  EXPECT_EQ(a.State(), RowState::kNotDownloaded);
  EXPECT_FALSE(queue_->IsDownloading(a.Package().package_name));
  ASSERT_TRUE(main_->PumpUntil([&] { return b.View().bar_caption != "Queued"; }, 20s));

  // Asked for again at once: the old thread's end must not touch the new
  // request, and the file never has two writers.
  a.UpdateState(RowRequest::kQueue);
  EXPECT_EQ(a.State(), RowState::kDownloading);
  SetFaults("");
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(a.State(), RowState::kDownloaded);
  EXPECT_EQ(b.State(), RowState::kDownloaded);
  EXPECT_EQ(host_.failed_downloads, 0);

  // Cancel answered No, or a question that could not be shown, keeps the
  // download.
  TResultItem& c = Serve("c");
  c.UpdateState(RowRequest::kQueue);
  host_.answers = {kAnswerNo, 0};
  c.CancelClick();
  EXPECT_EQ(c.State(), RowState::kDownloading);
  c.CancelClick();
  EXPECT_EQ(c.State(), RowState::kDownloading);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(c.State(), RowState::kDownloaded);
}

TEST_F(DownloadQueueTest, AFreedRowStopsItsDownloadAndItsEndLeavesTheNewRowAlone) {
  SetFaults("/downloads/=stall:1\n");
  MakeQueue(3);
  TResultItem& old_row = Serve("refill");
  const RowPackage package = old_row.Package();
  old_row.UpdateState(RowRequest::kQueue);
  ASSERT_TRUE(main_->PumpUntil([&] { return queue_->ActiveDownloads() == 1; }, 20s));
  // The page refills: rows are freed and made anew. The new row starts
  // from the files, and the finishing download still reaches it. (A
  // destroyed downloading row stops its download, so the refill is what
  // the page does after a download ended; here the old row lets go first.)
  old_row.SetOnChanged(nullptr);
  host_.rows.clear();
  EXPECT_EQ(host_.stopped.size(), 1u);
  TResultItem& fresh = host_.Add(package);
  EXPECT_EQ(fresh.State(), RowState::kNotDownloaded);
  SetFaults("");
  ASSERT_TRUE(PumpUntil([&] { return queue_->Idle(); }));
  // The stopped download's end is dropped: the new row is untouched.
  EXPECT_EQ(fresh.State(), RowState::kNotDownloaded);
  fresh.UpdateState(RowRequest::kQueue);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
  EXPECT_EQ(fresh.State(), RowState::kDownloaded);
}

}  // namespace
}  // namespace vx
