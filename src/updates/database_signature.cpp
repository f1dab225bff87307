/*
 * Signs and checks driver database archives with libsodium's multi-part Ed25519
 * (crypto_sign_init/update/final). Signing and verifying both go through Absorb, which hashes a
 * preamble holding the date and then the archive's bytes. A signature therefore covers the date
 * and the archive together. Parse, Format and the hex helpers move a DatabaseSignature to and from
 * its two-line text form. Keys are made from a 32-byte seed, and the secret half is wiped after
 * use.
 */
#include "updates/database_signature.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace vx {

namespace {

// Separates our signatures from any other use of the same key, and binds
// the date into what is signed.
std::string Preamble(std::string_view date) {
  return "Vantrix driver database\ndate=" + std::string(date) + "\n";
}

// The static runs sodium_init once per process; when it failed, signing, verifying and key making
// all return failure.
bool Ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Checks only the yyyy-mm-dd shape: ten characters, dashes at positions 4 and 7, and digits at the
// other eight.
bool IsDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

// Every byte up to and including space counts as blank, so a trailing '\r' from a CRLF line is
// dropped too.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Feeds the preamble and the archive into the multi-part (pre-hashed)
// Ed25519 state: a 100 MB archive never has to sit in memory.
bool Absorb(crypto_sign_state& state, const std::filesystem::path& archive,
            std::string_view date) {
  // The preamble must go in before the archive, in the same order on both sides, or no signature
  // will verify.
  crypto_sign_init(&state);
  const std::string head = Preamble(date);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head.data()), head.size());
  std::ifstream in(archive, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  // The last read is usually short and sets failbit, but gcount still reports its bytes, so the
  // tail is absorbed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n > 0)
      crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                         static_cast<unsigned long long>(n));
  }
  // End-of-file and the failbit it brings are the normal way out; only badbit means a read error.
  return !in.bad();
}

}  // namespace

std::optional<std::string> DecodeHex(std::string_view hex, size_t bytes) {
  hex = TrimBlanks(hex);
  // With 32 bytes wanted, exactly 64 digits pass; the written count catches a non-hex digit that
  // stops decoding early.
  if (hex.size() != bytes * 2) return std::nullopt;
  std::string raw(bytes, '\0');
  size_t written = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), bytes, hex.data(), hex.size(),
                     nullptr, &written, nullptr) != 0 ||
      written != bytes)
    return std::nullopt;
  return raw;
}

std::string EncodeHex(std::string_view raw) {
  // sodium_bin2hex writes a terminating NUL, which needs the extra byte; pop_back removes it.
  std::string hex(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

std::optional<DatabaseSignature> ParseDatabaseSignature(std::string_view text) {
  // The size is checked before any parsing.
  if (text.size() > kSignatureFileLimit) return std::nullopt;
  DatabaseSignature s;
  bool have_sig = false;
  std::istringstream lines{std::string(text)};
  std::string line;
  // Unknown lines are skipped, and a repeated key keeps its last value. A malformed ed25519 line
  // fails the whole text even when another one is valid.
  while (std::getline(lines, line)) {
    std::string_view l = TrimBlanks(line);
    if (l.substr(0, 5) == "date=") {
      s.date = std::string(TrimBlanks(l.substr(5)));
    } else if (l.substr(0, 8) == "ed25519=") {
      auto raw = DecodeHex(l.substr(8), crypto_sign_BYTES);
      if (!raw) return std::nullopt;
      s.signature = *raw;
      have_sig = true;
    }
  }
  if (!have_sig || !IsDate(s.date)) return std::nullopt;
  return s;
}

std::string FormatDatabaseSignature(const DatabaseSignature& signature) {
  return "date=" + signature.date + "\ned25519=" + EncodeHex(signature.signature) + "\n";
}

bool VerifyDatabaseSignature(const std::filesystem::path& archive,
                             const DatabaseSignature& signature, std::string_view public_key) {
  // Sizes and date are checked before the archive is opened, so a malformed signature never costs
  // a read.
  if (!Ready() || public_key.size() != crypto_sign_PUBLICKEYBYTES ||
      signature.signature.size() != crypto_sign_BYTES || !IsDate(signature.date))
    return false;
  crypto_sign_state state;
  if (!Absorb(state, archive, signature.date)) return false;
  std::array<unsigned char, crypto_sign_BYTES> sig;
  std::copy(signature.signature.begin(), signature.signature.end(), sig.begin());
  return crypto_sign_final_verify(&state, sig.data(),
                                  reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

namespace {

bool KeyPair(std::string_view seed, std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& pk,
             std::array<unsigned char, crypto_sign_SECRETKEYBYTES>& sk) {
  if (!Ready() || seed.size() != crypto_sign_SEEDBYTES) return false;
  return crypto_sign_seed_keypair(pk.data(), sk.data(),
                                  reinterpret_cast<const unsigned char*>(seed.data())) == 0;
}

}  // namespace

std::optional<DatabaseSignature> SignDatabaseArchive(const std::filesystem::path& archive,
                                                     std::string_view date,
                                                     std::string_view seed) {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk;
  if (!IsDate(date) || !KeyPair(seed, pk, sk)) return std::nullopt;
  crypto_sign_state state;
  std::optional<DatabaseSignature> out;
  if (Absorb(state, archive, date)) {
    std::array<unsigned char, crypto_sign_BYTES> sig;
    // A null length pointer is accepted by crypto_sign_final_create; the signature is always
    // crypto_sign_BYTES long.
    if (crypto_sign_final_create(&state, sig.data(), nullptr, sk.data()) == 0)
      out = DatabaseSignature{std::string(date), std::string(sig.begin(), sig.end())};
  }
  // The secret key is wiped whether or not Absorb or signing succeeded.
  sodium_memzero(sk.data(), sk.size());
  return out;
}

std::optional<std::string> PublicKeyOfSeed(std::string_view seed) {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk;
  if (!KeyPair(seed, pk, sk)) return std::nullopt;
  sodium_memzero(sk.data(), sk.size());
  return std::string(pk.begin(), pk.end());
}

std::optional<std::string> ReadSigningSeed(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // Only the first line is read, and DecodeHex trims blanks around it.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return DecodeHex(line, crypto_sign_SEEDBYTES);
}

}  // namespace vx
