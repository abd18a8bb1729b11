// What the stand-in's files share besides standin.hpp.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/error.hpp"
#include "tools/portal-standin/standin.hpp"

namespace standin {

// certificate is the stand-in's self-signed certificate for 127.0.0.1 and
// localhost, with its key.
struct certificate {
  std::shared_ptr<X509> cert;
  std::shared_ptr<EVP_PKEY> key;
  std::string pem;
  std::string spkiPin;
};
base::Result<certificate> makeCertificate();

// The payload envelope, made with OpenSSL's own key derivation.
std::string sealEnvelope(std::string_view plaintext, std::string_view passphrase);
std::optional<std::string> openEnvelope(std::string_view text, std::string_view passphrase);
// breakEnvelope drops the last cipher block of an envelope text.
std::string breakEnvelope(std::string_view text);

// randomText is n characters from alphabet, from the random source.
std::string randomText(size_t n, std::string_view alphabet);
std::string randomHex(size_t bytes);

// unescape decodes percent escapes (and "+" as a space when asked).
std::string unescape(std::string_view s, bool plusIsSpace);
std::string htmlEscape(std::string_view s);
// parseForm reads form-encoded pairs (a query string or a form body).
std::multimap<std::string, std::string> parseForm(std::string_view text);
// scriptText is a JSON string literal safe inside a <script> element.
std::string scriptText(std::string_view s);

// The endpoints, by area; each file adds its routes.
void addPages(Server& s);
void addAccount(Server& s);
void addSupport(Server& s);
// control answers the control API; false when path is not one of it.
bool control(Server& s, const Request& req, Reply& reply);

}  // namespace standin
