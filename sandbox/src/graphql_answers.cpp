// The sandbox's GraphQL backend: the namespaces and fields the SDK's operations select from,
// resolved from the fixture, and each answer projected onto the document's own selection.
#include <functional>

#include "graphql_document.hpp"
#include "mobrix/config.hpp"
#include "sandbox_state.hpp"

namespace mobrix::sandbox {

using nlohmann::json;

namespace {

// An absent optional answers as JSON null rather than as an empty string.
json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// An answer holding only an errors list and no data key, used when the request is refused before
// any field is resolved.
ScriptedAnswer graphqlErrors(int httpStatus, const std::string& message, const char* code) {
  return ScriptedAnswer::json(httpStatus,
                              {{"errors", json::array({{{"message", message}, {"extensions", {{"code", code}}}}})}});
}

// Resolves one field of a namespace object from its arguments.
using FieldResolver = std::function<json(const json& arguments)>;

// A refusal of the whole request: the answer is this HTTP status with one GraphQL error and no
// data, which the SDK's client reports as a failure carrying `message` as its text (the set-PIN
// handler matches those texts exactly).
struct RequestRefusal {
  int httpStatus;
  std::string message;
  // Set from string literals, so the pointer stays valid after the refusal is thrown and caught.
  const char* code;
};

// One root field such as vehicles: typeName is what its __typename answers, and fields maps each
// served field name to its resolver.
struct Namespace {
  std::string typeName;
  std::map<std::string, FieldResolver> fields;
};

// Builds full JSON objects from the sandbox state with every field the SDK may select; the caller
// trims each one to the request's selection. It holds the state by reference and is used only
// while graphql holds the state's mutex.
class World {
 public:
  explicit World(detail::SandboxState& state) : state_(state) {}

  // Every company answers with the same phone and address; only id and name differ.
  json company(const std::string& id, const std::string& name) const {
    return {{"__typename", "Company"},
            {"id", id},
            {"name", name},
            {"phone", "+918040000000"},
            {"phone1", nullptr},
            {"address", "Electronic City, Bengaluru"}};
  }

  // A linear search of the state's users; no id, or an id that matches none, gives null.
  const FixtureUser* user(const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    for (const FixtureUser& u : state_.users)
      if (u.id == *id) return &u;
    return nullptr;
  }

  // The config values are fixed constants, identical for every model.
  json model(const FixtureModel& m) const {
    return {{"__typename", "Model"},
            {"id", m.id},
            {"name", m.name},
            {"protocol", orNull(m.protocol)},
            {"image", nullptr},
            {"config",
             {{"__typename", "ModelConfig"},
              {"accessType", orNull(m.accessType)},
              {"speedDivisor", 1.0},
              {"odoDivisor", 1.0},
              {"maxSpeed", 45.0},
              {"speedLimit", 25.0},
              {"pickupControlLimit", 3.0},
              {"brakeRegenLimit", 2.0},
              {"zeroThrottleRegenLimit", 1.0},
              {"currentLimit", 30.0},
              {"overVoltageLimit", 58.0},
              {"underVoltageLimit", 42.0},
              {"wheelDiameter", 12.0},
              {"batteryMinVoltage", 42.0},
              {"batteryMaxVoltage", 54.6},
              {"hillAssistStatus", true},
              {"parkingStatus", true},
              {"regenBrakingStatus", true},
              {"eabsStatus", false}}}};
  }

  // Requires v.device to be set, which callers check first. expectedFirmware repeats firmware, so
  // no update ever shows as pending. The nested vehicle is built without its device, so device and
  // vehicle embed each other only one level deep.
  json device(const FixtureVehicle& v, bool withVehicle) const {
    const FixtureDevice& d = *v.device;
    json out = {{"__typename", "Device"},
                {"id", d.id},
                {"deviceId", d.deviceId},
                {"type", orNull(d.type)},
                {"macId", d.macId},
                {"status", d.status},
                {"key", orNull(d.key)},
                {"pin", orNull(d.pin)},
                {"firmware", orNull(d.firmware)},
                {"expectedFirmware", orNull(d.firmware)},
                {"updateStatus", "UPDATED"},
                {"pinResetRequired", false},
                {"odoResetRequired", false}};
    if (withVehicle) out["vehicle"] = vehicle(v, false);
    return out;
  }

  json vehicle(const FixtureVehicle& v, bool withDevice) const {
    // Buyer, owner and invoice stay null unless the owner id names a known user.
    const FixtureUser* owner = user(v.ownerId);
    json out = {{"__typename", "Vehicle"},
                {"id", v.id},
                {"vin", v.vin},
                {"status", v.status},
                {"rentalStatus", orNull(v.rentalStatus)},
                {"metrics", {{"__typename", "VehicleMetrics"}, {"odometer", static_cast<double>(state_.fixture.snapshot.odometer)}}},
                {"company", company("64f1c2a7e3b14d9c0e5a5002", "Mobrix Motors")},
                {"oem", company("64f1c2a7e3b14d9c0e5a5003", "Mobrix Motors OEM")},
                {"config", {{"__typename", "VehicleConfig"}, {"childSpeedLock", 0}, {"followMeHomeHeadLamp", 1}}},
                {"warranty", {{"__typename", "Warranty"}, {"status", "ACTIVATED"}, {"expiry", "2028-03-01T00:00:00.000Z"}}},
                {"fence", nullptr},
                {"model", model(v.model)},
                {"distributor", company("64f1c2a7e3b14d9c0e5a5004", "Mobrix Distribution South")},
                {"buyer", nullptr},
                {"owner", nullptr},
                {"invoice", nullptr}};
    if (owner) {
      out["buyer"] = {{"__typename", "Buyer"},
                      {"firstName", owner->firstName},
                      {"lastName", owner->lastName},
                      {"phone", owner->phone}};
      out["owner"] = {{"__typename", "User"},
                      {"id", owner->id},
                      {"firstName", owner->firstName},
                      {"lastName", owner->lastName},
                      {"email", owner->email},
                      {"phone", owner->phone}};
      // The invoice number ends in the VIN's last four characters, or the whole VIN when it has
      // four or fewer; for the 17-character VIN MD9MBXTB0N0000001, substr(13) gives 0001.
      out["invoice"] = {{"__typename", "Invoice"},
                        {"id", "inv-" + v.id},
                        {"number", "MBX/2026/" + v.vin.substr(v.vin.size() > 4 ? v.vin.size() - 4 : 0)},
                        {"createdAt", "2026-03-01T10:30:00.000Z"},
                        {"payee", {{"__typename", "TxNode"}, {"company", company("64f1c2a7e3b14d9c0e5a5004", "Mobrix Distribution South")}}},
                        {"passbook", json::array({{{"__typename", "PassbookTx"},
                                                   {"amount", 89999.0},
                                                   {"status", "PAID"},
                                                   {"type", "ONETIME"},
                                                   {"createdAt", "2026-03-01T10:31:00.000Z"}}})}};
    }
    // The device is included only when asked for and present; through device(v, true) it carries
    // this vehicle again, this time without a device.
    out["device"] = withDevice && v.device ? device(v, true) : json(nullptr);
    return out;
  }

  // Each vehicle is tested on vin and then on id, and the first vehicle matching either is
  // returned, so a where holding both can match on one of them alone.
  const FixtureVehicle* vehicleWhere(const json& where) const {
    if (!where.is_object()) return nullptr;
    for (const FixtureVehicle* v : state_.fixture.vehicles()) {
      if (where.contains("vin") && where["vin"].is_string() && where["vin"] == v->vin) return v;
      if (where.contains("id") && where["id"].is_string() && where["id"] == v->id) return v;
    }
    return nullptr;
  }

  // Returns the vehicle carrying the matched device, so the caller can build the device together
  // with its vehicle; vehicles without a device are skipped.
  const FixtureVehicle* deviceWhere(const json& where) const {
    if (!where.is_object()) return nullptr;
    for (const FixtureVehicle* v : state_.fixture.vehicles()) {
      if (!v->device) continue;
      if (where.contains("deviceId") && where["deviceId"].is_string() && where["deviceId"] == v->device->deviceId)
        return v;
      if (where.contains("id") && where["id"].is_string() && where["id"] == v->device->id) return v;
    }
    return nullptr;
  }

  // The vehicles a VehicleWhereInput selects; only the owner filter is understood ({"owner":
  // {"id": ...}}), anything else selects nothing.
  json vehiclesWhere(const json& where) const {
    json out = json::array();
    if (!where.is_object() || !where.contains("owner") || !where["owner"].is_object()) return out;
    const json& owner = where["owner"];
    if (!owner.contains("id") || !owner["id"].is_string()) return out;
    // Only vehicles whose owner id equals the given id, each with its device, in the fixture's
    // order.
    for (const FixtureVehicle* v : state_.fixture.vehicles())
      if (v->ownerId && *v->ownerId == owner["id"]) out.push_back(vehicle(*v, true));
    return out;
  }

  // The maps are rebuilt on each call and their resolvers capture this, so they may only be called
  // while this World exists.
  std::map<std::string, Namespace> queryRoot() {
    return {{"vehicles",
             {"VehiclesQ",
              {{"get", [this](const json& a) {
                  // A missing where argument becomes JSON null, which matches no vehicle.
                  const FixtureVehicle* v = vehicleWhere(a.value("where", json()));
                  return v ? vehicle(*v, true) : json(nullptr);
                }},
               {"getAll", [this](const json& a) { return vehiclesWhere(a.value("where", json())); }},
               {"verifyPin", [this](const json& a) {
                  const json data = a.value("data", json());
                  const FixtureVehicle* v = vehicleWhere(data);
                  // Null when the vehicle, its device or a string pin is missing; false when the
                  // device has no PIN; otherwise whether the two pins are equal.
                  if (!v || !v->device || !data.contains("pin") || !data["pin"].is_string()) return json(nullptr);
                  return json(v->device->pin && data["pin"] == *v->device->pin);
                }}}}},
            {"device",
             {"DeviceQ",
              {{"get", [this](const json& a) {
                  const FixtureVehicle* v = deviceWhere(a.value("where", json()));
                  return v ? device(*v, true) : json(nullptr);
                }}}}}};
  }

  std::map<std::string, Namespace> mutationRoot() {
    return {{"device",
             {"DeviceM",
              {{"setPin", [this](const json& a) {
                  const json data = a.value("data", json());
                  // Gives one string member of data, or nothing when data is not an object or the
                  // member is absent or not a string.
                  auto text = [&](const char* key) -> std::optional<std::string> {
                    if (!data.is_object() || !data.contains(key) || !data[key].is_string()) return std::nullopt;
                    return data[key].get<std::string>();
                  };
                  const auto vin = text("vin");
                  const auto pin = text("pin");
                  const auto previous = text("previousPin");
                  // The state hands back a writable vehicle, so the new PIN stays in the state and
                  // later requests see it.
                  FixtureVehicle* v = vin ? state_.vehicleByVin(*vin) : nullptr;
                  // A missing or unknown VIN, a vehicle without a device, or a missing or empty
                  // new PIN refuses the whole request.
                  if (!v || !v->device || !pin || pin->empty())
                    throw RequestRefusal{400, "Bad input", "BAD_USER_INPUT"};
                  // When a PIN is set, previousPin must equal it and a missing previousPin never
                  // does; a device without a PIN takes any previousPin. Example: stored 2468 with
                  // previousPin 1111 is refused, while previousPin 2468 with pin 9999 stores 9999.
                  if (v->device->pin && previous != v->device->pin)
                    throw RequestRefusal{400, "400, Bad Request: Wrong PIN", "BAD_USER_INPUT"};
                  v->device->pin = *pin;
                  return vehicle(*v, true);
                }}}}}};
  }

 private:
  // Not owned; the state outlives every World built in graphql.
  detail::SandboxState& state_;
};

}  // namespace

// Answers one HTTP request in order: shape checks, then authentication under the state's mutex,
// then parsing, then resolution of each selected field.
ScriptedAnswer detail::SandboxState::graphql(const RecordedRequest& request) {
  // These checks need no state, so they run before the lock is taken.
  if (request.method != "POST" || request.path != "/")
    return graphqlErrors(404, "The GraphQL endpoint is POST /.", "NOT_FOUND");
  const auto body = request.jsonBody();
  if (!body || !body->is_object() || !body->contains("query") || !(*body)["query"].is_string())
    return graphqlErrors(400, "The request body holds no GraphQL query.", "BAD_REQUEST");

  std::lock_guard lock(mutex);
  // Both the request token header and a caller accepted by caller are required; a missing token
  // header compares as an empty string.
  if (request.header("token").value_or("") != detail::kRequestToken || !caller(request))
    return graphqlErrors(401, "Unauthorized", "UNAUTHENTICATED");

  detail::Operation operation;
  try {
    // A missing or non-string operationName becomes empty, which parseOperation reads as: the
    // document must hold exactly one operation.
    const std::string name = body->contains("operationName") && (*body)["operationName"].is_string()
                                 ? (*body)["operationName"].get<std::string>()
                                 : std::string();
    // Variables are substituted during parsing, so resolvers see literal argument values; a
    // missing variables member becomes an empty object.
    operation = detail::parseOperation((*body)["query"].get<std::string>(), name, body->value("variables", json::object()));
  } catch (const detail::DocumentError& e) {
    return graphqlErrors(400, e.what(), "GRAPHQL_PARSE_FAILED");
  }

  World world(*this);
  // Any kind other than mutation is answered as a query; the parser admits only those two kinds.
  std::map<std::string, Namespace> roots = operation.kind == "mutation" ? world.mutationRoot() : world.queryRoot();
  const std::string rootType = operation.kind == "mutation" ? "Mutation" : "Query";
  json data = json::object();
  json errors = json::array();
  for (const detail::Selection& top : operation.selections) {
    // Answered directly with the root type name, e.g. Query for a query.
    if (top.name == "__typename") {
      data[top.responseKey] = rootType;
      continue;
    }
    auto space = roots.find(top.name);
    if (space == roots.end()) {
      // Part of the schema, but not of what the SDK's own calls need.
      errors.push_back({{"message", "The sandbox does not serve " + rootType + "." + top.name + "."},
                        {"path", json::array({top.responseKey})},
                        {"extensions", {{"code", "NOT_SERVED"}}}});
      // An unserved root field gives null data plus an error, but the answer stays 200 so the
      // other fields still come back.
      data[top.responseKey] = nullptr;
      continue;
    }
    json object = json::object();
    for (const detail::Selection& field : top.selections) {
      if (field.name == "__typename") {
        object[field.responseKey] = space->second.typeName;
        continue;
      }
      auto resolver = space->second.fields.find(field.name);
      if (resolver == space->second.fields.end()) {
        errors.push_back({{"message", "The sandbox does not serve " + space->second.typeName + "." + field.name + "."},
                          {"path", json::array({top.responseKey, field.responseKey})},
                          {"extensions", {{"code", "NOT_SERVED"}}}});
        object[field.responseKey] = nullptr;
        continue;
      }
      json value;
      try {
        // field.arguments already holds the variable values the parser substituted.
        value = resolver->second(field.arguments);
      } catch (const RequestRefusal& refusal) {
        // A refusal drops everything built so far, including earlier fields, and answers only its
        // own error with data set to null.
        return ScriptedAnswer::json(
            refusal.httpStatus,
            {{"errors", json::array({{{"message", refusal.message},
                                      {"path", json::array({top.responseKey, field.responseKey})},
                                      {"extensions", {{"code", refusal.code}}}}})},
             {"data", nullptr}});
      }
      // Trims the full resolved object to the fields the document selected, placed under their
      // aliases.
      object[field.responseKey] = detail::project(value, field.selections);
    }
    data[top.responseKey] = std::move(object);
  }
  json answer = {{"data", data}};
  // The errors key appears only when some field was not served.
  if (!errors.empty()) answer["errors"] = errors;
  return ScriptedAnswer::json(200, answer);
}

}  // namespace mobrix::sandbox
