// The error value every asynchronous step of Mobrix reports: a domain, an integer code and an
// optional description, and, for a failure that came with an HTTP answer, the answer's status and
// the first GraphQL error's "extensions"."code", so that a host can act on them without parsing
// text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace mobrix {

struct Error {
  std::string domain;
  long long code = 0;
  std::optional<std::string> description;
  // The HTTP status of the answer the failure came with; absent when there was no answer
  // (transport failures, failures before sending) and for failures that are not HTTP ones.
  std::optional<long> httpStatus;
  // "extensions"."code" of the answer's first GraphQL error, when it has one.
  std::optional<std::string> extensionCode;

  Error() = default;
  Error(std::string domain_, long long code_, std::optional<std::string> description_ = std::nullopt,
        std::optional<long> httpStatus_ = std::nullopt, std::optional<std::string> extensionCode_ = std::nullopt)
      : domain(std::move(domain_)),
        code(code_),
        description(std::move(description_)),
        httpStatus(httpStatus_),
        extensionCode(std::move(extensionCode_)) {}

  // The description when there is one, else a generic text made of the domain and the code.
  std::string localizedDescription() const {
    if (description) return *description;
    return "The operation couldn\xE2\x80\x99t be completed. (" + domain + " error " + std::to_string(code) + ".)";
  }

  // Every field counts: two failures of one kind from answers of different status differ.
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace mobrix
