// Throw-away TLS credentials for servers on loopback: a certificate authority made fresh in memory
// (EC P-256, valid for a week) that signs server certificates, and a private scratch folder for the
// files a client or another process reads them from. Nothing here is meant to outlive a run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mobrix::sandbox {

// A server's certificate and private key, both as PEM text.
struct ServerIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

class CertificateAuthority {
 public:
  // A new key pair and a self-signed CA certificate whose subject names `commonName`.
  // Throws SandboxError when OpenSSL fails.
  explicit CertificateAuthority(const std::string& commonName);
  ~CertificateAuthority();
  CertificateAuthority(CertificateAuthority&&) noexcept;
  CertificateAuthority& operator=(CertificateAuthority&&) noexcept;

  // A new key and a server certificate for it, signed by this authority. Its subject alternative
  // names are `dnsNames` and the address 127.0.0.1.
  ServerIdentity issue(const std::string& commonName, const std::vector<std::string>& dnsNames) const;

  // The authority's certificate, the one a client trusts.
  const std::string& certificatePem() const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

// A folder only this user may enter (mode 0700, made with mkdtemp under the system's temporary
// folder), removed with everything in it when the object goes.
class ScratchDirectory {
 public:
  // `prefix` starts the folder's name. Throws SandboxError when the folder cannot be made.
  explicit ScratchDirectory(std::string_view prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to the file `name` in the folder (mode 0600) and returns its path.
  std::filesystem::path write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path`, replacing the file; throws SandboxError when it cannot.
void writeTextFile(const std::filesystem::path& path, std::string_view text);

}  // namespace mobrix::sandbox
