// The one way a test makes a temporary directory: a fresh private folder under the system's
// temporary directory (std::filesystem::temp_directory_path(), which honours $TMPDIR), made by
// mkdtemp (mode 0700, a name no other process holds) and removed with its contents when the
// object goes.
#pragma once

#include <filesystem>
#include <string>

namespace mobrix::testsupport {

class TemporaryDirectory {
 public:
  // Makes <temp>/<prefix>-XXXXXX; throws std::runtime_error when it cannot.
  explicit TemporaryDirectory(const std::string& prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace mobrix::testsupport
