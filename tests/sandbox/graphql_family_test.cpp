// The sandbox answers the framework's five GraphQL calls (device by device id, vehicle by VIN,
// owner's vehicles, verify PIN, set PIN) so that the SDK's client and its generated operations
// read them: every non-null field the documents select is there, statuses and keys are the
// fixture's, and the set-PIN refusals carry the texts the framework matches.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "mobrix/backend/internal/request_token.hpp"
#include "mobrix/config.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/graphql/inputs/arguments/InputSetPin.hpp"
#include "mobrix/graphql/inputs/arguments/InputVerifyPin.hpp"
#include "mobrix/graphql/inputs/creates/DeviceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/operations/FetchDeviceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchOwnersVehiclesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/sandbox_support.hpp"

namespace mobrix::graphql {
namespace {

using sandbox::Fixture;

// Each test gets its own main queue, sandbox, cache-backed store and client.
class SandboxGraphQLTest : public ::testing::Test {
 protected:
  // A client set up the way the framework's is: the bearer token and the fixed request token on
  // every request.
  std::unique_ptr<GraphQLClient> clientWith(const std::string& bearer, const std::string& token) {
    // These headers go on every request this client sends; tests that need other tokens build a
    // second client.
    UrlSessionConfiguration configuration;
    configuration.httpAdditionalHeaders = {{"Authorization", "Bearer " + bearer}, {"token", token}};
    // The provider and the client share `store_`.
    auto provider = std::make_shared<DefaultInterceptorProvider>(std::make_shared<UrlSessionClient>(configuration),
                                                                 true, store_);
    return std::make_unique<GraphQLClient>(std::make_shared<RequestChainNetworkTransport>(provider, config::kGraphQLUrl),
                                           store_);
  }

  // Queries use `fetchIgnoringCacheData`, so every call reaches the sandbox and not the in-memory
  // cache; mutations go through `perform`. The queue runs until the handler fires. If it never
  // fires, a "no result" error comes back, so the checks that follow fail instead of reading an
  // empty optional.
  template <class Op>
  OperationResult<typename Op::Data> run(const Op& operation, GraphQLClient* client = nullptr) {
    if (!client) client = client_.get();
    std::optional<OperationResult<typename Op::Data>> received;
    auto handler = [&](OperationResult<typename Op::Data> result) { received = std::move(result); };
    // Chosen at compile time from the operation's type, so only the matching client call is
    // instantiated.
    if constexpr (Op::operationType == OperationType::query) {
      client->fetch(operation, CachePolicy::fetchIgnoringCacheData, handler);
    } else {
      client->perform(operation, true, handler);
    }
    EXPECT_TRUE(queue_.runUntil([&] { return received.has_value(); }));
    return received ? std::move(*received) : OperationResult<typename Op::Data>::error(Error("test", 0, "no result"));
  }

  const Fixture& fixture() { return sandbox_->fixture(); }

  // Members are built in declaration order: the queue and sandbox come first, and `store_`
  // precedes `client_`, whose initializer uses both `sandbox_` and `store_`.
  testsupport::ScopedMainQueue queue_;
  testsupport::RoutedSandbox sandbox_;
  std::shared_ptr<GraphQLStore> store_ = std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>());
  std::unique_ptr<GraphQLClient> client_ = clientWith(sandbox_->fixture().user.bearerToken, config::kRequestToken);
};

TEST_F(SandboxGraphQLTest, DeviceByDeviceIdCarriesItsVehicleAndKey) {
  const auto& tbit = fixture().tbitVehicle;
  // Looks up the fixture's Tbit device by its device id.
  auto result = run(FetchDeviceQueryQuery(DeviceWhereUniqueInput({.deviceId = tbit.device->deviceId})));
  ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
  const auto get = result.value()->data->device()->get();
  ASSERT_TRUE(get.has_value());
  // These values must equal the sandbox fixture's Tbit device and vehicle.
  EXPECT_EQ(get->deviceId(), "064829153");
  EXPECT_EQ(get->type()->rawValue(), "TBIT");
  EXPECT_EQ(get->status().rawValue(), "ACTIVATED");
  EXPECT_EQ(get->key(), std::optional<std::string>("5a3c9e017b42d86f1e0a9c3b7d2f4e61"));
  EXPECT_EQ(get->pin(), std::optional<std::string>("2468"));
  ASSERT_TRUE(get->vehicle().has_value());
  EXPECT_EQ(get->vehicle()->vin(), tbit.vin);
  EXPECT_EQ(get->vehicle()->status().rawValue(), "SOLD");
  EXPECT_EQ(get->vehicle()->model()->protocol()->rawValue(), "PNP");
  // The owner is the fixture's user, the same user whose bearer token the client sends.
  EXPECT_EQ(get->vehicle()->owner()->id(), fixture().user.id);

  // No such device: "get" is null, not an error.
  auto none = run(FetchDeviceQueryQuery(DeviceWhereUniqueInput({.deviceId = std::string("999999999")})));
  // An unknown device still answers with data; only `get` is empty.
  ASSERT_TRUE(none.isObject());
  EXPECT_FALSE(none.value()->data->device()->get().has_value());
}

// One case per fixture vehicle. The rental vehicle's device is expected to carry no PIN, while the
// two sold vehicles carry their own.
TEST_F(SandboxGraphQLTest, VehicleByVinCarriesItsDeviceForEachVehicleOfTheFixture) {
  struct Case {
    const sandbox::FixtureVehicle* vehicle;
    const char* vehicleStatus;
    const char* deviceType;
    std::optional<std::string> pin;
  };
  for (const Case& c : {Case{&fixture().tbitVehicle, "SOLD", "TBIT", "2468"},
                        Case{&fixture().iconCoxVehicle, "SOLD", "ICONCOX", "1357"},
                        Case{&fixture().rentalVehicle, "RENTAL", "ICONCOX", std::nullopt}}) {
    SCOPED_TRACE(c.vehicle->vin);
    auto result = run(FetchVehicleQueryQuery(VehicleWhereUniqueInput({.vin = c.vehicle->vin})));
    ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
    const auto get = result.value()->data->vehicles()->get();
    ASSERT_TRUE(get.has_value());
    EXPECT_EQ(get->status().rawValue(), c.vehicleStatus);
    ASSERT_TRUE(get->device().has_value());
    EXPECT_EQ(get->device()->type()->rawValue(), c.deviceType);
    EXPECT_EQ(get->device()->pin(), c.pin);
    EXPECT_EQ(get->device()->vehicle()->vin(), c.vehicle->vin);
    EXPECT_EQ(get->device()->vehicle()->model()->protocol()->rawValue(), "PNP");
  }
  // An unknown VIN leaves `vehicles` present and `get` null rather than failing the request.
  auto unknown = run(FetchVehicleQueryQuery(VehicleWhereUniqueInput({.vin = std::string("MD9UNKNOWN0000000")})));
  ASSERT_TRUE(unknown.isObject());
  ASSERT_TRUE(unknown.value()->data->vehicles().has_value());
  EXPECT_FALSE(unknown.value()->data->vehicles()->get().has_value());
}

// Filtering by owner id must return exactly the Tbit and IconCox vehicles in that order; the
// rental vehicle is not among them.
TEST_F(SandboxGraphQLTest, OwnersVehiclesAreTheUsersTwo) {
  auto result = run(FetchOwnersVehiclesQueryQuery(
      VehicleWhereInput({.owner = UserWhereInput({.id = fixture().user.id})})));
  ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
  const auto all = result.value()->data->vehicles()->getAll();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].vin(), fixture().tbitVehicle.vin);
  EXPECT_EQ((*all)[1].vin(), fixture().iconCoxVehicle.vin);
  EXPECT_EQ((*all)[0].device()->deviceId(), "064829153");

  // The count is read without a check, so an unknown owner must yield an empty list, not a null
  // one.
  auto nobody = run(FetchOwnersVehiclesQueryQuery(VehicleWhereInput({.owner = UserWhereInput({.id = std::string("x")})})));
  ASSERT_TRUE(nobody.isObject());
  EXPECT_EQ(nobody.value()->data->vehicles()->getAll()->size(), 0u);
}

// Verify-PIN has three answers: true for the right PIN, false for a wrong one, and null for an
// unknown VIN.
TEST_F(SandboxGraphQLTest, VerifyPinAnswersTrueFalseOrNull) {
  const std::string vin = fixture().tbitVehicle.vin;
  struct Case {
    std::string vin;
    std::string pin;
    std::optional<bool> verified;
  };
  // The first two cases differ only in the PIN; the third uses the right PIN on an unknown VIN.
  for (const Case& c : {Case{vin, "2468", true}, Case{vin, "1111", false}, Case{"MD9UNKNOWN0000000", "2468", std::nullopt}}) {
    SCOPED_TRACE(c.vin + " " + c.pin);
    auto result = run(VerifyPinQueryQuery(InputVerifyPin(c.vin, c.pin)));
    ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
    EXPECT_EQ(result.value()->data->vehicles()->verifyPin(), c.verified);
  }
}

// In `InputSetPin` the fourth argument is compared with the current PIN and the third becomes the
// new PIN, as the refusals and the change below show.
TEST_F(SandboxGraphQLTest, SetPinChangesThePinOrFailsWithTheBackendsTexts) {
  const std::string vin = fixture().tbitVehicle.vin;
  auto wrongOld = run(SetPinMutationMutation(InputSetPin(nullptr, vin, "8642", std::string("1111"))));
  ASSERT_TRUE(wrongOld.isError());
  // A wrong current PIN and an unknown VIN each fail with their own exact message.
  EXPECT_EQ(wrongOld.error()->localizedDescription(), "400, Bad Request: Wrong PIN");
  auto badInput = run(SetPinMutationMutation(InputSetPin(nullptr, "MD9UNKNOWN0000000", "8642", std::string("2468"))));
  ASSERT_TRUE(badInput.isError());
  EXPECT_EQ(badInput.error()->localizedDescription(), "Bad input");
  // Neither refusal may have changed the stored PIN.
  EXPECT_EQ(sandbox_->pinOf(vin), std::optional<std::string>("2468"));

  // Only this call passes a first argument; it succeeds with the right current PIN.
  auto changed = run(SetPinMutationMutation(InputSetPin(std::string("+919800000001"), vin, "8642", std::string("2468"))));
  ASSERT_TRUE(changed.isObject()) << changed.error()->localizedDescription();
  const auto device = changed.value()->data->device()->setPin()->device();
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->pin(), std::optional<std::string>("8642"));
  EXPECT_EQ(device->vehicle()->vin(), vin);
  // The sandbox now holds the new PIN, and verifying with it answers true.
  EXPECT_EQ(sandbox_->pinOf(vin), std::optional<std::string>("8642"));
  auto verified = run(VerifyPinQueryQuery(InputVerifyPin(vin, std::string("8642"))));
  EXPECT_EQ(verified.value()->data->vehicles()->verifyPin(), std::optional<bool>(true));
}

// Both tokens are required. A forged bearer with the right request token is refused, and so is the
// right bearer with a wrong request token.
TEST_F(SandboxGraphQLTest, RequestsWithoutTheTokensAreRefused) {
  const auto query = VerifyPinQueryQuery(InputVerifyPin(fixture().tbitVehicle.vin, std::string("2468")));
  for (const auto& [bearer, token] : {std::pair<std::string, std::string>{"forged", config::kRequestToken},
                                      std::pair<std::string, std::string>{fixture().user.bearerToken, "1111"}}) {
    // A fresh client per case carries that case's headers; it shares `store_` with the default
    // client.
    auto client = clientWith(bearer, token);
    // `run` takes the explicit client instead of `client_`.
    auto result = run(query, client.get());
    ASSERT_TRUE(result.isError());
    // Refusal is reported both as HTTP 401 and as the `UNAUTHENTICATED` extension code.
    EXPECT_EQ(result.error()->httpStatus, std::optional<long>(401));
    EXPECT_EQ(result.error()->extensionCode, std::optional<std::string>("UNAUTHENTICATED"));
  }
}

}  // namespace
}  // namespace mobrix::graphql
