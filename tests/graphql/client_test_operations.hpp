// Tiny hand-written operations for the client's tests only; they satisfy GraphQLOperation the
// way generated operations do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"
#include "mobrix/graphql/operation.hpp"

namespace mobrix::graphql::testops {

// A result type that keeps the "data" object as its map.
struct MapData {
  // The whole "data" object is kept untouched as the result map. Each operation's nested Data type
  // inherits this constructor, so it is built straight from the JSON with no parsing step.
  nlohmann::json resultMap;
  explicit MapData(nlohmann::json map) : resultMap(std::move(map)) {}
};

// vehicles (nullable) { get (nullable) { id: ID!, vin: String!, model { name } } }
struct VehicleQuery {
  static constexpr OperationType operationType = OperationType::query;
  static constexpr std::string_view operationName = "testVehicleQuery";
  // Every object level selects __typename next to its fields. The $vin variable is filled from the
  // vin member through variablesJSON.
  static constexpr std::string_view operationDocument =
      "query testVehicleQuery($vin: String!) {\n  vehicles {\n    __typename\n    get(where: {vin: $vin}) {\n"
      "      __typename\n      id\n      vin\n      model {\n        __typename\n        name\n      }\n    }\n  }\n}";

  // This is the only input of the query. variablesJSON sends it under the key "vin", and an empty
  // string is sent as it is.
  std::string vin;

  // The variables are wrapped as an object value holding {"vin": vin}, so this operation never
  // yields an error here.
  Response<std::optional<nlohmann::json>> variablesJSON() const {
    return Response<std::optional<nlohmann::json>>::object(nlohmann::json{{"vin", vin}});
  }

  struct Data : MapData {
    using MapData::MapData;
    // Walks data.vehicles.get. When either level is absent or is not an object, the nullable path
    // is simply empty and nothing is reported. Otherwise it returns the dotted path of the first
    // of "id" then "vin" that is absent or null. For example,
    // {"vehicles":{"get":{"id":"1","vin":null}}} gives "vehicles.get.vin". When both are missing,
    // only "vehicles.get.id" is reported.
    static std::optional<std::string> missingNonNullField(const nlohmann::json& data) {
      auto vehicles = data.find("vehicles");
      if (vehicles == data.end() || !vehicles->is_object()) return std::nullopt;
      auto get = vehicles->find("get");
      if (get == vehicles->end() || !get->is_object()) return std::nullopt;
      for (const char* field : {"id", "vin"}) {
        auto value = get->find(field);
        if (value == get->end() || value->is_null()) return std::string("vehicles.get.") + field;
      }
      return std::nullopt;
    }
  };
};

// ping: Boolean, no variables.
template <OperationType Type>
struct PingOperation {
  static constexpr OperationType operationType = Type;
  // The ternary is settled at compile time, so PingQuery and PingMutation differ only in
  // operationType, name and document.
  static constexpr std::string_view operationName = Type == OperationType::query ? "pingQuery" : "pingMutation";
  static constexpr std::string_view operationDocument =
      Type == OperationType::query ? "query pingQuery {\n  ping\n}" : "mutation pingMutation {\n  ping\n}";

  Response<std::optional<nlohmann::json>> variablesJSON() const {
    // A nullopt payload means the operation has no variables, as opposed to an empty object.
    return Response<std::optional<nlohmann::json>>::object(std::nullopt);
  }

  struct Data : MapData {
    using MapData::MapData;
    // ping is nullable and there are no other fields, so no shape of data is ever reported as
    // missing.
    static std::optional<std::string> missingNonNullField(const nlohmann::json&) { return std::nullopt; }
  };
};
using PingQuery = PingOperation<OperationType::query>;
using PingMutation = PingOperation<OperationType::mutation>;

// node { __typename id a { __typename id } b { <the same, kDepth levels deep> } }: every object
// points twice at the next one, once with two fields and once with all of them.
struct ChainQuery {
  // This sets how many wrapping levels the document and answer() get. With 20 levels plus the
  // innermost one, there are 21 objects along the "b" chain.
  static constexpr int kDepth = 20;
  static constexpr OperationType operationType = OperationType::query;
  static constexpr std::string_view operationName = "chainQuery";
  // The lambda runs once, when the static is initialized. Each pass wraps the previous level as
  // the "b" selection of a new level. After one pass, the level is "{ __typename id a { __typename
  // id } b { __typename id } }".
  static inline const std::string operationDocument = [] {
    std::string level = "{ __typename id }";
    for (int i = 0; i < kDepth; ++i) level = "{ __typename id a { __typename id } b " + level + " }";
    return "query chainQuery {\n  node " + level + "\n}";
  }();

  Response<std::optional<nlohmann::json>> variablesJSON() const {
    return Response<std::optional<nlohmann::json>>::object(std::nullopt);
  }

  // The answer the document asks for.
  static nlohmann::json answer() {
    // answer() builds the JSON from the inside out. The innermost node gets id kDepth (20). Each
    // loop step wraps the current node as "b" and gives the new "a" the id i+1, so the node with
    // id i has a.id == b.id == i+1. The outermost node ends with id 0.
    nlohmann::json node = {{"__typename", "Node"}, {"id", kDepth}};
    for (int i = kDepth - 1; i >= 0; --i)
      node = {{"__typename", "Node"}, {"id", i}, {"a", {{"__typename", "Node"}, {"id", i + 1}}}, {"b", node}};
    return {{"node", node}};
  }

  struct Data : MapData {
    using MapData::MapData;
    static std::optional<std::string> missingNonNullField(const nlohmann::json&) { return std::nullopt; }
  };
};

// Its variables can never be encoded.
struct BrokenVariablesMutation {
  static constexpr OperationType operationType = OperationType::mutation;
  static constexpr std::string_view operationName = "brokenMutation";
  static constexpr std::string_view operationDocument = "mutation brokenMutation($x: Float) {\n  ping\n}";
  // This is the text carried by the error that variablesJSON returns.
  static constexpr const char* kErrorText = "The variable x holds a value JSON cannot carry.";

  Response<std::optional<nlohmann::json>> variablesJSON() const {
    // variablesJSON returns an error response on every call, carrying kErrorText, and never
    // returns variables.
    return Response<std::optional<nlohmann::json>>::error(Error("test.variables", 1, kErrorText));
  }

  struct Data : MapData {
    using MapData::MapData;
    static std::optional<std::string> missingNonNullField(const nlohmann::json&) { return std::nullopt; }
  };
};

// Compilation fails if any of these test operations stops meeting the GraphQLOperation concept.
static_assert(GraphQLOperation<VehicleQuery>);
static_assert(GraphQLOperation<PingQuery>);
static_assert(GraphQLOperation<PingMutation>);
static_assert(GraphQLOperation<BrokenVariablesMutation>);

}  // namespace mobrix::graphql::testops
