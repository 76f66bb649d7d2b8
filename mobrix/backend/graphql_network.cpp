/*
 * Runs the GraphQL calls for devices, vehicles and PINs and turns each result into a Response or a
 * PinStatus. GraphQLNetwork::shared holds one client, built lazily over an in-memory cache, whose
 * request chain starts with CustomInterceptor, so every request carries the current bearer token
 * and the fixed request token. Each call builds its query or mutation, with queries ignoring
 * cached data, and passes the result to a static handler whose outcome goes to the completion.
 * Most handlers share neededPart to pick the part they need and to choose among request errors,
 * GraphQL errors and an absent part; a set PIN also stores the returned device.
 */
#include "mobrix/backend/internal/graphql_network.hpp"

#include <utility>

#include "mobrix/backend/internal/request_token.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/config.hpp"
#include "mobrix/graphql/inputs/arguments/InputSetPin.hpp"
#include "mobrix/graphql/inputs/arguments/InputVerifyPin.hpp"
#include "mobrix/graphql/inputs/creates/DeviceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/backend/internal/request_token.hpp"

namespace mobrix {

namespace {

using graphql::OperationResult;

// The texts of the backend's two set-PIN refusals, compared exactly.
constexpr const char* kWrongPinText = "400, Bad Request: Wrong PIN";
constexpr const char* kBadInputText = "Bad input";

// Read at each call, not cached, so each request carries the token stored at that moment.
std::string bearerHeaderValue() { return "Bearer " + SharedPreferenceManager::shared().getAuthToken(); }

// The part of a result a handler needs, picked from its data: the failure when the result is one,
// or when the part is missing and the answer carries GraphQL errors; else the part, which may be
// absent. Verify PIN does not use it: its missing answer already has an outcome of its own.
template <class Data, class Pick>
auto neededPart(const OperationResult<Data>& result, Pick pick) {
  using Part = decltype(pick(std::declval<const Data&>()));
  using Outcome = Response<Part>;
  // A failed request is passed on unchanged. Otherwise the part is picked when data is present. If
  // the part is present, any GraphQL errors in the same answer are ignored. If it is missing,
  // those errors become the failure, and only without any errors is an absent part returned as a
  // success.
  if (const Error* error = result.error()) return Outcome::error(*error);
  Part part;
  if (result.value()->data) part = pick(*result.value()->data);
  if (!part) {
    if (std::optional<Error> failure = result.value()->errorsAsFailure()) return Outcome::error(std::move(*failure));
  }
  return Outcome::object(std::move(part));
}

// Compares the whole localized description with the two backend texts. Any other wording, even one
// differing only in case or with extra text, maps to failed.
PinStatus setPinFailure(const Error& error) {
  const std::string text = error.localizedDescription();
  if (text == kWrongPinText) return PinStatus::wrongOldPin;
  if (text == kBadInputText) return PinStatus::badRequest;
  return PinStatus::failed;
}

}  // namespace

// ---- the header step and its chain ----

void CustomInterceptor::interceptAsync(const std::shared_ptr<graphql::RequestChain>& chain,
                                       graphql::HTTPRequest request, std::optional<graphql::HTTPResponse> response) {
  // Both headers are set on the request itself before it moves on, so every later step and the
  // transport see them.
  request.addHeader("Authorization", bearerHeaderValue());
  request.addHeader("token", config::kRequestToken);
  chain->proceedAsync(std::move(request), std::move(response));
}

graphql::InterceptorList NetworkInterceptorProvider::interceptors(const graphql::OperationRequest& operation) {
  graphql::InterceptorList list = DefaultInterceptorProvider::interceptors(operation);
  // Inserted at the front so the headers are set before any of the default steps runs.
  list.insert(list.begin(), std::make_shared<CustomInterceptor>());
  return list;
}

// ---- the client ----

GraphQLNetwork& GraphQLNetwork::shared() {
  static auto* instance = new GraphQLNetwork;  // leaky: lives until the process ends
  return *instance;
}

graphql::GraphQLClient& GraphQLNetwork::client() {
  // call_once builds the client on first use and makes concurrent first callers wait for that one
  // build; client_ is never rebuilt afterwards.
  std::call_once(clientBuilt_, [this] {
    auto store = std::make_shared<graphql::GraphQLStore>(std::make_shared<graphql::InMemoryNormalizedCache>());
    // The session's header stands in only for a request without "Authorization"; the header step
    // gives every request the token of its own moment.
    graphql::UrlSessionConfiguration configuration = graphql::UrlSessionConfiguration::defaultConfiguration();
    configuration.httpAdditionalHeaders = {{"Authorization", bearerHeaderValue()}};
    auto session = std::make_shared<graphql::UrlSessionClient>(configuration);
    // The same store goes to the provider and the client, so both work on one cache.
    auto provider = std::make_shared<NetworkInterceptorProvider>(session, true, store);
    auto transport = std::make_shared<graphql::RequestChainNetworkTransport>(provider, config::kGraphQLUrl);
    client_ = std::make_unique<graphql::GraphQLClient>(transport, store);
  });
  return *client_;
}

// ---- the calls ----

std::string GraphQLNetwork::deviceIdForQuery(const std::string& deviceId) {
  // Drops a single leading '2' from the id before querying, e.g. "2ABC" becomes "ABC". Other ids,
  // including the empty one, pass unchanged.
  if (!deviceId.empty() && deviceId.front() == '2') return deviceId.substr(1);
  return deviceId;
}

void GraphQLNetwork::fetchDevice(const std::string& deviceId, Completion<std::optional<FetchedDevice>> completion) {
  const graphql::FetchDeviceQueryQuery query(graphql::DeviceWhereUniqueInput({.deviceId = deviceIdForQuery(deviceId)}));
  client().fetch(query, graphql::CachePolicy::fetchIgnoringCacheData,
                 [completion = std::move(completion)](OperationResult<graphql::FetchDeviceQueryQuery::Data> r) {
                   completion(handleFetchDevice(r));
                 });
}

// Looks the device up through its vehicle's VIN rather than by device id.
void GraphQLNetwork::fetchVehicle(const std::string& vin, Completion<std::optional<FetchedVehicleDevice>> completion) {
  const graphql::FetchVehicleQueryQuery query(graphql::VehicleWhereUniqueInput({.vin = vin}));
  client().fetch(query, graphql::CachePolicy::fetchIgnoringCacheData,
                 [completion = std::move(completion)](OperationResult<graphql::FetchVehicleQueryQuery::Data> r) {
                   completion(handleFetchVehicle(r));
                 });
}

// Asks for every vehicle whose owner has this user id; the handler keeps only the vehicles that
// have a device.
void GraphQLNetwork::fetchOwnerVehicleQuery(const std::string& userId,
                                            Completion<std::vector<OwnersVehicleDevice>> response) {
  const graphql::FetchOwnersVehiclesQueryQuery query(
      graphql::VehicleWhereInput({.owner = graphql::UserWhereInput({.id = userId})}));
  client().fetch(query, graphql::CachePolicy::fetchIgnoringCacheData,
                 [response = std::move(response)](OperationResult<graphql::FetchOwnersVehiclesQueryQuery::Data> r) {
                   response(handleOwnersVehicles(r));
                 });
}

void GraphQLNetwork::verifyPin(const std::string& vin, const std::string& pin, PinCompletion completion) {
  // Unlike the other calls, verifyPin builds and sends its query from the main queue. The lambda
  // copies vin and pin and captures this, which points at the shared instance.
  platform::MainQueue::post([this, vin, pin, completion = std::move(completion)]() mutable {
    const graphql::VerifyPinQueryQuery query(graphql::InputVerifyPin({.vin = vin, .pin = pin}));
    client().fetch(query, graphql::CachePolicy::fetchIgnoringCacheData,
                   [completion = std::move(completion)](OperationResult<graphql::VerifyPinQueryQuery::Data> r) {
                     completion(handleVerifyPin(r));
                   });
  });
}

void GraphQLNetwork::setPin(const std::optional<std::string>& phone, const std::string& vin, const std::string& pin,
                            const std::string& previousPin, PinCompletion completion) {
  graphql::Field<std::string> phoneField = phone ? graphql::Field<std::string>(*phone) : graphql::Field<std::string>(nullptr);
  const graphql::SetPinMutationMutation mutation(graphql::InputSetPin(std::move(phoneField), vin, pin, previousPin));
  client().perform(mutation, true,
                   [completion = std::move(completion)](OperationResult<graphql::SetPinMutationMutation::Data> r) {
                     completion(handleSetPin(r));
                   });
}

// ---- the handlers ----

Response<std::optional<FetchedDevice>> GraphQLNetwork::handleFetchDevice(
    const OperationResult<graphql::FetchDeviceQueryQuery::Data>& result) {
  return neededPart(result, [](const graphql::FetchDeviceQueryQuery::Data& data) -> std::optional<FetchedDevice> {
    const auto device = data.device();
    // An empty device root or an empty get() both yield nullopt, as if no device were found.
    auto found = device ? device->get() : std::nullopt;
    // A device that belongs to no vehicle can be neither connected nor refreshed: mapping it would
    // store an empty vehicle over the rider's own.
    if (found && !found->vehicle()) return std::nullopt;
    return found;
  });
}

Response<std::optional<FetchedVehicleDevice>> GraphQLNetwork::handleFetchVehicle(
    const OperationResult<graphql::FetchVehicleQueryQuery::Data>& result) {
  // The vehicle's device is the part. A missing vehicles root, vehicle or device all give nullopt,
  // which is a success with no device unless the answer has GraphQL errors.
  return neededPart(result, [](const graphql::FetchVehicleQueryQuery::Data& data) -> std::optional<FetchedVehicleDevice> {
    const auto vehicles = data.vehicles();
    const auto vehicle = vehicles ? vehicles->get() : std::nullopt;
    return vehicle ? vehicle->device() : std::nullopt;
  });
}

Response<std::vector<OwnersVehicleDevice>> GraphQLNetwork::handleOwnersVehicles(
    const OperationResult<graphql::FetchOwnersVehiclesQueryQuery::Data>& result) {
  using Outcome = Response<std::vector<OwnersVehicleDevice>>;
  using Listed = graphql::FetchOwnersVehiclesQueryQuery::Data::Vehicle::GetAll;
  // The list, not its entries, is the needed part, so GraphQL errors count only when the list
  // itself is missing.
  const auto list = neededPart(result, [](const graphql::FetchOwnersVehiclesQueryQuery::Data& data)
                                           -> std::optional<std::vector<Listed>> {
    const auto vehicles = data.vehicles();
    return vehicles ? vehicles->getAll() : std::nullopt;
  });
  if (const Error* error = list.error()) return Outcome::error(*error);
  // A missing list without GraphQL errors is still an error here (domain
  // kGraphQLNetworkErrorDomain, code 1), unlike the fetch handlers, which return an empty success.
  if (!*list.value()) return Outcome::error(Error(kGraphQLNetworkErrorDomain, 1, "VEHICLE LIST IS NIL"));
  std::vector<OwnersVehicleDevice> devices;
  // Vehicles without a device are skipped, so an owner with two vehicles, one of them unpaired,
  // gets a one-element list in the answer's order.
  for (const Listed& entry : **list.value()) {
    if (auto device = entry.device()) devices.push_back(std::move(*device));
  }
  return Outcome::object(std::move(devices));
}

// The GraphQL errors of an answer are not read: whatever they say, an answer without a verdict is
// unableToVerify. That includes errors with "data": null, which the client hands over as a
// failure of its own. failed is for a request that failed (transport, HTTP status, an answer that
// is no GraphQL response).
PinStatus GraphQLNetwork::handleVerifyPin(const OperationResult<graphql::VerifyPinQueryQuery::Data>& result) {
  if (const Error* error = result.error()) {
    // Only the client's own graphQLErrors code counts as an answer; an error of any other domain
    // or code is a failed request.
    const bool answeredWithoutData = error->domain == graphql::kGraphQLClientErrorDomain &&
                                     error->code == static_cast<long long>(graphql::GraphQLClientErrorCode::graphQLErrors);
    return answeredWithoutData ? PinStatus::unableToVerify : PinStatus::failed;
  }
  const auto& data = result.value()->data;
  const auto vehicles = data ? data->vehicles() : std::nullopt;
  // A missing data, vehicles root or verdict leads to unableToVerify; true leads to success and
  // false to incorrectPin.
  const std::optional<bool> verified = vehicles ? vehicles->verifyPin() : std::nullopt;
  if (!verified) return PinStatus::unableToVerify;
  return *verified ? PinStatus::success : PinStatus::incorrectPin;
}

PinStatus GraphQLNetwork::handleSetPin(const OperationResult<graphql::SetPinMutationMutation::Data>& result) {
  const auto device = neededPart(result, [](const graphql::SetPinMutationMutation::Data& data) -> std::optional<SetPinDevice> {
    const auto root = data.device();
    const auto setPin = root ? root->setPin() : std::nullopt;
    return setPin ? setPin->device() : std::nullopt;
  });
  // A refusal from the backend arrives here as the Error and is sorted by its exact text.
  if (const Error* error = device.error()) return setPinFailure(*error);
  // An answer with no device and no GraphQL errors counts as failed, not success.
  if (!*device.value()) return PinStatus::failed;
  // The returned device is mapped and stored as the current device. The call reports success only
  // when both store writes also succeed, so a storage failure reads as failed even after the
  // backend has answered with a device.
  return mapSetPinDeviceResult(**device.value()).isError() ? PinStatus::failed : PinStatus::success;
}

}  // namespace mobrix
