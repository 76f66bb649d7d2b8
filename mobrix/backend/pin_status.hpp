// The outcome of verifying or changing a vehicle PIN (VehicleManagerDelegate::onPinVerified and
// onPinChange). Defined beside the GraphQL calls that produce it.
#pragma once

namespace mobrix {

enum class PinStatus { success, incorrectPin, unableToVerify, failed, wrongOldPin, badRequest };

}  // namespace mobrix
