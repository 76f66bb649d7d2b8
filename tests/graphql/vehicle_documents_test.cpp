// The documents of the vehicle-side operations: the text sent is fixed byte for byte, so the head
// line, the length and the printing rule (two-blank indentation, "__typename" first in every
// sub-selection, no trailing line feed) are checked against the backend's own documents.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>  // the operation concept speaks of JSON values

#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/DownloadControllerMetadataQueryQuery.hpp"
#include "mobrix/graphql/operations/DownloadOtaQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchBatteryRegressionDataByVinQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchDeviceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchGeoFenceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchModelImageQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/MarkOtaStatusMutationMutation.hpp"
#include "mobrix/graphql/operations/RemoveGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SendEmergencySmsMutationMutation.hpp"
#include "mobrix/graphql/operations/SetGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadVehicleLogMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"

namespace mobrix::graphql {
namespace {

static_assert(GraphQLOperation<VerifyPinQueryQuery>);
static_assert(GraphQLOperation<SetPinMutationMutation>);
static_assert(GraphQLOperation<FetchDeviceQueryQuery>);
static_assert(GraphQLOperation<FetchBatteryRegressionDataByVinQueryQuery>);
static_assert(GraphQLOperation<FetchModelImageQueryQuery>);
static_assert(GraphQLOperation<UploadVehicleLogMutationMutation>);
static_assert(GraphQLOperation<SendEmergencySmsMutationMutation>);
static_assert(GraphQLOperation<FetchVehicleQueryQuery>);
static_assert(GraphQLOperation<DownloadControllerMetadataQueryQuery>);
static_assert(GraphQLOperation<DownloadOtaQueryQuery>);
static_assert(GraphQLOperation<MarkOtaStatusMutationMutation>);
static_assert(GraphQLOperation<FetchGeoFenceQueryQuery>);
static_assert(GraphQLOperation<SetGeoFenceMutationMutation>);
static_assert(GraphQLOperation<RemoveGeoFenceMutationMutation>);

struct DocumentRow {
  std::string_view className;
  std::string_view operationName;
  OperationType type;
  std::string_view document;
  std::string_view goldenName;
  OperationType goldenType;
  std::string_view goldenHead;
  std::size_t goldenBytes;
  // Lines that must appear as they stand (arguments in document order, at their indentation).
  std::vector<std::string_view> goldenLines;
};

template <class Op>
DocumentRow row(std::string_view className, std::string_view name, OperationType type, std::string_view head,
                std::size_t bytes, std::vector<std::string_view> lines) {
  return {className, Op::operationName, Op::operationType, Op::operationDocument, name, type, head, bytes,
          std::move(lines)};
}

std::vector<DocumentRow> documents() {
  const auto q = OperationType::query;
  const auto m = OperationType::mutation;
  return {
      row<SetPinMutationMutation>("SetPinMutationMutation", "setPinMutation", m,
                                  "mutation setPinMutation($inputSetPin: InputSetPin!) {", 2266,
                                  {"  device {", "    setPin(data: $inputSetPin) {"}),
      row<VerifyPinQueryQuery>("VerifyPinQueryQuery", "verifyPinQuery", q,
                               "query verifyPinQuery($inputVerifyPinVar: InputVerifyPin) {", 132,
                               {"    verifyPin(data: $inputVerifyPinVar)"}),
      row<FetchDeviceQueryQuery>("FetchDeviceQueryQuery", "fetchDeviceQuery", q,
                                 "query fetchDeviceQuery($deviceWhereUniqueInputVar: DeviceWhereUniqueInput!) {", 2221,
                                 {"    get(where: $deviceWhereUniqueInputVar) {"}),
      row<FetchBatteryRegressionDataByVinQueryQuery>(
          "FetchBatteryRegressionDataByVinQueryQuery", "fetchBatteryRegressionDataByVinQuery", q,
          "query fetchBatteryRegressionDataByVinQuery($vehicleWhereUniqueInput: VehicleWhereUniqueInput) {", 188,
          {"    batteryRegressionData(where: $vehicleWhereUniqueInput)"}),
      row<FetchModelImageQueryQuery>("FetchModelImageQueryQuery", "fetchModelImageQuery", q,
                                     "query fetchModelImageQuery($modelWhereUniqueInput: ModelWhereUniqueInput!) {",
                                     184, {"  models {", "    get(where: $modelWhereUniqueInput) {", "      image"}),
      row<SendEmergencySmsMutationMutation>("SendEmergencySmsMutationMutation", "sendEmergencySMSMutation", m,
                                            "mutation sendEmergencySMSMutation($inputSMSVar: InputSMS) {", 125,
                                            {"    sendSMS(data: $inputSMSVar)"}),
      row<UploadVehicleLogMutationMutation>(
          "UploadVehicleLogMutationMutation", "uploadVehicleLogMutation", m,
          "mutation uploadVehicleLogMutation($data: [VehicleLiveLogInput]!, $tag: String) {", 194,
          {"  track {", "    vehicle(data: $data, tag: $tag) {", "      tag", "      error"}),
      row<FetchVehicleQueryQuery>("FetchVehicleQueryQuery", "fetchVehicleQuery", q,
                                  "query fetchVehicleQuery($vehicleWhereInputVar: VehicleWhereUniqueInput!) {", 3560,
                                  {"    get(where: $vehicleWhereInputVar) {"}),
      row<DownloadControllerMetadataQueryQuery>(
          "DownloadControllerMetadataQueryQuery", "downloadControllerMetadataQuery", q,
          "query downloadControllerMetadataQuery($controllerInputVar: ControllerInput) {", 154,
          {"  metadata {", "    controller(where: $controllerInputVar)"}),
      row<DownloadOtaQueryQuery>("DownloadOtaQueryQuery", "downloadOTAQuery", q,
                                 "query downloadOTAQuery($otaInputVar: OtaInput) {", 111,
                                 {"    ota(where: $otaInputVar)"}),
      row<MarkOtaStatusMutationMutation>(
          "MarkOtaStatusMutationMutation", "markOTAStatusMutation", m,
          "mutation markOTAStatusMutation($inputOtaStatusVar: InputOtaStatus!, $deviceWhereUniqueInputVar: "
          "DeviceWhereUniqueInput!) {",
          324, {"    markOtaStatus(where: $deviceWhereUniqueInputVar, data: $inputOtaStatusVar) {"}),
      row<FetchGeoFenceQueryQuery>("FetchGeoFenceQueryQuery", "fetchGeoFenceQuery", q,
                                   "query fetchGeoFenceQuery($where: VehicleWhereUniqueInput!) {", 336,
                                   {"    getFence(where: $where) {"}),
      row<SetGeoFenceMutationMutation>(
          "SetGeoFenceMutationMutation", "setGeoFenceMutation", m,
          "mutation setGeoFenceMutation($where: VehicleWhereUniqueInput!, $data: InputFenceData!) {", 433,
          {"    setFence(data: $data, where: $where) {"}),
      row<RemoveGeoFenceMutationMutation>(
          "RemoveGeoFenceMutationMutation", "removeGeoFenceMutation", m,
          "mutation removeGeoFenceMutation($vehicleWhereUniqueInput: VehicleWhereUniqueInput!) {", 373,
          {"    deleteFence(where: $vehicleWhereUniqueInput) {"}),
  };
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

TEST(VehicleDocuments, NameTypeHeadLineAndLength) {
  for (const DocumentRow& d : documents()) {
    SCOPED_TRACE(d.className);
    EXPECT_EQ(d.operationName, d.goldenName);
    EXPECT_EQ(d.type, d.goldenType);
    EXPECT_EQ(d.document.substr(0, d.document.find('\n')), d.goldenHead);
    EXPECT_EQ(d.document.size(), d.goldenBytes);
    for (std::string_view line : d.goldenLines) {
      const std::vector<std::string_view> lines = linesOf(d.document);
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing line: " << line;
    }
  }
}

// The fixed printing rule, checked line by line on every document.
TEST(VehicleDocuments, FollowThePrintingRule) {
  for (const DocumentRow& d : documents()) {
    SCOPED_TRACE(d.className);
    const std::vector<std::string_view> lines = linesOf(d.document);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "}");  // the closing brace at level 0, no line feed after it
    EXPECT_NE(d.document.back(), '\n');
    EXPECT_EQ(d.document.find('\t'), std::string_view::npos);
    EXPECT_EQ(d.document.find("\n\n"), std::string_view::npos);
    EXPECT_EQ(d.document.find("..."), std::string_view::npos);  // no fragments
    // The operation's own selection has only its root field, which opens a sub-selection.
    EXPECT_EQ(indentOf(lines[1]), 2u);
    EXPECT_EQ(lines[1].back(), '{');
    EXPECT_EQ(lines[lines.size() - 2], "  }");
    std::size_t depth = 1;  // the head line opened level 0's braces
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      SCOPED_TRACE(line);
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line.back(), ' ');
      if (line.back() == '}' && line.find_first_not_of(' ') == line.size() - 1) {
        ASSERT_GE(depth, 1u);
        --depth;
        EXPECT_EQ(indentOf(line), 2 * depth);
        continue;
      }
      EXPECT_EQ(indentOf(line), 2 * depth);
      if (line.back() == '{') {
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1], std::string(2 * (depth + 1), ' ') + "__typename");
        ++depth;
      }
    }
    EXPECT_EQ(depth, 0u);
    // "__typename" is asked once per selection: one per opening brace after the head line.
    std::size_t typenames = 0, opens = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].ends_with("__typename")) ++typenames;
      if (lines[i].back() == '{') ++opens;
    }
    EXPECT_EQ(typenames, opens);
  }
}

// The two smallest documents in full.
TEST(VehicleDocuments, SmallestDocumentsInFull) {
  EXPECT_EQ(VerifyPinQueryQuery::operationDocument,
            "query verifyPinQuery($inputVerifyPinVar: InputVerifyPin) {\n"
            "  vehicles {\n"
            "    __typename\n"
            "    verifyPin(data: $inputVerifyPinVar)\n"
            "  }\n"
            "}");
  EXPECT_EQ(DownloadOtaQueryQuery::operationDocument,
            "query downloadOTAQuery($otaInputVar: OtaInput) {\n"
            "  metadata {\n"
            "    __typename\n"
            "    ota(where: $otaInputVar)\n"
            "  }\n"
            "}");
  EXPECT_EQ(SendEmergencySmsMutationMutation::operationDocument,
            "mutation sendEmergencySMSMutation($inputSMSVar: InputSMS) {\n"
            "  vehicles {\n"
            "    __typename\n"
            "    sendSMS(data: $inputSMSVar)\n"
            "  }\n"
            "}");
}

// The vehicle fetch prints its two vehicle selections each in its own order.
TEST(VehicleDocuments, VehicleFetchKeepsBothSelectionOrders) {
  const std::string_view doc = FetchVehicleQueryQuery::operationDocument;
  const std::size_t device = doc.find("\n      device {\n");
  ASSERT_NE(device, std::string_view::npos);
  const std::string_view top = doc.substr(0, device);
  const std::string_view inner = doc.substr(device);
  // Top-level buyer: phone, firstName, lastName; the device's vehicle: firstName, lastName, phone.
  EXPECT_NE(top.find("buyer {\n        __typename\n        phone\n        firstName\n        lastName\n"),
            std::string_view::npos);
  EXPECT_NE(inner.find("buyer {\n            __typename\n            firstName\n            lastName\n            phone\n"),
            std::string_view::npos);
  // Settings: followMeHomeHeadLamp first on top, childSpeedLock first below.
  EXPECT_NE(top.find("config {\n        __typename\n        followMeHomeHeadLamp\n        childSpeedLock\n"),
            std::string_view::npos);
  EXPECT_NE(inner.find("config {\n            __typename\n            childSpeedLock\n            followMeHomeHeadLamp\n"),
            std::string_view::npos);
  EXPECT_NE(top.find("      rentalStatus\n"), std::string_view::npos);
  EXPECT_EQ(inner.find("rentalStatus"), std::string_view::npos);
}

}  // namespace
}  // namespace mobrix::graphql
