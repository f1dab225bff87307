/*
 * Checks a user's problem report, builds it into a MIME mail and sends it over SMTP.
 * SendProblemReport runs CheckProblemReport first and stops with that check's text on any failure.
 * Otherwise it may zip and read the diagnostic files, builds the subject from CollectReportFacts
 * and ReportSubject, and passes BuildReportMail's text to platform::SendSmtpMail with the
 * telemetry targets' host, account and timeout. The helpers keep user text out of header syntax:
 * control characters become spaces, non-ASCII header text becomes a UTF-8 Base64 encoded word, and
 * the HTML body is escaped, then Base64 encoded.
 */
#include "telemetry/problem_report.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/date_time.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/params.h"
#include "common/service_endpoints.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/smtp.h"
#include "telemetry/service_client.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// Line breaks and other control characters would start new header lines
// or commands; user text loses them.
std::string OneLine(std::string_view s) {
  std::string out;
  // Bytes below 0x20 and DEL become spaces, while bytes from 0x80 up are kept so UTF-8 survives;
  // "a\r\nb" becomes "a  b", and Trim removes only leading and trailing blanks.
  for (char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  return Trim(out);
}

bool IsAscii(std::string_view s) {
  // Any byte with the high bit set, which includes every UTF-8 multibyte sequence, makes the text
  // non-ASCII.
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// RFC 2047 encoded word for header text that is not plain ASCII.
std::string HeaderText(std::string_view s) {
  if (IsAscii(s)) return std::string(s);
  // The whole string becomes one encoded word.
  return "=?UTF-8?B?" + Base64Encode(s) + "?=";
}

std::string DisplayName(std::string_view name) {
  if (!IsAscii(name)) return HeaderText(name);
  // ASCII names become a quoted string with a backslash before each quote and backslash, so Jo "J"
  // gives "Jo \"J\"".
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The ampersand is escaped too, so an entity typed by the user shows literally instead of
    // being interpreted.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Base64 in lines of 76 characters.
std::string Base64Lines(std::string_view data) {
  std::string b = Base64Encode(data);
  std::string out;
  // Every chunk of up to 76 characters ends in CRLF, including the last one; 100 Base64 characters
  // give one line of 76 and one of 24, and empty input gives "".
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string MailDate() {
  // The header date is always UTC with +0000, so the local time zone never affects it.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  // The Windows runtime keeps gmtime's result per thread.
  if (const std::tm* p = std::gmtime(&now)) tm = *p;
#else
  // gmtime_r fills the caller's tm rather than a shared static buffer.
  gmtime_r(&now, &tm);
#endif
  // The mail date format needs these English names whatever the locale; tm_wday counts 0..6 from
  // Sunday and tm_mon counts 0..11.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::string AddressDomain(std::string_view address) {
  // The part after the last @ becomes the Message-ID's domain; an address without @ gets a fixed
  // placeholder domain.
  auto at = address.rfind('@');
  return at == std::string_view::npos ? "vantrix.invalid" : std::string(address.substr(at + 1));
}

}  // namespace

std::string JoinCommentLines(const std::vector<std::string>& lines) {
  // Lines are joined with one space each and the result is trimmed, so {"  a", "b "} gives "a b"
  // and an empty vector gives "".
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ' ';
    out += lines[i];
  }
  return Trim(out);
}

ReportCheck CheckProblemReport(const ProblemReport& report) {
  // The checks run in a fixed order and the first failure wins, so a report without name or email
  // returns only kNoName.
  if (Trim(report.name).empty()) return ReportCheck::kNoName;
  std::string email = Trim(report.email);
  if (email.empty()) return ReportCheck::kNoEmail;
  // Beyond "@" and ".", the address must be usable in an SMTP command.
  if (email.find('@') == std::string::npos || email.find('.') == std::string::npos ||
      !platform::SmtpAddressUsable(email))
    return ReportCheck::kBadEmail;
  std::string comment = Trim(report.comment);
  if (comment.empty()) return ReportCheck::kNoComment;
  // The trimmed length in bytes must exceed kMinCommentLength; a comment exactly that long is
  // refused.
  if (comment.size() <= kMinCommentLength) return ReportCheck::kShortComment;
  return ReportCheck::kOk;
}

std::string ReportCheckText(ReportCheck check) {
  switch (check) {
    case ReportCheck::kNoName: return "Please specify your name!";
    case ReportCheck::kNoEmail: return "Please specify your email!";
    case ReportCheck::kBadEmail: return "Please specify valid email!";
    case ReportCheck::kNoComment: return "Please write a comment!";
    case ReportCheck::kShortComment: return "Please write a longer comment!";
    // kOk leaves the switch and gets the empty string.
    case ReportCheck::kOk: break;
  }
  return {};
}

std::string ReportSubject(const ReportFacts& facts, std::string_view driver) {
  std::string subject = "Vantrix";
  // A non-positive program date, or one that FormatShortDate renders as empty, is left out of the
  // subject.
  if (facts.program_date > 0) {
    std::string date = FormatShortDate(facts.program_date);
    if (!date.empty()) subject += " " + date;
  }
  // The result reads prefix, optional date, partner, version code, "_", bits, ": ", driver;
  // partner "P", version "10", 64 bits and driver "d" end in "P 10_64: d". OneLine then strips
  // control characters from the driver.
  subject += " " + facts.partner + " " + facts.windows_version + "_" +
             std::to_string(facts.bits) + ": " + std::string(driver);
  return OneLine(subject);
}

ReportFacts CollectReportFacts(const fs::path& base_dir) {
  ReportFacts f;
  f.program_date = GetProgramFileTime();
  f.partner = CurrentTelemetryTargets().build.partner;
  // 64-bit is assumed only when the platform layer is attached and reports 64-bit Windows; this is
  // the last fallback for bits.
  bool x64 = platform::IsAttached() && platform::Sys().IsWindows64();
  IniFile ini;
  std::error_code ec;
  fs::path pc_info = base_dir / "PCInfo.ini";
  // PCInfo.ini is used only when base_dir is set, the file exists and it loads; the error_code
  // overload stops fs::exists from throwing.
  bool have = !base_dir.empty() && fs::exists(pc_info, ec) && ini.LoadFromFile(pc_info);
  int code = have ? ini.ReadInteger("General", "WinVersion", 0) : 0;
  if (code == 0) code = Params().windows_version;
  f.windows_version = std::to_string(code);
  int bits = have ? ini.ReadInteger("General", "ProcArch", 0) : 0;
  // Only 32 or 64 from the ini are accepted; any other value, such as 0 or 86, falls back to the
  // platform answer.
  f.bits = bits == 32 || bits == 64 ? bits : (x64 ? 64 : 32);
  return f;
}

ReportMail BuildReportMail(const ProblemReport& report, std::string_view subject,
                           std::string_view support_address, std::string_view envelope_from,
                           const std::string* attachment, std::string_view boundary_seed) {
  ReportMail mail;
  // The envelope sender and recipients are used by the SMTP transaction, apart from the header
  // text; the only recipient is the support address.
  mail.envelope_from = std::string(envelope_from);
  mail.recipients.push_back(std::string(support_address));
  std::string email = Trim(report.email);
  std::string html = "<html><body><p>" + HtmlEscape(Trim(report.comment)) + "</p></body></html>";
  std::string head;
  // OneLine runs before DisplayName, so a CR or LF in the name cannot start a new header.
  head += "From: " + DisplayName(OneLine(report.name)) + " <" + email + ">\r\n";
  head += "To: <" + std::string(support_address) + ">\r\n";
  head += "Subject: " + HeaderText(OneLine(subject)) + "\r\n";
  head += "Date: " + MailDate() + "\r\n";
  // boundary_seed is the local part of the Message-ID and also the suffix of the MIME boundary.
  head += "Message-ID: <" + std::string(boundary_seed) + "@" + AddressDomain(support_address) +
          ">\r\n";
  head += "MIME-Version: 1.0\r\n";
  std::string html_part = "Content-Type: text/html; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n" +
                          Base64Lines(html);
  // Without an attachment the message is one HTML part, whose Content-Type lines end the header
  // block.
  if (!attachment) {
    mail.text = head + html_part;
    return mail;
  }
  // The "=_" sequence cannot occur in Base64 output, so the boundary cannot collide with encoded
  // part content.
  std::string boundary = "=_vantrix_" + std::string(boundary_seed);
  // html_part ends in CRLF from Base64Lines, so every "--" delimiter starts its own line; the
  // parts are the HTML body, then the zip, then the closing "--boundary--".
  mail.text = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" +
              "This is a multi-part message in MIME format.\r\n" + "--" + boundary + "\r\n" +
              html_part + "--" + boundary + "\r\n" +
              "Content-Type: application/zip; name=\"" + std::string(kReportArchiveName) +
              "\"\r\n" + "Content-Transfer-Encoding: base64\r\n" +
              "Content-Disposition: attachment; filename=\"" + std::string(kReportArchiveName) +
              "\"\r\n\r\n" + Base64Lines(*attachment) + "--" + boundary + "--\r\n";
  return mail;
}

ReportOutcome SendProblemReport(const ProblemReport& report) {
  ReportOutcome out;
  out.check = CheckProblemReport(report);
  // An invalid report returns kInvalid with the English text, before any file or network work.
  if (out.check != ReportCheck::kOk) {
    out.status = ReportStatus::kInvalid;
    out.error = ReportCheckText(out.check);
    return out;
  }
  TelemetryTargets t = CurrentTelemetryTargets();
  const fs::path base = Params().base_dir;
  std::string archive;
  if (report.attach_diagnostics) {
    fs::path zip = ZipDiagnosticFiles(base, kReportArchiveName);
    if (!zip.empty()) {
      // The whole zip is read into memory; a file that fails to open fails the stream test, so the
      // mail goes without an attachment and the fallback is logged.
      std::ifstream in(zip, std::ios::binary);
      std::ostringstream data;
      data << in.rdbuf();
      if (in) {
        archive = data.str();
        out.attached = true;
      }
    }
    if (!out.attached) LogMessage("Problem report without diagnostic files", PathUtf8(base));
  }
  // The envelope names the account that logs in (servers refuse other
  // senders of authenticated mail); the reporter stays the From address.
  std::string envelope = t.build.mail_account.find('@') != std::string::npos
                             ? t.build.mail_account
                             : Trim(report.email);
  char seed[40];
  // The tick count of the system clock, written in hex, fits easily in 40 bytes; sends at
  // different ticks get different Message-IDs and boundaries.
  std::snprintf(seed, sizeof(seed), "%llx",
                static_cast<unsigned long long>(
                    std::chrono::system_clock::now().time_since_epoch().count()));
  // The facts come from the same base directory as the diagnostics zip.
  ReportMail mail = BuildReportMail(report, ReportSubject(CollectReportFacts(base), report.driver),
                                    t.build.support_address, envelope,
                                    out.attached ? &archive : nullptr, seed);
  platform::SmtpMail smtp;
  SplitHostPort(t.hosts.mail, kServiceMailPort, smtp.host, smtp.port);
  smtp.user = t.build.mail_account;
  smtp.password = t.build.mail_password;
  smtp.auth = platform::SmtpAuth::kLogin;
  smtp.from = mail.envelope_from;
  smtp.to = mail.recipients;
  smtp.message = mail.text;
  smtp.timeout_ms = t.timeout_ms;
  std::string error;
  Status st = platform::SendSmtpMail(smtp, error);
  // Any nonzero status is a failure; the log names the mail host and the error, and the returned
  // text uses a generic sentence when the platform gave no text.
  if (st != 0) {
    LogError("SendProblemReport", "Send fail", t.hosts.mail + ": " + error, st);
    out.status = ReportStatus::kFailed;
    out.error = error.empty() ? "the mail could not be sent" : error;
    return out;
  }
  out.status = ReportStatus::kSent;
  return out;
}

}  // namespace vx
