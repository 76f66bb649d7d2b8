// libFuzzer entry point for reading GraphQL answers (outside bytes): the body parser and the
// failure contract must either give a result or a failure, never crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mobrix/graphql/client/internal/response_parsing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mobrix::graphql::OperationRequest operation = [] {
    mobrix::graphql::OperationRequest op;
    op.operationName = "fetchVehicle";
    op.document = "query fetchVehicle { vehicle { id } }";
    op.missingNonNullField = [](const nlohmann::json& d) -> std::optional<std::string> {
      if (!d.is_object() || !d.contains("vehicle")) return std::string("vehicle");
      return std::nullopt;
    };
    return op;
  }();
  std::optional<std::string> body(std::in_place, reinterpret_cast<const char*>(data), size);
  (void)mobrix::graphql::internal::parseResponseBody(body, operation);
  (void)mobrix::graphql::internal::httpStatusError(500, body);
  return 0;
}
