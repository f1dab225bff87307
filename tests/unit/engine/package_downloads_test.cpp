/*
 * Exercises the package download queue against a local HTTP service and checks the name and limit
 * rules as pure functions. Each fixture test serves generated files from the service root's
 * downloads folder and queues requests with a per-package callback. It then pumps a
 * PumpedMainThread until the queue reports Idle, and inspects the saved file, the status INI's day
 * stamp and the log. Callbacks run when this thread pumps. A test can rewrite faults.txt from
 * inside a Preparing report to change the service's replies for the attempt about to go out.
 */
#include "engine/package_downloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/md5.h"
#include "engine/package_status.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Path separators, drive and stream colons, dot-only names, reserved device stems (any case, with
// or without extensions), leading or trailing blanks, trailing dots, control characters and
// wildcards are all refused. A reserved word inside a longer stem, as in console or com10, passes.
TEST(PackageNames, OnlyPlainFileNamesAreSafe) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"realtek-pcie-gbe-10.35-x64.zip", true},
      {"a", true},
      {"setup v2.exe", true},
      {"console.zip", true},  // "con" only as the whole stem
      {"com10.zip", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../evil.zip", false},
      {"..\\evil.zip", false},
      {"sub/pkg.zip", false},
      {"C:pkg.zip", false},
      {"C:\\Windows\\pkg.zip", false},
      {"/etc/passwd", false},
      {"pkg.zip:stream", false},
      {"CON", false},
      {"nul.zip", false},
      {"Com1.tar.gz", false},
      {"LPT9", false},
      {"aux .zip", false},
      {"pkg.zip.", false},
      {"pkg.zip ", false},
      {" pkg.zip", false},
      {"pk\tg.zip", false},
      {"pkg?.zip", false},
      {"pkg*.zip", false},
      {"pkg|x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainPackageName(c.name), c.safe) << c.name;
  // The limit is 255 units: 255 ASCII bytes pass and 256 fail.
  EXPECT_TRUE(IsPlainPackageName(std::string(255, 'a')));
  EXPECT_FALSE(IsPlainPackageName(std::string(256, 'a')));
  // Length in UTF-16 units: "ü" is one unit (two bytes), "😀" two (four bytes).
  std::string umlauts;
  // 255 two-byte characters are 510 bytes but only 255 UTF-16 units, so a byte count would wrongly
  // reject them.
  for (int i = 0; i < 255; ++i) umlauts += "\xC3\xBC";
  EXPECT_TRUE(IsPlainPackageName(umlauts));
  std::string faces;
  // 128 four-byte characters are 256 UTF-16 units, two each, one over the limit though only 512
  // bytes long.
  for (int i = 0; i < 128; ++i) faces += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(IsPlainPackageName(faces));
}

TEST(PackageNames, StoredDownloadLimitOutsideOneToFiveIsThree) {
  // Stored values 1 through 5 come back as they are; zero, negatives and anything above 5 fall
  // back to 3, as in 6 -> 3 and 1000 -> 3.
  const std::pair<int32_t, int> cases[] = {{0, 3}, {1, 1}, {3, 3}, {5, 5}, {6, 3}, {-1, 3},
                                           {1000, 3}};
  for (auto [stored, limit] : cases) EXPECT_EQ(DownloadLimitFromSetting(stored), limit) << stored;
}

// One package served by the local service.
struct Served {
  // Name the service holds the file under, which is the package name behind a fixed prefix.
  std::string file_name;
  // Name the download is saved under locally, and the name status files and IsDownloading are
  // keyed by.
  std::string package_name;
  std::string content;
  // The digest is taken over the exact bytes written to the service, so an unchanged download
  // verifies.
  PackageDownload Request() const { return {file_name, package_name, Md5Hex(content)}; }
};

class PackageDownloadsTest : public test::ServiceFixture {
 protected:
  void SetUp() override {
    test::MachineFixture::SetUp();
    // Without an HTTP address for the service the test is skipped, not failed.
    if (service_->http().empty()) GTEST_SKIP() << "no local service for this build (Wine without its fixture)";
    downloads_ = machine_dir() / "downloads";
    base_ = machine_dir() / "base";
    fs::create_directories(base_);
    StartLog(base_);
    std::error_code ec;
    // A faults.txt left by an earlier test would alter this test's replies; the error_code
    // overload makes a missing file harmless.
    fs::remove(service_->root() / "faults.txt", ec);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(service_->root() / "faults.txt", ec);
    StopLog();
    test::MachineFixture::TearDown();
  }

  // Status files store the whole day, floor(45000.25) = 45000, which the tests compare against.
  static constexpr double kToday = 45000.25;

  // Millisecond polls, pauses and INI retries keep slot waiting and retries fast, and a fixed
  // today callback makes the stored day predictable.
  PackageDownloadConfig Config(MainThreadPort& main, int limit = 3) const {
    PackageDownloadConfig c;
    c.main = &main;
    c.host = service_->http();
    c.download_dir = downloads_;
    c.status_dir = base_;
    c.limit = limit;
    c.timeout_ms = 10000;
    c.slot_poll = 5ms;
    c.attempt_pause = 5ms;
    c.ini_retry = 1ms;
    c.progress_interval = 0ms;
    c.today = [] { return kToday; };
    return c;
  }

  // A package of `size` bytes on the service, unique to the calling test.
  Served Serve(const std::string& name, size_t size = 64 * 1024) const {
    // The current test's name is folded in so packages of different tests never share a file on
    // the service.
    const std::string test =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Served s;
    s.package_name = name + "-" + AsciiLower(test) + ".zip";
    s.file_name = "0000abcd_" + s.package_name;
    s.content.resize(size);
    // Byte i is (i*131 + name length) & 0xFF; for "pkg0" byte 2 is (262 + 4) & 0xFF = 10, so names
    // of different lengths give different contents.
    for (size_t i = 0; i < size; ++i) s.content[i] = static_cast<char>((i * 131 + name.size()) & 0xFF);
    fs::create_directories(service_->root() / "downloads");
    std::ofstream(service_->root() / "downloads" / s.file_name, std::ios::binary) << s.content;
    return s;
  }

  static void SetFaults(const std::string& rules) {
    // The whole rule file is replaced; passing an empty string leaves it with no rules.
    std::ofstream(service_->root() / "faults.txt") << rules;
  }

  std::string Downloaded(const Served& s) const {
    std::ifstream in(downloads_ / s.package_name, std::ios::binary);
    // A missing file gives an empty string, since the stream then yields nothing.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int32_t StatusDay(const Served& s) const {
    // -1 is the default when the file or key is absent, which the failure cases expect.
    return IniFile(PackageStatusPath(base_, s.package_name))
        .ReadInteger(kStatusSection, kStatusKeyDownloaded, -1);
  }
  static bool LogHas(std::string_view text) {
    // Flushing first makes lines still buffered part of the search.
    FlushLog();
    for (const std::string& line : AllLogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path downloads_, base_;
};

// What the owner saw of one package.
struct Seen {
  std::vector<DownloadStatus> statuses;
  int attempts = 0;
  // A download has ended once its latest report is Downloaded, Failed or Cancelled; an empty
  // history has not ended.
  bool ended() const {
    return !statuses.empty() && (statuses.back() == DownloadStatus::kDownloaded ||
                                 statuses.back() == DownloadStatus::kFailed ||
                                 statuses.back() == DownloadStatus::kCancelled);
  }
  // Assumes at least one report; callers check ended() first.
  DownloadStatus last() const { return statuses.back(); }
};

TEST_F(PackageDownloadsTest, AtMostTheLimitDownloadAtOnceAndEachMarksItsStatusFile) {
  // Each reply waits a second before its body, so the five overlap.
  SetFaults("/downloads/=stall:1\n");
  PumpedMainThread main;
  PackageDownloads downloads(Config(main, 3));
  std::vector<Served> packages;
  std::map<std::string, Seen> seen;
  int peak = 0;
  for (int i = 0; i < 5; ++i) {
    packages.push_back(Serve("pkg" + std::to_string(i)));
    const std::string name = packages.back().package_name;
    ASSERT_EQ(downloads.Queue(packages.back().Request(),
                              [&, name](const DownloadReport& r) {
                                EXPECT_EQ(r.package_name, name);
                                seen[name].statuses.push_back(r.status);
                                seen[name].attempts = std::max(seen[name].attempts, r.attempt);
                                // The active count is sampled in every callback: it must reach 3
                                // at some point and never pass it.
                                peak = std::max(peak, downloads.ActiveDownloads());
                                EXPECT_LE(downloads.ActiveDownloads(), 3);
                              }),
              PackageDownloads::QueueResult::kQueued);
  }
  // Right after queueing, the first package already counts as downloading.
  EXPECT_TRUE(downloads.IsDownloading(packages[0].package_name));
  // Callbacks only run while this thread pumps; the 60 s bound turns a hang into a failure.
  ASSERT_TRUE(main.PumpUntil([&] { return downloads.Idle(); }, 60s));
  EXPECT_EQ(peak, 3);
  EXPECT_EQ(downloads.ActiveDownloads(), 0);
  for (const Served& p : packages) {
    ASSERT_TRUE(seen[p.package_name].ended()) << p.package_name;
    EXPECT_EQ(seen[p.package_name].last(), DownloadStatus::kDownloaded) << p.package_name;
    // The stall delays each reply but does not break it, so one attempt suffices.
    EXPECT_EQ(seen[p.package_name].attempts, 1);
    EXPECT_EQ(Downloaded(p), p.content);
    EXPECT_EQ(StatusDay(p), static_cast<int32_t>(std::floor(kToday)));
    EXPECT_FALSE(downloads.IsDownloading(p.package_name));
  }
}

TEST_F(PackageDownloadsTest, BadAttemptsAreRetriedUpToThreeTimes) {
  struct Case {
    const char* why;
    const char* fault;       // the rule for the package's path
    int faulty_attempts;     // attempts that get the fault (3: all)
    DownloadStatus outcome;
    int attempts;
    const char* log;  // a line the log must hold
  } cases[] = {
      {"wrong MD5, then good", "garbage:5000", 1, DownloadStatus::kDownloaded, 2, "MD5 fail: "},
      {"dropped connection, then good", "drop:1000", 1, DownloadStatus::kDownloaded, 2, ""},
      {"short body twice, then good", "short", 2, DownloadStatus::kDownloaded, 3, ""},
      {"wrong MD5 every time", "garbage:5000", 3, DownloadStatus::kFailed, 3, "MD5 fail: "},
      {"dropped every time", "drop:1000", 3, DownloadStatus::kFailed, 3, "NotifyFail"},
      {"not found", "status:404", 3, DownloadStatus::kFailed, 3, "NotifyFail"},
  };
  // Gives each case its own package name on the shared service.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Served p = Serve("retry" + std::to_string(n++));
    const std::string rule = "/downloads/" + p.file_name + "=" + c.fault + "\n";
    PumpedMainThread main;
    PackageDownloads downloads(Config(main));
    Seen seen;
    auto callback = [&](const DownloadReport& r) {
      seen.statuses.push_back(r.status);
      // Only Preparing starts an attempt. With faulty_attempts 2, attempts 1 and 2 get the rule
      // and attempt 3 finds an empty rule file and succeeds. The last recorded attempt number is
      // the count compared below.
      if (r.status != DownloadStatus::kPreparing) return;
      seen.attempts = r.attempt;
      // The report arrives before the attempt's request goes out.
      SetFaults(r.attempt <= c.faulty_attempts ? rule : "");
    };
    ASSERT_EQ(downloads.Queue(p.Request(), callback), PackageDownloads::QueueResult::kQueued);
    ASSERT_TRUE(main.PumpUntil([&] { return downloads.Idle(); }, 60s));
    ASSERT_TRUE(seen.ended());
    EXPECT_EQ(seen.last(), c.outcome);
    EXPECT_EQ(seen.attempts, c.attempts);
    // An empty log text means no log line is checked for that case.
    if (*c.log) {
      EXPECT_TRUE(LogHas(c.log));
    }
    if (c.outcome == DownloadStatus::kDownloaded) {
      EXPECT_EQ(Downloaded(p), p.content);
      EXPECT_EQ(StatusDay(p), static_cast<int32_t>(std::floor(kToday)));
    } else {
      // Nothing unchecked stays behind, and the status file is untouched.
      EXPECT_FALSE(fs::exists(downloads_ / p.package_name));
      EXPECT_FALSE(fs::exists(downloads_ / (p.package_name + ".tmp")));
      EXPECT_EQ(StatusDay(p), -1);
    }
    EXPECT_EQ(downloads.ActiveDownloads(), 0);
  }
}

TEST_F(PackageDownloadsTest, TheDigestComparesWithoutRegardToCase) {
  const Served p = Serve("upper");
  PackageDownload request = p.Request();
  // The expected digest is upper-cased, yet the download must still verify.
  request.md5 = UpperCase(request.md5);
  PumpedMainThread main;
  PackageDownloads downloads(Config(main));
  Seen seen;
  ASSERT_EQ(downloads.Queue(request, [&](const DownloadReport& r) { seen.statuses.push_back(r.status); }),
            PackageDownloads::QueueResult::kQueued);
  ASSERT_TRUE(main.PumpUntil([&] { return downloads.Idle(); }, 60s));
  ASSERT_TRUE(seen.ended());
  EXPECT_EQ(seen.last(), DownloadStatus::kDownloaded);
}

TEST_F(PackageDownloadsTest, CancelPassesTheSlotOnAndNeverRunsTwoDownloadsOfOneFile) {
  // The first package is four times the default size, giving it a longer transfer than the second.
  const Served a = Serve("first", 256 * 1024);
  const Served b = Serve("second");
  PumpedMainThread main;
  PackageDownloads downloads(Config(main, 1));
  std::vector<std::string> order;  // "who:status" as the owner saw them
  bool stopped = false;
  auto track = [&](const std::string& who) {
    return [&, who](const DownloadReport& r) {
      // Names are looked up by the status's integer value, so they read right only while
      // DownloadStatus lists its values in this order.
      static const char* kNames[] = {"preparing", "progress", "downloaded", "failed", "cancelled"};
      if (r.status != DownloadStatus::kProgress)
        order.push_back(who + ":" + kNames[static_cast<int>(r.status)]);
      // stopped flips first, so only a's first progress report stops it; later ones fall through.
      if (who == "a" && r.status == DownloadStatus::kProgress && !stopped) {
        stopped = true;
        // Stopped while its transfer runs, and asked for again at once:
        // the new request waits for the old thread to let go of the file.
        EXPECT_TRUE(downloads.Stop(a.package_name));
        // After Stop the name no longer counts as downloading, which is why it can be queued again
        // at once.
        EXPECT_FALSE(downloads.IsDownloading(a.package_name));
        EXPECT_EQ(downloads.Queue(a.Request(), [&](const DownloadReport& again) {
          if (again.status != DownloadStatus::kProgress)
            order.push_back(std::string("a2:") + kNames[static_cast<int>(again.status)]);
          // Finished but its thread still leaving: a new request is taken.
          if (again.status == DownloadStatus::kDownloaded) {
            EXPECT_FALSE(downloads.IsDownloading(a.package_name));
            EXPECT_EQ(downloads.Queue(a.Request(), [&](const DownloadReport& third) {
              if (third.status != DownloadStatus::kProgress)
                order.push_back(std::string("a3:") + kNames[static_cast<int>(third.status)]);
            }), PackageDownloads::QueueResult::kQueued);
          }
        }), PackageDownloads::QueueResult::kQueued);
        // A further request while the second one is pending comes back as a duplicate and is not
        // queued.
        EXPECT_EQ(downloads.Queue(a.Request(), {}), PackageDownloads::QueueResult::kAlreadyQueued);
      }
    };
  };
  ASSERT_EQ(downloads.Queue(a.Request(), track("a")), PackageDownloads::QueueResult::kQueued);
  // Waiting for a's first report makes sure it holds the single slot before b is queued.
  ASSERT_TRUE(main.PumpUntil([&] { return !order.empty(); }, 10s));
  // a holds the only slot (its progress waits for this thread's pump).
  ASSERT_EQ(downloads.Queue(b.Request(), track("b")), PackageDownloads::QueueResult::kQueued);
  ASSERT_TRUE(main.PumpUntil([&] { return downloads.Idle(); }, 60s));

  // Position of an event in order, or order.size() when it never happened; each EXPECT_LT against
  // size() thus asserts the event occurred.
  auto at = [&](const std::string& e) {
    return std::find(order.begin(), order.end(), e) - order.begin();
  };
  ASSERT_EQ(order.front(), "a:preparing");
  EXPECT_LT(at("a:cancelled"), static_cast<long>(order.size()));
  // With one slot, b starts only once the cancelled download gave it back,
  // and the new request for a only after the old one ended.
  EXPECT_LT(at("a:cancelled"), at("b:preparing"));
  EXPECT_LT(at("a:cancelled"), at("a2:preparing"));
  EXPECT_LT(at("b:downloaded"), static_cast<long>(order.size()));
  EXPECT_LT(at("a2:downloaded"), static_cast<long>(order.size()));
  EXPECT_LT(at("a2:downloaded"), at("a3:preparing"));
  EXPECT_LT(at("a3:downloaded"), static_cast<long>(order.size()));
  EXPECT_EQ(Downloaded(a), a.content);
  EXPECT_EQ(Downloaded(b), b.content);
  EXPECT_EQ(downloads.ActiveDownloads(), 0);
}

TEST_F(PackageDownloadsTest, StopAllWhileQueuedEndsEveryDownloadAsCancelled) {
  SetFaults("/downloads/=stall:1\n");
  PumpedMainThread main;
  // With one slot and every reply stalled a second, StopAll runs while requests are still waiting
  // or in flight.
  PackageDownloads downloads(Config(main, 1));
  std::map<std::string, Seen> seen;
  std::vector<Served> packages;
  for (int i = 0; i < 3; ++i) {
    packages.push_back(Serve("all" + std::to_string(i)));
    const std::string name = packages.back().package_name;
    downloads.Queue(packages.back().Request(),
                    [&, name](const DownloadReport& r) { seen[name].statuses.push_back(r.status); });
  }
  downloads.StopAll();
  ASSERT_TRUE(main.PumpUntil([&] { return downloads.Idle(); }, 30s));
  for (const Served& p : packages) {
    ASSERT_TRUE(seen[p.package_name].ended()) << p.package_name;
    EXPECT_EQ(seen[p.package_name].last(), DownloadStatus::kCancelled);
    // A cancelled download leaves no file under its package name.
    EXPECT_FALSE(fs::exists(downloads_ / p.package_name));
  }
  EXPECT_EQ(downloads.ActiveDownloads(), 0);
}

TEST_F(PackageDownloadsTest, HostileNamesAndMissingDigestsAreRefusedBeforeAnyRequest) {
  const Served good = Serve("good");
  struct Case {
    const char* why;
    std::string file_name, package_name, md5;
  } cases[] = {
      {"parent folder", "0001_../../escape.zip", "../../escape.zip", good.Request().md5},
      {"separator", "0001_sub\\x.zip", "sub\\x.zip", good.Request().md5},
      {"absolute", "0001_/tmp/x.zip", "/tmp/x.zip", good.Request().md5},
      {"drive letter", "0001_C:x.zip", "C:x.zip", good.Request().md5},
      {"device name", "0001_NUL.zip", "NUL.zip", good.Request().md5},
      {"host name only", "../downloads/" + good.file_name, good.package_name, good.Request().md5},
      {"empty MD5", good.file_name, good.package_name, ""},
      {"malformed MD5", good.file_name, good.package_name, "not-a-digest"},
  };
  PumpedMainThread main;
  PackageDownloads downloads(Config(main));
  // Entries in the service's record folder before the cases; an equal count afterwards shows no
  // request reached the service.
  const size_t recorded = std::distance(fs::directory_iterator(service_->record()), {});
  for (const Case& c : cases) {
    bool called = false;
    EXPECT_EQ(downloads.Queue({c.file_name, c.package_name, c.md5},
                              [&](const DownloadReport&) { called = true; }),
              PackageDownloads::QueueResult::kRefused)
        << c.why;
    // One pump gives any posted callback the chance to run, so a refused request must report
    // nothing at all.
    main.Pump();
    EXPECT_FALSE(called) << c.why;
  }
  EXPECT_TRUE(downloads.Idle());
  EXPECT_TRUE(LogHas("Unsafe package name"));
  EXPECT_TRUE(LogHas("Empty MD5"));
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(service_->record()), {})),
            recorded);
  // The download folder is not even created when every request is refused.
  EXPECT_FALSE(fs::exists(downloads_));
}

}  // namespace
}  // namespace vx
