#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace guncelleme
{

// The accepted release manifest "paket.json" (without "bicim" and "imza").
struct Manifest
{
    std::string surum, dosya, sha256, tarih, notlar;
    uint64_t boyut = 0;
    bool zorunlu = false;
};

inline constexpr uint64_t MANIFEST_LIMIT = 65536;
inline constexpr uint64_t MAX_INSTALLER_SIZE = 536870912;
inline constexpr unsigned MANIFEST_FORMAT = 1;

using Version = std::array<uint32_t, 3>;
using PublicKey = std::array<unsigned char, 32>;

// Three dot-separated parts of 1 to 6 ASCII digits each.
std::optional<Version> parse_version (std::string_view text);

// The text the signature covers.
std::string canonical_manifest_text (const Manifest& manifest);

// The value rules of "surum", "dosya", "boyut", "sha256" and "tarih", in that
// order; the first broken rule's error text, empty when all hold.
[[nodiscard]] std::string validate_manifest (const Manifest& manifest);

// Base64 of a 32-byte Ed25519 public key (white space around it ignored).
std::optional<PublicKey> load_update_public_key (const std::string& keyText);
// The key built into this program (UPDATE_PUBLIC_KEY).
std::optional<PublicKey> load_update_public_key();

bool is_valid_utf8 (std::string_view bytes);

// Reads, verifies and validates a fetched manifest body. An error text, or
// empty with manifest filled.
[[nodiscard]] std::string read_signed_manifest (const std::string& body, const PublicKey& key, Manifest& manifest);

} // namespace guncelleme
