/*
 * Checks that an archive signature verifies only against the exact signed bytes, the date it was
 * signed with and the public key of the signing seed. The steps are chained: SignDatabaseArchive
 * makes the record, FormatDatabaseSignature and ParseDatabaseSignature turn it into text and back,
 * and VerifyDatabaseSignature checks a file against it. A second test feeds malformed texts to the
 * parser and checks DecodeHex's length rule.
 */
#include "updates/database_signature.h"

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_machine.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

const std::string kSeed(32, '\x11');
const std::string kOtherSeed(32, '\x22');

TEST(DatabaseSignature, VerifiesOnlyTheSignedArchiveDateAndKey) {
  test::TempDir dir;
  const fs::path archive = dir.path() / "Drivers.7z";
  // The changed case appends '!' and the truncated case drops the four "tail" bytes, so each case
  // differs from these bytes only at the end.
  test::WriteAll(archive, std::string(300000, 'a') + "tail");
  auto signature = SignDatabaseArchive(archive, "2024-05-06", kSeed);
  ASSERT_TRUE(signature);
  const std::string key = PublicKeyOfSeed(kSeed).value();
  // Both keys come from seeds, so the wrong key is a well-formed key and not random bytes.
  const std::string other_key = PublicKeyOfSeed(kOtherSeed).value();

  // The text form survives a round trip.
  auto parsed = ParseDatabaseSignature(FormatDatabaseSignature(*signature));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->date, "2024-05-06");
  EXPECT_TRUE(VerifyDatabaseSignature(archive, *parsed, key));

  struct Case {
    const char* name;
    std::string content;  // archive bytes; empty = unchanged
    std::string date;     // the date the signature claims
    std::string key;
  } cases[] = {
      {"other key", "", "2024-05-06", other_key},
      {"other date", "", "2024-05-07", key},
      {"one byte changed", std::string(300000, 'a') + "tail!", "2024-05-06", key},
      {"truncated", std::string(300000, 'a'), "2024-05-06", key},
      {"short key", "", "2024-05-06", key.substr(1)},
  };
  // Each case copies the good signature and overrides only the claimed date, so a failure comes
  // from the date, the key or the file bytes alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "case.7z";
    // Empty content means the signed bytes again, so only the date or the key differs.
    test::WriteAll(file, c.content.empty() ? std::string(300000, 'a') + "tail" : c.content);
    DatabaseSignature s = *signature;
    s.date = c.date;
    EXPECT_FALSE(VerifyDatabaseSignature(file, s, c.key));
  }
  // A file that does not exist must fail verification too.
  EXPECT_FALSE(VerifyDatabaseSignature(dir.path() / "missing.7z", *signature, key));
}

TEST(DatabaseSignature, MalformedFilesAreNotSignatures) {
  // 128 hex digits are 64 bytes, the signature size checked on the accepted case below.
  const std::string hex(128, 'a');
  const char* bad[] = {
      "",
      "date=2024-05-06\n",                         // no signature
      "ed25519=",                                  // no date, empty signature
      "date=2024-5-6\ned25519=",                   // malformed date
      "date=2024-05-06\ned25519=zz",               // not hex
  };
  for (const char* text : bad) EXPECT_FALSE(ParseDatabaseSignature(text)) << text;
  // Two digits short gives 63 bytes, which is rejected.
  EXPECT_FALSE(ParseDatabaseSignature("date=2024-05-06\ned25519=" + hex.substr(2)));
  EXPECT_FALSE(ParseDatabaseSignature("date=2024-05-06\ned25519=" + hex + std::string(5000, ' ')));
  // Keys may come in either order, with CR LF line ends and a blank before a key.
  auto ok = ParseDatabaseSignature("\r\n ed25519=" + hex + "\r\ndate=2024-05-06\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->signature.size(), 64u);
  // DecodeHex accepts surrounding whitespace but needs exactly the expected byte count: 64 digits
  // give 32 bytes, and 62 digits fail.
  EXPECT_EQ(DecodeHex(" " + std::string(64, 'f') + "\n", 32)->size(), 32u);
  EXPECT_FALSE(DecodeHex(std::string(62, 'f'), 32));
}

}  // namespace
}  // namespace vx
