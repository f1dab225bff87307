/*
 * Checks the about page's version text and links, and the problem report form: its messages in
 * check order, a failed send to a host with nothing listening, and a sent report landing in the
 * local service's mail sink.
 */
#include "ui/model/about_page.h"

#include <gtest/gtest.h>

#include "common/logger.h"
#include "common/params.h"
#include "support/test_machine.h"
#include "telemetry/service_client.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(AboutPageTest, VersionAndLinks) {
  EXPECT_EQ(AboutVersionText(), "Version: 4.0");
  // rfind with position 0 tests whether the address starts with http.
  EXPECT_EQ(HomePageAddress().rfind("http", 0), 0u);
  EXPECT_EQ(SupportPageAddress().rfind("http", 0), 0u);
  EXPECT_NE(HomePageAddress(), SupportPageAddress());
}

class ReportFormTest : public test::ServiceFixture {
 protected:
  // Only the machine part of the fixture is set up; every telemetry host is a port with nothing
  // listening, so sends fail quickly unless a test switches the mail host.
  void SetUp() override {
    test::MachineFixture::SetUp();
    base_ = machine_dir() / "data";
    fs::create_directories(base_);
    InitParams("Vantrix", base_, machine_dir() / "downloads", false);
    UseMailHost("127.0.0.1:1");  // nothing listens there
  }
  void TearDown() override {
    SetTelemetryTargets(std::nullopt);
    test::MachineFixture::TearDown();
  }
  static void UseMailHost(const std::string& host) {
    TelemetryTargets t;
    t.hosts = {"127.0.0.1:1", "127.0.0.1:1", host, "127.0.0.1:1"};
    t.build = {"acme", "support@example.invalid", "reports@example.invalid", "Ab12Cd34"};
    t.timeout_ms = 5000;
    SetTelemetryTargets(t);
  }
  static ReportForm Form(std::vector<std::string> comment) {
    return ReportForm{"Ann", "ann@example.org", "Realtek PCIe GbE", std::move(comment)};
  }

  fs::path base_;
};

TEST_F(ReportFormTest, RefusesWithTheFirstFailingCheckAndSendsNothing) {
  struct Case {
    ReportForm form;
    const char* message;
  } cases[] = {
      {{"", "ann@example.org", "d", {"a long enough comment"}}, "Please specify your name!"},
      {{"Ann", "", "d", {"a long enough comment"}}, "Please specify your email!"},
      {{"Ann", "ann@example", "d", {"a long enough comment"}}, "Please specify valid email!"},
      {{"Ann", "ann@example.org", "d", {" ", ""}}, "Please write a comment!"},
      // Joined by single blanks: "abc de fg" is nine characters.
      {{"Ann", "ann@example.org", "d", {"abc", "de", "fg"}}, "Please write a longer comment!"},
  };
  // Each form fails one check and the first failing one sets the message; a refused form neither
  // sends nor closes.
  for (const auto& c : cases) {
    ReportFormResult r = SendReportForm(c.form, {});
    EXPECT_FALSE(r.sent);
    EXPECT_FALSE(r.close_form);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(ReportFormTest, AFailedSendKeepsTheFormOpen) {
  // A valid form whose mail cannot be delivered stays open with a retry message.
  ReportFormResult r = SendReportForm(Form({"the driver", "broke my sound"}), {});
  EXPECT_FALSE(r.sent);
  EXPECT_FALSE(r.close_form);
  EXPECT_EQ(r.message, "Your message could not be sent. Please try again later.");
}

TEST_F(ReportFormTest, ASentReportThanksAndCloses) {
  if (service_->smtp().empty()) GTEST_SKIP() << "no mail sink (VX_TEST_SERVICE_DIR names none)";
  UseMailHost(service_->smtp());
  ReportFormResult r = SendReportForm(Form({"the driver", "broke my sound"}), {});
  EXPECT_TRUE(r.sent);
  EXPECT_TRUE(r.close_form);
  EXPECT_EQ(r.message, "This message was sent, thank you!");
  // The report counts as arrived when any file in the record directory has -mail.eml in its name.
  bool found = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(service_->record(), ec))
    found = found || e.path().filename().string().find("-mail.eml") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vx
