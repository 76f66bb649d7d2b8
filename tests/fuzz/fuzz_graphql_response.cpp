// libFuzzer entry point for GraphQL answers (outside bytes), read the way the client reads them,
// through real generated operations: the vehicle fetch (deep objects, one vehicle twice) and the
// geofence fetch (a list of objects). Each answer goes through the body parser and the
// operation's non-null check, then, when the client would accept it, through the typed readers
// and through the store (written, read back along the document, read again as typed data).
// Every step must give a value or a failure, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mobrix/graphql/client/internal/response_parsing.hpp"
#include "mobrix/graphql/client/store.hpp"
#include "mobrix/graphql/operations/FetchGeoFenceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"

namespace {

using namespace mobrix::graphql;

template <class T>
void touch(const T&) {}

void readTyped(const FetchVehicleQueryQuery::Data& data) {
  auto vehicles = data.vehicles();
  if (!vehicles) return;
  auto get = vehicles->get();
  if (!get) return;
  touch(get->id());
  touch(get->vin());
  touch(get->status().rawValue());
  touch(get->rentalStatus());
  if (auto invoice = get->invoice()) {
    touch(invoice->createdAt());
    if (auto passbook = invoice->passbook())
      for (const auto& entry : *passbook) {
        touch(entry.amount());
        touch(entry.status());
        touch(entry.type());
      }
  }
  if (auto warranty = get->warranty()) touch(warranty->status());
  if (auto device = get->device()) {
    touch(device->macId());
    touch(device->pin());
    touch(device->type());
    touch(device->status().rawValue());
    if (auto vehicle = device->vehicle()) {
      touch(vehicle->vin());
      if (auto model = vehicle->model())
        if (auto config = model->config()) touch(config->speedDivisor());
    }
  }
}

void readTyped(const FetchGeoFenceQueryQuery::Data& data) {
  auto vehicles = data.vehicles();
  if (!vehicles) return;
  auto fence = vehicles->getFence();
  if (!fence) return;
  touch(fence->id());
  touch(fence->type().rawValue());
  touch(fence->radius());
  if (auto centre = fence->centre()) touch(centre->latitude());
  if (auto vertices = fence->vertices())
    for (const auto& vertex : *vertices) touch(vertex.latitude());
}

template <class Op>
void answer(const Op& operation, const std::optional<std::string>& body) {
  static const std::shared_ptr<const OperationRequest> request = *makeOperationRequest(operation).value();
  RawResult result = internal::parseResponseBody(body, *request);
  if (!result.isObject() || !result.value()->data) return;
  const nlohmann::json& data = *result.value()->data;
  readTyped(typename Op::Data(data));

  // The store as the client uses it: written, then read back for a cache hit.
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  const std::string root = GraphQLStore::rootKey(request->operationType, request->operationName, request->variables);
  if (!store.publish(root, data)) return;
  std::optional<nlohmann::json> cached = store.read(root, request->document);
  if (cached && !Op::Data::missingNonNullField(*cached)) readTyped(typename Op::Data(*cached));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> body(std::in_place, reinterpret_cast<const char*>(data), size);
  answer(FetchVehicleQueryQuery(VehicleWhereUniqueInput({.vin = "MD9ABC"})), body);
  answer(FetchGeoFenceQueryQuery(VehicleWhereUniqueInput({.vin = "MD9ABC"})), body);
  (void)internal::httpStatusError(500, body);
  return 0;
}
