// Detached Ed25519 signatures of driver database archives (our extension of
// the service protocol). The service publishes, beside each archive, a small
// text file (archive name + ".sig") naming the database's date and holding a
// signature over that date and the archive's bytes, so neither the archive
// nor the date it claims can be swapped for another one that was signed.
//
// Kept free of the program's other units: the local service and dbgen
// compile it on its own to sign.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

inline constexpr std::string_view kSignatureSuffix = ".sig";
// A signature file is two short lines; anything longer is not one.
inline constexpr size_t kSignatureFileLimit = 4096;

struct DatabaseSignature {
  std::string date;       // "yyyy-mm-dd", the database's own date
  std::string signature;  // 64 raw bytes
};

// "date=yyyy-mm-dd" and "ed25519=<128 hex digits>" lines, in any order;
// nullopt when either is missing or malformed.
std::optional<DatabaseSignature> ParseDatabaseSignature(std::string_view text);
std::string FormatDatabaseSignature(const DatabaseSignature& signature);

// Raw bytes of exactly `bytes` bytes written as hexadecimal digits
// (surrounding blanks ignored); nullopt otherwise.
std::optional<std::string> DecodeHex(std::string_view hex, size_t bytes);
std::string EncodeHex(std::string_view raw);

// True when `signature` was made over the archive and its date by the
// secret half of public_key (32 raw bytes). Reads the archive once, in
// pieces.
bool VerifyDatabaseSignature(const std::filesystem::path& archive,
                             const DatabaseSignature& signature, std::string_view public_key);

// Signs the archive and date with the key made from the 32-byte seed.
std::optional<DatabaseSignature> SignDatabaseArchive(const std::filesystem::path& archive,
                                                     std::string_view date,
                                                     std::string_view seed);
// The public key (32 raw bytes) of a seed.
std::optional<std::string> PublicKeyOfSeed(std::string_view seed);
// The seed kept in a file as 64 hexadecimal digits.
std::optional<std::string> ReadSigningSeed(const std::filesystem::path& file);

}  // namespace vx
