// The error value every asynchronous step of Mobrix reports: a domain, an integer code and an
// optional description.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace mobrix {

struct Error {
  std::string domain;
  long long code = 0;
  std::optional<std::string> description;

  Error() = default;
  Error(std::string domain_, long long code_, std::optional<std::string> description_ = std::nullopt)
      : domain(std::move(domain_)), code(code_), description(std::move(description_)) {}

  // The description when there is one, else a generic text made of the domain and the code.
  std::string localizedDescription() const {
    if (description) return *description;
    return "The operation couldn\xE2\x80\x99t be completed. (" + domain + " error " + std::to_string(code) + ".)";
  }

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace mobrix
