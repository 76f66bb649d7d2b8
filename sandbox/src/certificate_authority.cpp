/*
 * Issues short-lived TLS identities for the sandbox and writes text files into private temporary
 * folders. A CertificateAuthority makes a P-256 key and a self-signed CA certificate once, keeps
 * both in its Keys holder, and caches the CA certificate as PEM. issue then makes a fresh key and
 * a server certificate signed by that CA, and returns both as PEM text. ScratchDirectory creates a
 * temporary folder that is removed with it, and its write goes through writeTextFile, which
 * creates files readable only by their owner.
 */
#include "mobrix/sandbox/certificate_authority.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mobrix/sandbox/sandbox_error.hpp"

namespace mobrix::sandbox {

namespace {

// Every OpenSSL failure in this file surfaces as a SandboxError carrying this prefix.
[[noreturn]] void fail(const std::string& what) { throw SandboxError("sandbox TLS: " + what); }

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

Key makeKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

// X509_add_ext stores its own copy of the extension, so the one built here is freed after it is
// added.
void addExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("bad certificate extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (self-signed, as a CA, when there is none).
Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuerCert, EVP_PKEY* issuerKey,
              const std::vector<std::string>& dnsNames) {
  Cert cert(X509_new());
  X509* x = cert.get();
  // Version numbers are zero-based, so 2 means an X.509 v3 certificate, which the extensions below
  // require.
  X509_set_version(x, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the random 128-bit serial positive, so its DER encoding needs no
  // leading zero byte and stays at 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // Valid from one hour ago to seven days ahead (7 * 24 * 3600 = 604800 seconds); the hour back
  // lets a client whose clock runs slightly behind still accept it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mobrix sandbox"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  // With no issuer the issuer name is the certificate's own subject, which makes the CA
  // self-signed.
  X509_set_issuer_name(x, issuerCert ? X509_get_subject_name(issuerCert) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer certificate is what extension values such as the key identifier hash resolve
  // against; for the CA it is the certificate itself.
  X509V3_set_ctx(&ctx, issuerCert ? issuerCert : x, x, nullptr, nullptr, 0);
  if (!issuerCert) {
    addExtension(x, ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(x, ctx, NID_subject_key_identifier, "hash");
  } else {
    std::string san = "IP:127.0.0.1";
    for (const auto& dns : dnsNames) san += ",DNS:" + dns;
    addExtension(x, ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(x, ctx, NID_ext_key_usage, "serverAuth");
    addExtension(x, ctx, NID_subject_alt_name, san);
  }
  // Signed with the issuer's key, or with the certificate's own key when there is no issuer.
  if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) fail("signing failed");
  return cert;
}

std::string pemOf(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("cannot write a certificate as PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The memory BIO owns the buffer, so its bytes are copied into the string before bio is freed on
  // return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // The private key is written unencrypted, with no cipher and no passphrase.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("cannot write a key as PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct CertificateAuthority::Keys {
  Key key;
  Cert cert;
};

// The CA certificate's PEM is computed once here, so certificatePem only hands back the cached
// text.
CertificateAuthority::CertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
  keys_->key = makeKey();
  keys_->cert = makeCert(keys_->key.get(), commonName, nullptr, nullptr, {});
  certificatePem_ = pemOf(keys_->cert.get());
}

CertificateAuthority::~CertificateAuthority() = default;
// A moved-from authority holds no Keys, so issue must only be called on one that still owns them.
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;

ServerIdentity CertificateAuthority::issue(const std::string& commonName,
                                           const std::vector<std::string>& dnsNames) const {
  Key key = makeKey();
  // Each call makes a new key, so no two issued identities share a private key.
  Cert cert = makeCert(key.get(), commonName, keys_->cert.get(), keys_->key.get(), dnsNames);
  return ServerIdentity{pemOf(cert.get()), pemOf(key.get())};
}

const std::string& CertificateAuthority::certificatePem() const { return certificatePem_; }

// ---- files ----

void writeTextFile(const std::filesystem::path& path, std::string_view text) {
  // O_NOFOLLOW refuses a symbolic link at the final path component; mode 0600 applies only when
  // the file is created, while O_TRUNC empties an existing one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw SandboxError("sandbox: cannot write " + path.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried; any other failure, including a zero-byte write, closes the
    // descriptor and throws with errno saved before close can change it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      throw SandboxError("sandbox: cannot write " + path.string() + ": " + std::strerror(saved));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so pattern then
  // holds the real path.
  if (!::mkdtemp(pattern.data()))
    throw SandboxError("sandbox: cannot make a folder under " + base.string() + ": " + std::strerror(errno));
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Removes the folder and all it contains; errors are ignored since a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDirectory::write(const std::string& name, std::string_view text) const {
  const std::filesystem::path file = path_ / name;
  writeTextFile(file, text);
  return file;
}

}  // namespace mobrix::sandbox
