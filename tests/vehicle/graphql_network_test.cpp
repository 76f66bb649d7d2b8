// The framework's GraphQL calls: the header step on every request, the one client, and what each
// handler makes of the backend's answers (failures, partial data beside errors, missing parts).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mobrix/backend/internal/graphql_network.hpp"
#include "mobrix/backend/login_manager.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using Log = std::vector<std::string>;

Json errors(const std::string& message) { return Json::array({{{"message", message}}}); }

Json verifyPinAnswer(const Json& verified) {
  return {{"data", {{"__typename", "Query"}, {"vehicles", {{"__typename", "VehiclesQ"}, {"verifyPin", verified}}}}}};
}

class GraphQLNetworkTest : public VehicleTest {};

// ---- the header step ----

// Ends a chain with an empty result after noting the request's headers.
class HeaderProbe final : public graphql::GraphQLInterceptor {
 public:
  // Saves the request's headers and then returns an empty result at once, so no later step (no
  // network fetch) runs, and the saved headers are exactly what the earlier steps added.
  void interceptAsync(const std::shared_ptr<graphql::RequestChain>& chain, graphql::HTTPRequest request,
                      std::optional<graphql::HTTPResponse>) override {
    headers = request.headers;
    // Returning a value ends the chain; the chain's completion callback in the test discards the
    // result.
    chain->returnValueAsync(graphql::GraphQLResult<Json>{});
  }
  // Holds the headers of the last request seen; each call overwrites it.
  platform::HeaderList headers;
};

TEST_F(GraphQLNetworkTest, HeaderStepAddsTheTokenOfTheMomentAndTheFixedToken) {
  // Each case gives a stored token and the Authorization value expected from it. An absent key and
  // an empty string both give "Bearer " with nothing after the space, and a stored value is
  // appended after "Bearer ".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Bearer "}, {std::string(""), "Bearer "}, {std::string("abc.def"), "Bearer abc.def"}};
  // Each case gets a fresh store in its own numbered directory (1, 2, 3), so a token written by
  // one case cannot reach a later one; the nullopt case depends on the key being absent.
  int run = 0;
  for (const auto& [stored, expected] : cases) {
    testing::resetPreferenceStore(preferences.dir() / std::to_string(++run));
    // The key is written only when the case has a value, so for nullopt it stays unset.
    if (stored) store().setValue(platform::UserDefaults::Value(*stored), PreferenceKey::authToken);
    auto probe = std::make_shared<HeaderProbe>();
    // The header step comes first and the probe last, so the probe sees the headers after only the
    // header step has run.
    auto chain = graphql::RequestChain::make({std::make_shared<CustomInterceptor>(), probe}, [](graphql::RawResult) {});
    graphql::HTTPRequest request;
    request.addHeader("Content-Type", "application/json");
    // The check that follows has no wait, so the header step and the probe must have run by the
    // time kickoff returns.
    chain->kickoff(std::move(request));
    // An exact list comparison also checks order: the request's own Content-Type stays first, then
    // Authorization and token, each added once.
    EXPECT_EQ(probe->headers, (platform::HeaderList{{"Content-Type", "application/json"},
                                                    {"Authorization", expected},
                                                    {"token", config::kRequestToken}}));
  }
}

// The default provider must give exactly five steps: the header step, then fetch, response-code
// check, JSON parsing and cache write, in that order.
TEST_F(GraphQLNetworkTest, TheHeaderStepLeadsTheDefaultChain) {
  // The provider's third argument needs a store, here backed by an in-memory normalized cache.
  auto store = std::make_shared<graphql::GraphQLStore>(std::make_shared<graphql::InMemoryNormalizedCache>());
  NetworkInterceptorProvider provider(std::make_shared<graphql::UrlSessionClient>(), true, store);
  const auto request = graphql::makeOperationRequest(graphql::VerifyPinQueryQuery());
  // The operation request must hold an object before it is dereferenced on the next line.
  ASSERT_TRUE(request.isObject());
  const graphql::InterceptorList list = provider.interceptors(**request.value());
  // Asserting the size first keeps the indexes 0 to 4 below in range.
  ASSERT_EQ(list.size(), 5u);
  // Each dynamic_cast checks the concrete type at one position; a null result fails the
  // expectation.
  EXPECT_TRUE(dynamic_cast<CustomInterceptor*>(list[0].get()));
  EXPECT_TRUE(dynamic_cast<graphql::NetworkFetchInterceptor*>(list[1].get()));
  EXPECT_TRUE(dynamic_cast<graphql::ResponseCodeInterceptor*>(list[2].get()));
  EXPECT_TRUE(dynamic_cast<graphql::JSONResponseParsingInterceptor*>(list[3].get()));
  EXPECT_TRUE(dynamic_cast<graphql::CacheWriteInterceptor*>(list[4].get()));
}

TEST_F(GraphQLNetworkTest, EveryRequestCarriesTheCurrentBearerTokenAndOneFixedToken) {
  // Keeps the client's address to compare after the login, to show the client is not rebuilt when
  // the token changes.
  graphql::GraphQLClient* client = &GraphQLNetwork::shared().client();
  answerGraphQL({{"verifyPinQuery", ScriptedAnswer::json(200, verifyPinAnswer(true))}});
  manager().verifyPinToConnect("VIN-1", "1234");
  // Waits until the log holds one report, so the first request has gone out before the token
  // changes.
  waitFor(1);
  // A login between two calls: the next request carries the new token, from the same client.
  ZentuLoginManager::feedAuthToken("app-2", "bearer-2");
  manager().verifyPinToConnect("VIN-1", "1234");
  waitFor(2);
  // The same client object must carry both tokens, so the token has to be read for each request,
  // not fixed when the client is built.
  EXPECT_EQ(client, &GraphQLNetwork::shared().client());

  const auto requests = graphQLRequests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request carries bearer-1, the token the fixture starts with; the second carries the
  // token fed by the login.
  const char* tokens[] = {"Bearer bearer-1", "Bearer bearer-2"};
  for (std::size_t i = 0; i < 2; ++i) {
    // Compares with == inside EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print the
    // token vectors.
    EXPECT_TRUE(requests[i].headerValues("Authorization") == std::vector<std::string>{tokens[i]})
        << "Authorization differs (values not printed)";
    // headerValues returns every value under the name, so a one-element vector also checks the
    // fixed token is sent only once.
    EXPECT_TRUE(requests[i].headerValues("token") == std::vector<std::string>{config::kRequestToken})
        << "token differs (values not printed)";
    // Both requests carry the same variables, built from the VIN and PIN arguments under
    // inputVerifyPinVar.
    EXPECT_TRUE(sameJson(requests[i].jsonBody()->at("variables"),
                         Json::parse(R"({"inputVerifyPinVar":{"vin":"VIN-1","pin":"1234"}})")));
  }
}

// Eight threads race on first use: odd indexes take the client, even indexes take the manager. If
// each singleton is built once, the eight addresses collapse to two distinct values.
TEST(GraphQLNetworkOnce, SingletonsAreBuiltOnceUnderConcurrentFirstUse) {
  // Each thread writes only its own element, so the threads need no lock on seen.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      // Both addresses are cast to const void* so two unrelated types can share one set.
      seen[i] = i % 2 ? static_cast<const void*>(&GraphQLNetwork::shared().client())
                      : static_cast<const void*>(&VehicleManager::shared());
    });
  }
  // All threads are joined before seen is read.
  for (auto& t : threads) t.join();
  // Two is one address per singleton; building either one twice would add a third.
  EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), 2u);
}

// ---- PIN ----

TEST_F(GraphQLNetworkTest, VerifyPin) {
  // A true verdict gives success and false gives incorrectPin. A null or missing verdict gives
  // unableToVerify, even beside errors. A non-200 status, an unparseable body or a dropped
  // connection gives failed, even a 500 carrying a true verdict.
  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string report;
  } cases[] = {
      {"true", ScriptedAnswer::json(200, verifyPinAnswer(true)), "pinVerified:success"},
      {"false", ScriptedAnswer::json(200, verifyPinAnswer(false)), "pinVerified:incorrectPin"},
      {"null", ScriptedAnswer::json(200, verifyPinAnswer(nullptr)), "pinVerified:unableToVerify"},
      {"no vehicles object", ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"vehicles", nullptr}}}}),
       "pinVerified:unableToVerify"},
      // The errors beside an answer never turn a missing verdict into a failure.
      {"verifyPin null beside errors",
       ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"vehicles", {{"__typename", "VehiclesQ"}, {"verifyPin", nullptr}}}}},
                                  {"errors", errors("No vehicle has this VIN.")}}),
       "pinVerified:unableToVerify"},
      {"vehicles null beside errors",
       ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"vehicles", nullptr}}}, {"errors", errors("No vehicle has this VIN.")}}),
       "pinVerified:unableToVerify"},
      {"errors only", ScriptedAnswer::json(200, {{"data", nullptr}, {"errors", errors("No vehicle has this VIN.")}}),
       "pinVerified:unableToVerify"},
      {"HTTP 401", ScriptedAnswer::json(401, {{"errors", errors("Your session has expired.")}}), "pinVerified:failed"},
      {"HTTP 500 with a verdict", ScriptedAnswer::json(500, verifyPinAnswer(true)), "pinVerified:failed"},
      {"not a GraphQL answer", ScriptedAnswer::malformedJson(), "pinVerified:failed"},
      {"transport failure", ScriptedAnswer::drop(), "pinVerified:failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log makes waitFor(1) wait for this case's report, not an earlier one.
    log().clear();
    // Replaces the scripted answer for the PIN query before each call.
    answerGraphQL({{"verifyPinQuery", c.answer}});
    manager().verifyPinToConnect("VIN-1", "1234");
    EXPECT_TRUE(log().empty());  // the call hands its work to the main queue
    waitFor(1);
    // Exactly one report per call, with nothing else logged.
    EXPECT_EQ(log(), Log{c.report});
  }
}

// Both shapes a backend gives a refused change: errors and no data, or the field null beside the
// errors (every root field is nullable).
TEST_F(GraphQLNetworkTest, SetPinFailuresByTheirExactText) {
  // Matching is exact. Only "400, Bad Request: Wrong PIN" and "Bad input" get their own reports; a
  // case change, a trailing period or a trailing space falls through to failed.
  const struct {
    std::string message;
    std::string report;
  } texts[] = {
      {"400, Bad Request: Wrong PIN", "pinChange:wrongOldPin"},
      {"Bad input", "pinChange:badRequest"},
      {"bad input", "pinChange:failed"},
      {"Bad input.", "pinChange:failed"},
      {"400, Bad Request: Wrong PIN ", "pinChange:failed"},
      {"Internal server error", "pinChange:failed"},
  };
  for (const auto& t : texts) {
    // Each message is tried in both shapes, and the same report is expected for both, so a null
    // setPin beside the errors is treated like no data at all.
    const std::pair<const char*, Json> shapes[] = {
        {"errors only", {{"data", nullptr}, {"errors", errors(t.message)}}},
        {"partial data", {{"data", {{"__typename", "Mutation"}, {"device", {{"__typename", "DeviceM"}, {"setPin", nullptr}}}}},
                          {"errors", errors(t.message)}}},
    };
    for (const auto& [shape, answer] : shapes) {
      SCOPED_TRACE(t.message + " / " + shape);
      log().clear();
      answerGraphQL({{"setPinMutation", ScriptedAnswer::json(200, answer)}});
      // The first argument is nullopt; the next test shows that the same call sends phone as null.
      manager().changeVehiclePin(std::nullopt, "VIN-1", "1111", "2222");
      waitFor(1);
      EXPECT_EQ(log(), Log{t.report});
    }
  }
  // No refused change stored a device.
  EXPECT_FALSE(manager().getDevice().has_value());
}

// Here a 400 status whose error text is "Bad input" still gives badRequest. The success case is
// last, so the stored-device checks after the loop see only its result, since the earlier cases
// store nothing.
TEST_F(GraphQLNetworkTest, SetPinSuccessStoresTheChangedDevice) {
  DeviceFixture changed;
  // The changed device the backend answers with carries the new PIN 2222.
  changed.pin = "2222";
  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string report;
  } cases[] = {
      {"HTTP 400 with the text", ScriptedAnswer::json(400, {{"errors", errors("Bad input")}}), "pinChange:badRequest"},
      {"transport failure", ScriptedAnswer::drop(), "pinChange:failed"},
      {"no changed device", ScriptedAnswer::json(200, setPinAnswer(nullptr)), "pinChange:failed"},
      {"changed device", ScriptedAnswer::json(200, setPinAnswer(deviceSelection(changed))), "pinChange:success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    // Clearing the requests makes the size check count only this case's request.
    backend.clearRequests();
    answerGraphQL({{"setPinMutation", c.answer}});
    manager().changeVehiclePin(std::nullopt, "VIN-1", "1111", "2222");
    waitFor(1);
    EXPECT_EQ(log(), Log{c.report});
    const auto requests = graphQLRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The old PIN goes out as previousPin and the new one as pin, for every case.
    EXPECT_TRUE(sameJson(requests[0].jsonBody()->at("variables"),
                         Json::parse(R"({"inputSetPin":{"phone":null,"vin":"VIN-1","pin":"2222","previousPin":"1111"}})")));
  }
  const auto device = manager().getDevice();
  ASSERT_TRUE(device.has_value());
  EXPECT_TRUE(device->pin == "2222") << "PIN differs (not printed)";
  EXPECT_EQ(manager().getVehicle()->vin, "VIN-1");
  // The set-PIN mapping leaves the invoice date empty, as the mapper test also shows.
  EXPECT_EQ(manager().getVehicle()->invoiceCreationDate, "");
}

// ---- owner's vehicles ----

Json ownersAnswer(const Json& getAll) {
  // Puts the list at data.vehicles.getAll, the path the owner's-vehicles handler reads.
  return {{"data", {{"__typename", "Query"}, {"vehicles", {{"__typename", "VehiclesQ"}, {"getAll", getAll}}}}}};
}

// One listed vehicle; for example, listed("V2", nullptr) gives a vehicle with id "id-V2" and no
// device.
Json listed(const std::string& vin, const Json& device) {
  return {{"__typename", "Vehicle"}, {"id", "id-" + vin}, {"vin", vin}, {"status", "SOLD"}, {"device", device}};
}

// Of three listed vehicles, V2 has no device, so two devices come back in list order. The request
// filters on the stored user's id.
TEST_F(GraphQLNetworkTest, OwnersVehiclesAreTheDevicesOfTheStoredUser) {
  ZentuLoginManager::feedUserData(ZentuUser("user-7", "F", "L", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  DeviceFixture first, third;
  first.deviceId = "d-1";
  first.type = "TELTONIKA";
  third.deviceId = "d-3";
  third.type = "LORA";
  const Json getAll = Json::array(
      {listed("V1", deviceSelection(first)), listed("V2", nullptr), listed("V3", deviceSelection(third))});
  answerGraphQL({{"fetchOwnersVehiclesQuery", ScriptedAnswer::json(200, ownersAnswer(getAll))}});
  manager().getMyVehicles();
  waitFor(1);
  EXPECT_EQ(log(), Log{"devices:2"});
  const auto& devices = delegate->lastDevices;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].deviceId, "d-1");
  EXPECT_EQ(devices[0].deviceType, "TELTONIKA");
  EXPECT_EQ(devices[1].deviceType, "LORA");
  // Every returned device, whatever its type, has these values.
  for (const Device& d : devices) {
    EXPECT_EQ(d.odoResetRequired, false);
    EXPECT_EQ(d.vehicle->invoiceCreationDate, "");
    EXPECT_EQ(d.vehicle->model->modelProtocol, "PNP");
  }
  const auto requests = graphQLRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].jsonBody()->at("variables"), Json::parse(R"({"vehicleWhereInput":{"owner":{"id":"user-7"}}})"));
  // Reading the list does not change the stored device.
  EXPECT_FALSE(manager().getDevice().has_value());  // the list is never stored
}

// With no stored user, the call reports an error and sends no request. With a user, an empty list
// is zero devices rather than an error, and a null list or null vehicles object reports "VEHICLE
// LIST IS NIL" unless an error came with it, whose message is reported instead.
TEST_F(GraphQLNetworkTest, OwnersVehiclesFailures) {
  log().clear();
  manager().getMyVehicles();
  waitFor(1);
  EXPECT_EQ(log(), Log{"onError:No data object found for the given key"});
  EXPECT_TRUE(graphQLRequests().empty());

  // Only the id is set; it is the owner filter the request needs.
  ZentuLoginManager::feedUserData(ZentuUser("user-7", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt));
  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string report;
  } cases[] = {
      {"empty list", ScriptedAnswer::json(200, ownersAnswer(Json::array())), "devices:0"},
      {"no list", ScriptedAnswer::json(200, ownersAnswer(nullptr)), "onError:VEHICLE LIST IS NIL"},
      {"no vehicles object", ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"vehicles", nullptr}}}}),
       "onError:VEHICLE LIST IS NIL"},
      {"no list beside errors",
       ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"vehicles", nullptr}}}, {"errors", errors("Owner unknown")}}),
       "onError:Owner unknown"},
      {"errors only", ScriptedAnswer::json(200, {{"data", nullptr}, {"errors", errors("Owner unknown")}}),
       "onError:Owner unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    answerGraphQL({{"fetchOwnersVehiclesQuery", c.answer}});
    manager().getMyVehicles();
    waitFor(1);
    EXPECT_EQ(log(), Log{c.report});
  }
}

}  // namespace
}  // namespace mobrix::testsupport
