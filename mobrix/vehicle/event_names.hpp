// The names of the events Mobrix and the host exchange on the EventBus.
//
// The framework posts its requests with EventBus::postToMainThread, without sender or user info,
// in the order the connect flow produces them, interleaved with the delegate's reports on the
// main queue. A host that registers for them without a queue (EventBus::on(..., std::nullopt,
// ...)) hears them exactly in that order among the reports; onMainThread delivers each one a
// main-queue hop later.
#pragma once

namespace mobrix::eventName {

// framework -> host
// Connect to the device as a Tbit box (TbitBluetooth::connect).
inline constexpr const char* requestConnectTbit = "bt_event_request_connect_tbit";
// Connect to the device as an IconCox box.
inline constexpr const char* requestConnectIconCox = "bt_event_request_connect_iconcox";
// Connect to the device of a vehicle whose model protocol is not "PNP".
inline constexpr const char* requestConnectToDevice = "bt_event_request_connect_to_device";
// Ask the rider for the vehicle PIN before connecting.
inline constexpr const char* enterPinToConnect = "network_event_enter_pin_to_connect";

// host -> framework: the host's Bluetooth connection state, reported to the vehicle manager's
// delegate as ConnectionStatus connecting / connected / disconnected.
inline constexpr const char* stateConnecting = "pnp_bt_event_state_connecting";
inline constexpr const char* stateConnected = "pnp_bt_event_state_connected";
inline constexpr const char* stateDisconnected = "pnp_bt_event_state_disconnected";

}  // namespace mobrix::eventName
