// The payload envelope: OpenSSL's salted format with an MD5 key
// derivation, AES-256-CBC and standard Base64, as CryptoJS also writes it
// for a passphrase. Replies carry it as one JSON string; requests as the
// object {"data": envelope text}.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace portal {

// evpBytesToKey derives 48 bytes from a passphrase and an 8-byte salt:
// D1 = MD5(passphrase, salt), Dn = MD5(Dn-1, passphrase, salt). The first
// 32 are the AES-256 key, the last 16 the IV.
std::array<unsigned char, 48> evpBytesToKey(std::string_view passphrase, std::string_view salt);

// decodeCryptoJS opens an envelope text; ErrDecode on any fault.
base::Result<std::string> decodeCryptoJS(std::string_view envelope, std::string_view passphrase);

// encodeCryptoJS makes an envelope text with a fresh random salt; it fails
// only when the random source does.
base::Result<std::string> encodeCryptoJS(std::string_view plaintext, std::string_view passphrase);

// decodeEnvelope opens a reply body that is one JSON string holding an
// envelope text, with the configured passphrase; ErrDecode on any fault.
base::Result<std::string> decodeEnvelope(std::string_view reply);

}  // namespace portal
