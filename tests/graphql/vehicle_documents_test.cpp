// The documents of the vehicle-side operations in detail: the smallest ones in full, and the two
// selection orders of the vehicle fetch. operation_documents_test.cpp checks every document's head
// line, length and printing.
#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

#include "mobrix/graphql/operations/DownloadOtaQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/SendEmergencySmsMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"

namespace mobrix::graphql {
namespace {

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
