// User defaults: the application's small persistent key-value store (strings, numbers, booleans
// and bytes), kept as one JSON file in the user's configuration directory:
//
//   $XDG_CONFIG_HOME/<application>/preferences.json   (else $HOME/.config/<application>/...)
//
// The directory is private to the user (0700) and the file is 0600; both must be the current
// user's. The application's folder may be a symbolic link (dotfile managers make them): it is
// followed only to a folder of the user's own that no other user can write, and that folder's
// mode is left as it is; the file itself is never followed. Every change is written to disk at
// once and atomically (temporary file of a random name in the same directory, fsync, rename,
// fsync of the directory), so a crash leaves either the old or the new file, never a torn one;
// what a writer left when it died is removed at the next open. Processes of the application take
// turns through a lock on the folder, waited for a few seconds at most. The file is read once, on
// first use, and again when another process replaced it. A file that cannot be read as a JSON
// object is never overwritten in place: it is renamed aside with a ".corrupt-<UTC timestamp>"
// suffix and reported through lastLoadError(); the store then starts empty.
//
// A child forked without exec takes the store over in the state of the fork, as a database
// connection carried across fork would: forked while another thread of the parent used the store,
// it would wait for ever for that thread's hold on it, so such a child should leave the store
// alone. A child forked while a write of the parent holds the folder's lock shares that lock:
// should the parent die before releasing it, the child keeps it until it exits or execs, and
// meanwhile the writes of every other process of the application fail after the bounded wait,
// their values kept in memory (see below).
//
// When the store cannot keep its values on disk (no usable folder, a folder or file of another
// user's, a file it can neither read nor move aside, a failed write, a folder lock another process
// holds too long), it keeps them in memory, reports why through lastLoadError() or synchronize(),
// and says so once in the system log with the reason.
//
// Values are never logged and never appear in error texts. The framework and the host share the
// one store returned by standard().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mobrix/error.hpp"

namespace mobrix::platform {

using Bytes = std::vector<std::uint8_t>;
struct UserDefaultsAccess;

class UserDefaults {
 public:
  // A stored value. Bytes are kept in the file as {"$data": "<base64>"}; integers and doubles
  // stay distinct (a double is always written with a fraction or exponent).
  using Value = std::variant<std::string, std::int64_t, double, bool, Bytes>;

  // The error domain of lastLoadError().
  static constexpr const char* errorDomain = "mobrix.platform.userDefaults";
  enum ErrorCode : int {
    // The configuration directory could not be found, created or opened; values live in memory.
    directoryUnavailable = 1,
    // The file could not be read, or belongs to another user (then never read; values live in
    // memory).
    unreadable = 2,
    // The file was not a JSON object (or too large); it was moved aside.
    corrupt = 3,
  };

  // The store shared by the framework and the host.
  static UserDefaults& standard();

  // Names the application's folder under the configuration directory (default "mobrix"). Must be
  // called before the first use of standard(); returns false (and changes nothing) afterwards or
  // when the name is not a single plain path segment.
  static bool setApplicationName(const std::string& name);
  static std::string applicationName();

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Any stored value of a known kind; absent when the key holds nothing.
  std::optional<Value> valueForKey(const std::string& key) const;
  // Several keys read as one state of the store, each as valueForKey answers it: no change, of
  // this process or of another, falls between two of them (a token pair, say).
  std::vector<std::optional<Value>> valuesForKeys(const std::vector<std::string>& keys) const;
  // Typed reads: absent when the key holds nothing or a value of another kind. doubleForKey also
  // answers an integer (as a double); integerForKey answers integers only.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<std::int64_t> integerForKey(const std::string& key) const;
  std::optional<double> doubleForKey(const std::string& key) const;
  std::optional<bool> boolForKey(const std::string& key) const;
  std::optional<Bytes> dataForKey(const std::string& key) const;

  // Writes replace the previous value under the key and go to disk before returning. They return
  // false, storing nothing and keeping the previous value, when the key or a string is not valid
  // UTF-8, a double is NaN or infinite, or the value would make the file too large to load (8 MiB).
  // A failed disk write keeps the value in memory (true) and makes synchronize() retry; whether
  // the store is on disk is synchronize()'s answer.
  bool setValue(const Value& value, const std::string& key);
  bool setString(const std::string& value, const std::string& key) { return setValue(Value(value), key); }
  bool setInteger(std::int64_t value, const std::string& key) { return setValue(Value(value), key); }
  bool setDouble(double value, const std::string& key) { return setValue(Value(value), key); }
  bool setBool(bool value, const std::string& key) { return setValue(Value(value), key); }
  bool setData(const Bytes& value, const std::string& key) { return setValue(Value(value), key); }
  // Writes several values in one change of the file, so that after a crash the disk holds all of
  // them or none (a token pair, say). Each is checked as setValue checks it; when one is refused,
  // nothing is stored and its index is returned (the first one refused). nullopt: all stored (on
  // disk, or in memory after a failed disk write, as setValue).
  std::optional<std::size_t> setValues(const std::vector<std::pair<std::string, Value>>& entries);
  // Removes the key (nothing happens when it holds nothing).
  void removeObjectForKey(const std::string& key);

  // Writes any change that could not be written yet; true when the file on disk matches the
  // store.
  bool synchronize();

  // What went wrong while loading the file, if anything (never contains a value).
  std::optional<Error> lastLoadError() const;
  // Where the file lives (empty when no configuration directory could be determined).
  std::filesystem::path filePath() const;

 private:
  struct State;
  friend struct UserDefaultsAccess;
  UserDefaults();
  ~UserDefaults();
  std::unique_ptr<State> state_;
};

}  // namespace mobrix::platform
