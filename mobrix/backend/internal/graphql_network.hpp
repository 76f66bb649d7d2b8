// The framework's one GraphQL client and the five GraphQL calls it makes itself: fetch a device
// by device id, a vehicle by VIN, the owner's vehicles, verify a PIN and set a new one.
//
// Every request carries, from the header step (CustomInterceptor), "Authorization" = "Bearer " +
// the bearer token stored at the moment of the request and "token" = the backend's fixed request
// token (the MOBRIX_REQUEST_TOKEN build setting), exactly one of each.
//
// Every call returns at once; its completion runs once, on the main queue. The fetch handlers
// hand on the part of the answer their caller needs; when that part is null and the answer
// carries GraphQL errors (a resolver failed, partial data), the first error is the failure, as
// it is when the answer has errors and no data at all.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/internal/device_mappers.hpp"
#include "mobrix/backend/pin_status.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/graphql/client/interceptor.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

// The header step, first in every operation's chain. Never fails and never logs.
class CustomInterceptor final : public graphql::GraphQLInterceptor {
 public:
  void interceptAsync(const std::shared_ptr<graphql::RequestChain>& chain, graphql::HTTPRequest request,
                      std::optional<graphql::HTTPResponse> response) override;
};

// The default chain with the header step in front of it.
class NetworkInterceptorProvider final : public graphql::DefaultInterceptorProvider {
 public:
  using DefaultInterceptorProvider::DefaultInterceptorProvider;
  graphql::InterceptorList interceptors(const graphql::OperationRequest& operation) override;
};

// The failure of an owner's-vehicles answer without its list (and without GraphQL errors that
// would explain it): code 1, "VEHICLE LIST IS NIL", as the lease manager words a missing list.
inline constexpr const char* kGraphQLNetworkErrorDomain = "mobrix.backend.graphQLNetwork";

class GraphQLNetwork {
 public:
  template <class T>
  using Completion = std::function<void(Response<T>)>;
  using PinCompletion = std::function<void(PinStatus)>;

  static GraphQLNetwork& shared();

  GraphQLNetwork(const GraphQLNetwork&) = delete;
  GraphQLNetwork& operator=(const GraphQLNetwork&) = delete;

  // Built on first use, once, from any thread; lives until the process ends.
  graphql::GraphQLClient& client();

  // A device id that begins with "2" is sent without that first character. Success: the device
  // found, or nullopt when the answer holds none (no data, no "device", a null "get", or a device
  // without a vehicle).
  void fetchDevice(const std::string& deviceId, Completion<std::optional<FetchedDevice>> completion);
  // Success: the device of the vehicle found, or nullopt when there is none (no data, no
  // "vehicles", a null "get" or a vehicle without device).
  void fetchVehicle(const std::string& vin, Completion<std::optional<FetchedVehicleDevice>> completion);
  // Success: the device of every listed vehicle, in answer order; vehicles without one are left
  // out. An answer without the list fails.
  void fetchOwnerVehicleQuery(const std::string& userId, Completion<std::vector<OwnersVehicleDevice>> response);
  // success (true), incorrectPin (false), unableToVerify (no verdict in the answer, whatever
  // GraphQL errors stand beside it), failed (the request failed).
  void verifyPin(const std::string& vin, const std::string& pin, PinCompletion completion);
  // An absent phone is sent as null. success once the answer's device is stored as the current
  // one; wrongOldPin / badRequest when the failure's text is exactly "400, Bad Request: Wrong PIN"
  // / "Bad input"; failed otherwise.
  void setPin(const std::optional<std::string>& phone, const std::string& vin, const std::string& pin,
              const std::string& previousPin, PinCompletion completion);

  // The result handlers.
  static Response<std::optional<FetchedDevice>> handleFetchDevice(
      const graphql::OperationResult<graphql::FetchDeviceQueryQuery::Data>& result);
  static Response<std::optional<FetchedVehicleDevice>> handleFetchVehicle(
      const graphql::OperationResult<graphql::FetchVehicleQueryQuery::Data>& result);
  static Response<std::vector<OwnersVehicleDevice>> handleOwnersVehicles(
      const graphql::OperationResult<graphql::FetchOwnersVehiclesQueryQuery::Data>& result);
  static PinStatus handleVerifyPin(const graphql::OperationResult<graphql::VerifyPinQueryQuery::Data>& result);
  static PinStatus handleSetPin(const graphql::OperationResult<graphql::SetPinMutationMutation::Data>& result);

  // The id fetchDevice sends.
  static std::string deviceIdForQuery(const std::string& deviceId);

 private:
  GraphQLNetwork() = default;

  std::once_flag clientBuilt_;
  std::unique_ptr<graphql::GraphQLClient> client_;
};

}  // namespace mobrix
