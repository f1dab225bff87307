/*
 * Tests the telemetry client in two layers. The first four tests need no service: they build
 * multipart bodies, SMTP text and problem-report mail, and check the report validation directly.
 * TelemetryTest then points every telemetry host at a local service whose record directory gets
 * one file per HTTP request, upload part or mail; it skips itself when no such service is
 * configured. Its SetUp clears the registry's one-time flags and the event and snapshot state, so
 * each test starts as a fresh installation, then remembers the record names so NewRecords and
 * NewRequests see only what that test caused. The cases call SendEvent, SendInstallStat,
 * HandleUsageSnapshot and SendProblemReport and compare results, registry flags and recorded
 * requests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/archive.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "common/settings.h"
#include "base/text.h"
#include "engine/scan_snapshot.h"
#include "platform/http.h"
#include "platform/http_upload.h"
#include "platform/platform.h"
#include "platform/smtp.h"
#include "support/child_process.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "telemetry/events.h"
#include "telemetry/problem_report.h"
#include "telemetry/service_client.h"
#include "telemetry/snapshot_upload.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::WriteAll;



// A 127.0.0.1 port with nothing listening: every request there is refused.
std::string DeadHost() { return "127.0.0.1:9"; }


// Pure pieces: no service needed.

TEST(MultipartBody, CarriesFieldsAndFilesWithSafeNames) {
  platform::MultipartPost post;
  post.fields.push_back({"kind", "snapshot"});
  // The file name holds a quote, a CR and an LF; the expected body below shows each of those three
  // characters turned into an underscore, so the name arrives as Snap_shot__.ini while the part
  // name and content stay as given.
  post.files.push_back({"snapshot_file", "Snap\"shot\r\n.ini", "text/plain", "[Settings]\r\n"});
  std::string boundary = platform::MultipartBoundary(post);
  std::string body = platform::BuildMultipartBody(post, boundary);
  // Fields come before files, each part opens with two dashes and the boundary, file data is
  // followed by CR LF before the next delimiter, and the closing delimiter adds two dashes after
  // the boundary.
  EXPECT_EQ(body,
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nsnapshot\r\n" +
                "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"snapshot_file\"; "
                "filename=\"Snap_shot__.ini\"\r\nContent-Type: text/plain\r\n\r\n[Settings]\r\n\r\n" +
                "--" + boundary + "--\r\n");
  // A file that happens to contain a boundary gets another one.
  post.files[0].data = "--" + boundary;
  // The boundary is derived from the post's contents: with the data now equal to a delimiter line,
  // MultipartBoundary must pick a different string.
  EXPECT_NE(platform::MultipartBoundary(post), boundary);
}

TEST(SmtpText, DotStuffsAndRefusesUnsafeAddresses) {
  // Every line starting with a dot gets one more dot (.a becomes ..a, ..c becomes ...c), and a
  // final CR LF is appended because the input did not end with one.
  EXPECT_EQ(platform::SmtpDotStuff(".a\r\nb\r\n..c"), "..a\r\nb\r\n...c\r\n");
  EXPECT_TRUE(platform::SmtpAddressUsable("a.b@example.invalid"));
  // Refused are the empty address, one with a blank, one carrying CR LF and a second command, one
  // in angle brackets and one with a quote.
  for (const char* bad : {"", "a b@x.y", "a@x.y>\r\nRCPT TO:<c@d.e", "<a@b.c>", "a\"@b.c"})
    EXPECT_FALSE(platform::SmtpAddressUsable(bad)) << bad;
  // A whole mail: each field that would break a command is refused, on
  // both backends alike.
  platform::SmtpMail ok;
  ok.host = "mail.example.invalid";
  ok.user = "acct";
  ok.password = "pw";
  ok.from = "a@b.c";
  ok.to = {"d@e.f"};
  EXPECT_TRUE(platform::SmtpMailUsable(ok));
  // bad_mail copies the accepted mail, applies one change and reports whether the result is
  // refused, so each line below tests a single field on its own.
  auto bad_mail = [&](auto change) {
    platform::SmtpMail m = ok;
    change(m);
    return !platform::SmtpMailUsable(m);
  };
  EXPECT_TRUE(bad_mail([](auto& m) { m.host = ""; }));
  EXPECT_TRUE(bad_mail([](auto& m) { m.host = "h/x"; }));
  EXPECT_TRUE(bad_mail([](auto& m) { m.to.clear(); }));
  EXPECT_TRUE(bad_mail([](auto& m) { m.to.push_back("x y@z"); }));
  EXPECT_TRUE(bad_mail([](auto& m) { m.user = "acct\r\nRSET"; }));
  EXPECT_TRUE(bad_mail([](auto& m) { m.password = "pw\n"; }));
  // Base64 padding follows the input length: four bytes end in ==, two bytes in one =, and three
  // bytes need none.
  EXPECT_EQ(Base64Encode("user"), "dXNlcg==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
}

// Each case fails only the first check it reaches, in the order name, email, comment. A blank
// email counts as missing; ab.c has no @ and a@bc no dot after it. The comment is trimmed first,
// so " 123456789 " keeps nine characters and is too short, while 1234567890 with ten passes.
TEST(ProblemReportCheck, FollowsTheFormsOrderAndRefusesNineCharacters) {
  struct Case {
    ProblemReport report;
    ReportCheck check;
  } cases[] = {
      {{"", "a@b.c", "d", "long enough comment"}, ReportCheck::kNoName},
      {{"Ann", " ", "d", "long enough comment"}, ReportCheck::kNoEmail},
      {{"Ann", "ab.c", "d", "long enough comment"}, ReportCheck::kBadEmail},
      {{"Ann", "a@bc", "d", "long enough comment"}, ReportCheck::kBadEmail},
      {{"Ann", "a@b.c>\r\nX", "d", "long enough comment"}, ReportCheck::kBadEmail},
      {{"Ann", "a@b.c", "d", "   "}, ReportCheck::kNoComment},
      {{"Ann", "a@b.c", "d", " 123456789 "}, ReportCheck::kShortComment},
      {{"Ann", "a@b.c", "d", "1234567890"}, ReportCheck::kOk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckProblemReport(c.report), c.check) << c.report.email << "|" << c.report.comment;
  // Each line is trimmed and the lines are joined with single blanks, the empty middle line
  // included, which is why two blanks separate "line one" from "two".
  EXPECT_EQ(JoinCommentLines({" line one", "", "two "}), "line one  two");
}

TEST(ProblemReportMail, SubjectAndHeadersAreBuiltAsAgreed) {
  // The subject carries the partner, then the version and bitness joined as 10_64, then the device
  // text with CR and LF each replaced by a blank, so the text stays on the one Subject line.
  ReportFacts facts{0, "acme", "10", 64};
  EXPECT_EQ(ReportSubject(facts, "Intel(R) Audio\r\nBcc: x"), "Vantrix acme 10_64: Intel(R) Audio  Bcc: x");
  // The display name's quotes get backslashes inside a quoted string; the comment is HTML-escaped,
  // wrapped in html, body and p tags and Base64-encoded, and line breaks are removed before
  // searching because the encoded body is split over lines.
  ProblemReport r{"Ann \"A\" Lee", "ann@example.invalid", "d", "<b>bold</b> & more", false};
  ReportMail m = BuildReportMail(r, "Subj", "support@example.invalid", "acct@example.invalid",
                                 nullptr, "seed1");
  // The envelope sender is the account address passed fourth, not the reporter's email, which
  // appears only in the From header.
  EXPECT_EQ(m.envelope_from, "acct@example.invalid");
  EXPECT_EQ(m.recipients, std::vector<std::string>{"support@example.invalid"});
  EXPECT_NE(m.text.find("From: \"Ann \\\"A\\\" Lee\" <ann@example.invalid>\r\n"), std::string::npos);
  EXPECT_NE(m.text.find("Subject: Subj\r\n"), std::string::npos);
  EXPECT_NE(m.text.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(ReplaceAll(m.text, "\r\n", "").find(Base64Encode("<html><body><p>&lt;b&gt;bold&lt;/b&gt; &amp; more</p></body></html>")),
            std::string::npos);
}

// Against the local service and its mail sink (see test::LocalService;
// without one these tests are skipped).
class TelemetryTest : public test::ServiceFixture {
 protected:
  // The record directory and the service's HTTP and SMTP hosts are read once for the whole suite
  // into statics; an empty HTTP host means no service is configured.
  static void SetUpTestSuite() {
    ServiceFixture::SetUpTestSuite();
    record_ = service_->record();
    http_ = service_->http();
    smtp_ = service_->smtp();
  }

  // Order matters: the machine and parameters exist before the log starts, the flags are removed
  // and the event and snapshot state reset before anything is sent, and before_ is taken last so
  // every record made afterwards counts as new.
  void SetUp() override {
    if (http_.empty()) GTEST_SKIP() << "no local service (VX_TEST_SERVICE_DIR)";
    test::MachineFixture::SetUp();
    base_ = machine_dir() / "data";
    fs::create_directories(base_);
    InitParams("Vantrix", base_, machine_dir() / "downloads", false);
    StartLog(base_);
    SetLogZipFunction(&ZipFile);
    // Removing these values makes the event and install-statistics code see a first run with no
    // partner identifiers.
    for (const char* name : {"ExtraStat", "InstallStat", "BuildID", "UpgradeID"})
      RegRemoveValue(kSettingsRoot, kSettingsKey, name);
    UseService(http_, smtp_);
    ResetEventState();
    ResetUsageSnapshotState();
    SetStartParameter(kStartParameter);
    SetHiddenLinkOpener({});
    before_ = RecordNames();
  }

  void TearDown() override {
    if (http_.empty()) return;
    // Background snapshot uploads are waited for before the targets are cleared and the machine is
    // torn down, so none is still running into the next test.
    WaitForSnapshotUploads(std::chrono::seconds(20));
    SetTelemetryTargets(std::nullopt);
    StopLog();
    test::MachineFixture::TearDown();
  }

  static void UseService(const std::string& http, const std::string& smtp) {
    TelemetryTargets t;
    // The third host is the mail host; without a mail sink it points at the refusing port so mail
    // fails at once.
    t.hosts = {http, http, smtp.empty() ? DeadHost() : smtp, http};
    t.build = {"acme", "support@example.invalid", "reports@example.invalid", "Ab12Cd34"};
    t.timeout_ms = 10000;
    SetTelemetryTargets(t);
  }

  static std::set<std::string> RecordNames() {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing record directory yield an empty set instead of
    // throwing; names starting with a dot are ignored.
    for (const auto& e : fs::directory_iterator(record_, ec)) {
      std::string n = e.path().filename().string();
      if (!n.empty() && n[0] != '.') names.insert(n);
    }
    return names;
  }

  // Files recorded since the test began, in order, whose names end in suffix.
  std::vector<fs::path> NewRecords(std::string_view suffix) const {
    std::vector<fs::path> out;
    // The names come from a sorted set, so the result is in name order.
    for (const std::string& n : RecordNames())
      if (!before_.count(n) && n.size() >= suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(record_ / n);
    return out;
  }

  // Request lines of the GETs recorded since the test began.
  std::vector<std::string> NewRequests() const {
    std::vector<std::string> lines;
    for (const fs::path& p : NewRecords(".txt")) {
      std::string text = ReadAll(p);
      // The request line is cut at its second blank, so "GET /rpc/x HTTP/1.1" yields "GET /rpc/x".
      lines.push_back(text.substr(0, text.find(' ', text.find(' ') + 1)));
    }
    return lines;
  }

  // The machine speaks another language from now on.
  void MakeNonEnglish() {
#ifndef _WIN32
    // The machine is detached while its machine.ini is edited, then attached again so the new
    // language is read; on Windows the method does nothing.
    platform::Detach();
    fs::path ini = machine_dir() / "machine" / "machine.ini";
    WriteAll(ini, ReplaceAll(ReadAll(ini), "LanguageName=English (United States)",
                             "LanguageName=Deutsch (Deutschland)"));
    std::string error;
    ASSERT_TRUE(platform::Attach(machine_dir() / "machine", error)) << error;
#endif
  }

  // Without with_record the snapshot holds only what Begin set, which HandleUsageSnapshot treats
  // as nothing to upload.
  static UsageSnapshot Snapshot(bool with_record) {
    UsageSnapshot s;
    RunningWindows w{10, true};
    s.Begin("2024-05-06", "4.0.1", "05-07-2024", w);
    if (with_record) {
      TDriverItem c;
      c.version = "2.0";
      c.vendor = "REALTEK";
      c.date = 45000;
      c.hardware_id = "PCI\\\\VEN_10EC&DEV_8168";
      c.device_description = "Realtek PCIe GbE";
      c.file_name = "rtl.zip";
      s.AddCandidates({c}, "2.0", "REALTEK", 44000);  // same version, other day: "date"
    }
    return s;
  }

  static inline fs::path record_;
  static inline std::string http_;
  static inline std::string smtp_;
  fs::path base_;
  std::set<std::string> before_;
};

// Every event request starts with this prefix; the event number and name follow, then the build
// parameter.
const std::string kEventA = "GET /rpc/sendinstall?partner=acme-";

TEST_F(TelemetryTest, EventsNeedTheStartParameter) {
  // With no start parameter every event is skipped, nothing reaches the service and the ExtraStat
  // flag stays unset.
  SetStartParameter("");
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSkipped);
  EXPECT_EQ(SendEvent(kEventScanStarted), EventResult::kSkipped);
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_FALSE(RegReadBool(kSettingsRoot, kSettingsKey, "ExtraStat"));

  SetStartParameter("/start");  // the command line's case does not matter
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSent);
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSkipped);  // once per run
  // The start event goes out as one request only, with no -direct copy.
  EXPECT_EQ(NewRequests(), std::vector<std::string>{kEventA + "1-started&build=4.0"});
}

TEST_F(TelemetryTest, ExtraStatAllowsOneOtherEventPerInstallation) {
  // First run: the first non-start event goes out twice (browser and direct).
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSent);
  // The first non-start event sets ExtraStat in the registry and is sent twice, as itself and with
  // -direct.
  EXPECT_EQ(SendEvent(kEventUpdateStarted), EventResult::kSent);
  EXPECT_TRUE(RegReadBool(kSettingsRoot, kSettingsKey, "ExtraStat"));
  EXPECT_EQ(SendEvent(kEventUpdateSuccess), EventResult::kSkipped);  // switches events off
  EXPECT_EQ(SendEvent(kEventScanStarted), EventResult::kSkipped);
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{
                               kEventA + "1-started&build=4.0",
                               kEventA + "2-update-started&build=4.0",
                               kEventA + "2-update-started-direct&build=4.0"}));
  // A later run reports "1-started" only; its first other event ends events.
  ResetEventState();
  // The reset above stands for a new run; ExtraStat persists in the registry, so this run's first
  // other event is skipped and switches events off.
  before_ = RecordNames();
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSent);
  EXPECT_EQ(SendEvent(kEventScanStarted), EventResult::kSkipped);
  // In the third run the other event comes first, so even the start event that follows is skipped.
  ResetEventState();
  EXPECT_EQ(SendEvent(kEventScanFound), EventResult::kSkipped);
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kSkipped);
  EXPECT_EQ(NewRequests(), std::vector<std::string>{kEventA + "1-started&build=4.0"});
}

TEST_F(TelemetryTest, TheBrowserHookOpensRequestA) {
  std::vector<std::string> opened;
  // The opener records the URL it was given and reports failure, which makes the whole event
  // kFailed although the direct request still went out.
  SetHiddenLinkOpener([&](std::string_view host, std::string_view path) {
    opened.push_back(ServiceUrl(host, path));
    return false;
  });
  EXPECT_EQ(SendEvent(kEventScanStarted), EventResult::kFailed);
  EXPECT_EQ(opened, std::vector<std::string>{"http://" + http_ +
                                             "/rpc/sendinstall?partner=acme-5-scan-started&build=4.0"});
  // Only the direct request reached the service.
  EXPECT_EQ(NewRequests(), std::vector<std::string>{kEventA + "5-scan-started-direct&build=4.0"});
}

TEST_F(TelemetryTest, InstallStatIsSentOnceWithThePartnerIdentifier) {
  // BuildID wins over UpgradeID; UpgradeID is percent-encoded (blank to %20, & to %26); with
  // neither value the partner is Unknown.
  struct Case {
    const char* build_id;
    const char* upgrade_id;
    const char* sent;
  } cases[] = {
      {"B1", "U1", "B1"},
      {nullptr, "U 2&x", "U%202%26x"},
      {nullptr, nullptr, "Unknown"},
  };
  for (const auto& c : cases) {
    // Each case clears all three values, so InstallStat starts unset and the first call sends,
    // while the second finds the flag and skips.
    RegRemoveValue(kSettingsRoot, kSettingsKey, "InstallStat");
    RegRemoveValue(kSettingsRoot, kSettingsKey, "BuildID");
    RegRemoveValue(kSettingsRoot, kSettingsKey, "UpgradeID");
    if (c.build_id) RegWriteString(kSettingsRoot, kSettingsKey, "BuildID", c.build_id);
    if (c.upgrade_id) RegWriteString(kSettingsRoot, kSettingsKey, "UpgradeID", c.upgrade_id);
    before_ = RecordNames();
    EXPECT_EQ(SendInstallStat(true, kProgramKindMain), InstallStatResult::kSent);
    EXPECT_EQ(SendInstallStat(true, kProgramKindMain), InstallStatResult::kSkipped);
    EXPECT_TRUE(RegReadBool(kSettingsRoot, kSettingsKey, "InstallStat"));
    EXPECT_EQ(NewRequests(), std::vector<std::string>{std::string("GET /rpc/sendinstall?partner=") +
                                                      c.sent + "&build=4.0"});
  }
  // 7 is not a known program kind, so the call is refused as kInvalid.
  EXPECT_EQ(SendInstallStat(true, 7), InstallStatResult::kInvalid);
}

#ifndef _WIN32
TEST_F(TelemetryTest, InstallStatWaitsForAConnection) {
  // SetConnectedState returns 0 on success; while disconnected the install statistic is skipped
  // without setting its flag.
  ASSERT_EQ(platform::HttpService().SetConnectedState(platform::ConnectedState::kDisconnectedByUser), 0u);
  EXPECT_EQ(SendInstallStat(true, kProgramKindMain), InstallStatResult::kSkipped);
  EXPECT_FALSE(RegReadBool(kSettingsRoot, kSettingsKey, "InstallStat"));
  EXPECT_TRUE(NewRequests().empty());
}
#endif

TEST_F(TelemetryTest, SnapshotWithRecordsIsWrittenMarkedAndUploaded) {
  if (!UsageSnapshotActive()) GTEST_SKIP() << "the interface language is not English";
  // HandleUsageSnapshot writes Snapshot.ini and the snapshot_send marker and starts the upload in
  // the background; WaitForSnapshotUploads blocks until it ends or the 20 seconds run out.
  ASSERT_TRUE(HandleUsageSnapshot(Snapshot(true)));
  EXPECT_FALSE(IsLogCreated());  // the snapshot ends the log
  ASSERT_TRUE(WaitForSnapshotUploads(std::chrono::seconds(20)));
  EXPECT_TRUE(fs::exists(base_ / "snapshot_send"));
  IniFile ini;
  ASSERT_TRUE(ini.LoadFromFile(base_ / "Snapshot.ini"));
  EXPECT_EQ(ini.ReadString("Settings", "Base", ""), "2024-05-06");
  // Section 1 holds the first record.
  EXPECT_EQ(ini.ReadString("1", "request_type", ""), "date");
  EXPECT_EQ(ini.ReadString("1", "created", ""), "program");

  // The service records the POST itself and each uploaded part as separate files; the part's bytes
  // must equal the Snapshot.ini on disk.
  auto uploads = NewRecords("-POST-_rpc_sendsnapshot.txt");
  ASSERT_EQ(uploads.size(), 1u);
  std::string request = ReadAll(uploads[0]);
  EXPECT_NE(request.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
  EXPECT_NE(request.find("Part: name=snapshot_file filename=Snapshot.ini content_type=text/plain"),
            std::string::npos);
  auto parts = NewRecords("-snapshot_file-Snapshot.ini");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(ReadAll(parts[0]), ReadAll(base_ / "Snapshot.ini"));
  // Handled: a second scan of the run, and later runs, leave it alone.
  StartLog(base_);
  // The log is restarted because the snapshot ended it; after a reset that stands for a new run,
  // the marker file keeps snapshots inactive.
  ResetUsageSnapshotState();
  EXPECT_FALSE(UsageSnapshotActive());
}

// Without records no Snapshot.ini is written and nothing is uploaded, yet the marker is still set.
TEST_F(TelemetryTest, SnapshotWithoutRecordsOnlyMarks) {
  if (!UsageSnapshotActive()) GTEST_SKIP() << "the interface language is not English";
  ASSERT_TRUE(HandleUsageSnapshot(Snapshot(false)));
  ASSERT_TRUE(WaitForSnapshotUploads(std::chrono::seconds(20)));
  EXPECT_TRUE(fs::exists(base_ / "snapshot_send"));
  EXPECT_FALSE(fs::exists(base_ / "Snapshot.ini"));
  // Never attempted again, not even with records.
  ResetUsageSnapshotState();
  ASSERT_TRUE(HandleUsageSnapshot(Snapshot(true)));
  ASSERT_TRUE(WaitForSnapshotUploads(std::chrono::seconds(20)));
  EXPECT_FALSE(fs::exists(base_ / "Snapshot.ini"));
  EXPECT_TRUE(NewRequests().empty());
}

#ifndef _WIN32
TEST_F(TelemetryTest, NonEnglishInterfaceWritesNoSnapshotFiles) {
  MakeNonEnglish();
  EXPECT_FALSE(UsageSnapshotActive());
  ASSERT_TRUE(HandleUsageSnapshot(Snapshot(true)));
  EXPECT_FALSE(fs::exists(base_ / "snapshot_send"));
  EXPECT_FALSE(fs::exists(base_ / "Snapshot.ini"));
  EXPECT_TRUE(IsLogCreated());
  // Decided once per run: switching to English later in the run changes nothing.
  platform::Detach();
  std::string error;
  fs::path ini = machine_dir() / "machine" / "machine.ini";
  WriteAll(ini, ReplaceAll(ReadAll(ini), "Deutsch (Deutschland)", "English (United States)"));
  ASSERT_TRUE(platform::Attach(machine_dir() / "machine", error)) << error;
  EXPECT_FALSE(UsageSnapshotActive());
}
#endif

// The mail goes to the local service's SMTP sink, which stores each message as an .eml record with
// X-Envelope and X-Auth headers added.
TEST_F(TelemetryTest, ProblemReportArrivesWithSubjectAndValidZip) {
  if (smtp_.empty()) GTEST_SKIP() << "no mail sink";
  // WinVersion 81 and ProcArch 32 from PCInfo.ini become the 81_32 in the subject; both files are
  // packed into report.zip.
  WriteAll(base_ / "PCInfo.ini", "[General]\r\nWinVersion=81\r\nProcArch=32\r\n");
  WriteAll(base_ / "Devices.ini", "[Device1]\r\nDeviceDesc=Test\r\n");
  ProblemReport r{"Ann Lee", "ann@example.invalid", "Realtek Audio",
                  JoinCommentLines({"The driver", "breaks my sound."}), true};
  ReportOutcome out = SendProblemReport(r);
  ASSERT_EQ(out.status, ReportStatus::kSent) << out.error;
  EXPECT_TRUE(out.attached);

  auto mails = NewRecords("-mail.eml");
  ASSERT_EQ(mails.size(), 1u);
  std::string eml = ReadAll(mails[0]);
  // Envelope sender and login both use the account address, not the reporter's.
  EXPECT_NE(eml.find("X-Envelope-From: reports@example.invalid\r\n"), std::string::npos);
  EXPECT_NE(eml.find("X-Envelope-To: support@example.invalid\r\n"), std::string::npos);
  EXPECT_NE(eml.find("X-Auth-User: reports@example.invalid\r\n"), std::string::npos);
  EXPECT_NE(eml.find("From: \"Ann Lee\" <ann@example.invalid>\r\n"), std::string::npos);
  EXPECT_NE(eml.find("To: <support@example.invalid>\r\n"), std::string::npos);
  // The test program's own date leads; the rest is fixed.
  auto subject_at = eml.find("Subject: Vantrix ");
  ASSERT_NE(subject_at, std::string::npos);
  std::string subject = eml.substr(subject_at, eml.find("\r\n", subject_at) - subject_at);
  EXPECT_NE(subject.find(" acme 81_32: Realtek Audio"), std::string::npos) << subject;
  // 26 is the length of the fixed tail, so it must end the subject exactly.
  EXPECT_EQ(subject.substr(subject.size() - 26), " acme 81_32: Realtek Audio");
  EXPECT_NE(eml.find("Content-Type: multipart/mixed; boundary="), std::string::npos);
  EXPECT_NE(eml.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(ReplaceAll(eml, "\r\n", "").find(Base64Encode("<html><body><p>The driver breaks my sound.</p></body></html>")),
            std::string::npos);

  // The attachment decodes to the ZIP that was packed, and that unpacks.
  auto at = eml.find("Content-Disposition: attachment; filename=\"report.zip\"\r\n\r\n");
  ASSERT_NE(at, std::string::npos);
  // Skips the blank line after the attachment headers; the Base64 runs from there to the next --,
  // which can only be the boundary since the Base64 alphabet has no dash.
  at = eml.find("\r\n\r\n", at) + 4;
  std::string b64 = ReplaceAll(eml.substr(at, eml.find("--", at) - at), "\r\n", "");
  std::string zip = ReadAll(base_ / "report.zip");
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(b64, Base64Encode(zip));
  // PK\x03\x04 is the ZIP local file header signature; the archive left in the data folder must
  // match the attachment and unpack with both ini files.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  test::TempDir unpacked;
  fs::path copy = unpacked.path() / "got.zip";
  WriteAll(copy, zip);
  ASSERT_TRUE(UnZipFile(copy, unpacked.path() / "out"));
  EXPECT_TRUE(fs::exists(unpacked.path() / "out" / "Devices.ini"));
  EXPECT_TRUE(fs::exists(unpacked.path() / "out" / "PCInfo.ini"));
}

TEST_F(TelemetryTest, ProblemReportRefusesANineCharacterComment) {
  // Nine characters is below the minimum, so the check refuses the report before any mail is built
  // or sent.
  ProblemReport r{"Ann", "ann@example.invalid", "d", "123456789", false};
  ReportOutcome out = SendProblemReport(r);
  EXPECT_EQ(out.status, ReportStatus::kInvalid);
  EXPECT_EQ(out.check, ReportCheck::kShortComment);
  EXPECT_TRUE(NewRecords("-mail.eml").empty());
}

TEST_F(TelemetryTest, DeadServiceFailsPromptlyAndKeepsOneTimeFlags) {
  // Both hosts point at the refusing port, so each call fails without waiting for the timeout.
  UseService(DeadHost(), DeadHost());
  // Nothing listens there: every call comes back at once with its failure.
  EXPECT_EQ(SendEvent(kEventStarted), EventResult::kFailed);
  EXPECT_EQ(SendEvent(kEventScanStarted), EventResult::kFailed);
  EXPECT_EQ(SendInstallStat(true, kProgramKindMain), InstallStatResult::kFailed);
  // A failed install statistic leaves its flag unset, so a later call sends it again.
  EXPECT_FALSE(RegReadBool(kSettingsRoot, kSettingsKey, "InstallStat"));
  // "ExtraStat" is set before the event goes out, by design.
  EXPECT_TRUE(RegReadBool(kSettingsRoot, kSettingsKey, "ExtraStat"));
  ProblemReport r{"Ann", "ann@example.invalid", "d", "long enough comment", false};
  ReportOutcome out = SendProblemReport(r);
  EXPECT_EQ(out.status, ReportStatus::kFailed);
  // A failed report carries a non-empty error text.
  EXPECT_FALSE(out.error.empty());
  if (UsageSnapshotActive()) {
    ASSERT_TRUE(HandleUsageSnapshot(Snapshot(true)));
    EXPECT_TRUE(WaitForSnapshotUploads(std::chrono::seconds(20)));
    // Even with the upload refused the marker is set, so the snapshot is not attempted again.
    EXPECT_TRUE(fs::exists(base_ / "snapshot_send"));
  }
}

}  // namespace
}  // namespace vx
