// The answer handlers of the lease, payment and authentication services: which error value (domain,
// code, description) each outcome becomes.
#include <gtest/gtest.h>

#include <string>

#include "mobrix/backend/internal/auth_service.hpp"
#include "mobrix/backend/internal/lease_service.hpp"
#include "mobrix/backend/internal/payment_service.hpp"

namespace mobrix {
namespace {

// Wraps a body text as a successful transport response, the input each handler receives.
Response<ResponseBytes> body(const std::string& text) { return Response<ResponseBytes>::object(text); }

// ASSERT_NE in a void helper returns only from the helper, so a null error skips the remaining
// checks for that call alone.
void expectError(const Error* e, const char* domain, long long code, const std::string& text) {
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->domain, domain);
  EXPECT_EQ(e->code, code);
  EXPECT_EQ(e->localizedDescription(), text);
}

TEST(ServiceHandlersTest, StatusErrorsCarryTheStatusAndMessage) {
  // A status other than 200 becomes an Error with the service domain, the status as code and the
  // message as text; 201 counts as a failure too.
  expectError(ZentuLeaseService::handleBookingDetailsResponse(body(R"({"status":201,"message":"created?","data":{}})")).error(),
              "ZENTU", 201, "created?");
  expectError(ZentuLeaseService::handleLockUnlockResponse(body(R"({"status":409,"message":"busy","data":{}})")).error(),
              "ZENTU", 409, "busy");
  EXPECT_TRUE(ZentuLeaseService::handleLockUnlockResponse(body(R"({"status":200,"message":"ok","data":{}})")).isSuccess());
  // The payment handler's status errors use a differently cased domain, and a 200 answer with
  // empty details still fails with ORDER DETAILS IS NIL.
  expectError(ZentuPaymentService::handleOrderStatusResponse(
                  body(R"({"status":500,"message":"psp down","traceId":"t","details":{}})")).error(),
              "Zentu", 500, "psp down");
  expectError(ZentuPaymentService::handleOrderStatusResponse(
                  body(R"({"status":200,"message":"ok","traceId":"t","details":{}})")).error(),
              "ZENTU", 200, "ORDER DETAILS IS NIL");
  // A 200 answer whose list is null or absent is an error, not an empty success.
  expectError(ZentuLeaseService::handleVehicleListResponse(body(R"({"status":200,"message":"ok","data":{"vehicles":null}})")).error(),
              "ZENTU", 200, "VEHICLE LIST IS NIL");
  expectError(ZentuLeaseService::handleBookingListResponse(body(R"({"status":200,"message":"ok","data":{}})")).error(),
              "ZENTU", 200, "BOOKING LIST IS NIL");
  expectError(ZentuLeaseService::handleBookingModelResponse(body(R"({"status":404,"message":"nope","data":{}})")).error(),
              "ZENTU", 404, "nope");
  expectError(ZentuLeaseService::handleRentalVehicleResponse(body(R"({"status":404,"message":"nope","data":{}})")).error(),
              "ZENTU", 404, "nope");
}

TEST(ServiceHandlersTest, DecodingAndTransportErrorsPassThrough) {
  // Lacking "message" fails decoding even with status 200.
  const auto noMessage = ZentuLeaseService::handleBookingDetailsResponse(body(R"({"status":200,"data":{}})"));
  expectError(noMessage.error(), "NSCocoaErrorDomain", 4865, "The data couldn\xE2\x80\x99t be read because it is missing.");
  // An empty body (204) does not decode.
  EXPECT_TRUE(ZentuLeaseService::handleLockUnlockResponse(body("")).isError());
  const Error transport("NSURLErrorDomain", 7, std::string("Could not connect"));
  // A transport error passes through the handler as an Error equal to the original.
  const auto passed = ZentuLeaseService::handleBookingDetailsResponse(Response<ResponseBytes>::error(transport));
  ASSERT_TRUE(passed.isError());
  EXPECT_EQ(*passed.error(), transport);
}

TEST(ServiceHandlersTest, LoginAcceptsOnly200And206) {
  const std::string user =
      R"({"id":"u","lastName":"L","firstName":"F","permissions":[],"address":"A","openId":"o","status":"S"})";
  const auto answer = [&](int status) {
    return body(R"({"status":)" + std::to_string(status) + R"(,"data":{"token":"t","user":)" + user + "}}");
  };
  // The second argument decides whether 206 is accepted; 201 fails even when it is true, and these
  // errors carry an empty text.
  EXPECT_TRUE(ZentuAuthService::handleLoginResponse(answer(200), true).isObject());
  EXPECT_TRUE(ZentuAuthService::handleLoginResponse(answer(206), true).isObject());
  expectError(ZentuAuthService::handleLoginResponse(answer(206), false).error(), "ZENTU", 206, "");
  expectError(ZentuAuthService::handleLoginResponse(answer(201), true).error(), "ZENTU", 201, "");
}

}  // namespace
}  // namespace mobrix
