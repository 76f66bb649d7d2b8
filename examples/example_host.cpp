// A small host program that uses Mobrix the way an application would: it drives the main queue,
// exchanges events with the framework over the event bus, shares the preference store, builds a
// typed GraphQL operation and, when asked, logs a user in against the configured backend or looks
// for Tbit boxes with the machine's Bluetooth adapter.
//
//   mobrix_example_host                     offline tour
//   mobrix_example_host --login UID         also log in (needs the configured backend to be reachable)
//   mobrix_example_host --bluez [SECONDS]   also scan for Tbit boxes through bluetoothd (5 s)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/login_manager.hpp"
#include "mobrix/backend/preference_key.hpp"
#include "mobrix/config.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/lease/date_formatter.hpp"
#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/platform/user_defaults.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/vehicle/event_bus.hpp"

namespace {

using namespace std::chrono_literals;

class LoginPrinter final : public mobrix::ZentuLoginManagerDelegate {
 public:
  void onLoginSuccessful() override { finish("login: successful"); }
  void onRegistrationSuccessful() override { finish("registration: successful"); }
  void onLoginFailed(const std::string& message) override { finish("login failed: " + message); }
  void onRegistrationFailed(const std::string& message) override { finish("registration failed: " + message); }
  void onUserUpdateSuccessful() override { finish("user update: successful"); }
  void onUserUpdateFailed(const std::string& message) override { finish("user update failed: " + message); }

 private:
  static void finish(const std::string& line) {
    std::printf("%s\n", line.c_str());
    mobrix::platform::MainQueue::runLoop()->stop();
  }
};

void eventBusTour(mobrix::EventBus::Owner& owner) {
  // The framework asks the host's Bluetooth layer to connect through events like this one.
  mobrix::EventBus::onMainThread(owner, "bt_event_request_connect_tbit", nullptr,
                                 [](const mobrix::EventBus::Notification& n) {
                                   std::printf("event bus: heard \"%s\" on the main queue\n", n.name.c_str());
                                 });
  mobrix::EventBus::postToMainThread("bt_event_request_connect_tbit", nullptr);
}

void preferenceTour() {
  // The host writes the rental VIN itself; the framework reads it from the same store.
  auto& defaults = mobrix::platform::UserDefaults::standard();
  const auto key = mobrix::keyString(mobrix::PreferenceKey::rentalVin);
  defaults.setString("MBX0EXAMPLE000001", key);
  std::printf("preferences: %s = %s (in %s)\n", key.c_str(), defaults.stringForKey(key).value_or("").c_str(),
              defaults.filePath().c_str());
}

void graphQLTour() {
  mobrix::graphql::FetchVehicleQueryQuery query(
      mobrix::graphql::VehicleWhereUniqueInput({.vin = std::string("MBX0EXAMPLE000001")}));
  auto variables = query.variablesJSON();
  std::string document(mobrix::graphql::FetchVehicleQueryQuery::operationDocument);
  std::printf("graphql: %s, %zu bytes of document, variables %s\n",
              std::string(mobrix::graphql::FetchVehicleQueryQuery::operationName).c_str(), document.size(),
              variables.value() && *variables.value() ? (*variables.value())->dump().c_str() : "(none)");
}

void bookingDateTour() {
  auto formatter = mobrix::DateFormatterCache::createDateFormatter();
  auto date = formatter.date("2026-12-12T09:30:00.000+0530");
  std::printf("bookings: \"2026-12-12T09:30:00.000+0530\" reads back as \"%s\" in this machine's zone\n",
              date ? formatter.string(*date).c_str() : "(unreadable)");
}

// Picks the BlueZ central itself (without a factory, makeCentral() would pick it too when the
// system bus is there) so that it can tell why Bluetooth is unusable.
int bluetoothTour(int seconds) {
  using mobrix::tbit::TbitBluetooth;
  auto* loop = mobrix::platform::MainQueue::runLoop();
  auto opened = mobrix::platform::BluezCentral::openSystemBus();
  if (opened.isError()) {
    std::printf("bluetooth: unavailable: no D-Bus system bus here (%s), so no bluetoothd either. Bluetooth LE on "
                "Linux needs the system bus, bluetoothd (Debian package bluez) and an adapter.\n",
                opened.error()->localizedDescription().c_str());
    return 0;
  }
  auto central = *opened.value();
  mobrix::platform::installCentralFactory([central] { return central; });

  // The stack hands over the central's first state report: it comes once bluetoothd answered.
  std::optional<std::int64_t> state;
  TbitBluetooth::sharedManagerWithProjectType(mobrix::tbit::kDefaultProjectType, [&state, loop](std::int64_t s) {
    state = s;
    loop->stop();
  });
  loop->run();
  if (*state != static_cast<std::int64_t>(mobrix::platform::CentralState::poweredOn)) {
    std::printf("bluetooth: unavailable: %s\n", central->stateDescription().c_str());
    return 0;
  }

  std::printf("bluetooth: %s Scanning for Tbit boxes for %d s...\n", central->stateDescription().c_str(), seconds);
  std::vector<mobrix::platform::PeripheralId> found;
  TbitBluetooth::scan(seconds, [&found, loop](std::optional<std::vector<mobrix::platform::PeripheralId>> list,
                                              std::int32_t) {
    if (list) found = *list;
    loop->stop();
  });
  loop->run();
  auto stack = TbitBluetooth::sharedManager();
  std::printf("bluetooth: %zu Tbit box%s found\n", found.size(), found.size() == 1 ? "" : "es");
  for (const auto& id : found) {
    const auto* values = stack->peripheralValues(id);
    std::printf("  box %s  RSSI %d dBm  %s  (%s)\n", values ? values->tid.c_str() : "?",
                values ? static_cast<int>(values->rssiValue) : 0,
                values && values->advertisementData.localName ? values->advertisementData.localName->c_str() : "",
                id.c_str());
  }
  TbitBluetooth::destroySharedManager();
  loop->runFor(100ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("Mobrix %s example host\n", mobrix::config::kVersionString);
  auto* loop = mobrix::platform::MainQueue::runLoop();
  loop->adoptCurrentThread();

  mobrix::EventBus::Owner owner;
  eventBusTour(owner);
  preferenceTour();
  graphQLTour();
  bookingDateTour();
  loop->runFor(100ms);

  if (argc == 3 && std::strcmp(argv[1], "--login") == 0) {
    auto printer = std::make_shared<LoginPrinter>();
    mobrix::ZentuLoginManager::shared().setDelegate(printer);
    mobrix::ZentuLoginManager::shared().login(argv[2], "example-app-token");
    loop->run();  // until the delegate hears the outcome
  }
  if (argc >= 2 && std::strcmp(argv[1], "--bluez") == 0) {
    const int seconds = argc >= 3 ? std::atoi(argv[2]) : 5;
    return bluetoothTour(seconds > 0 ? seconds : 5);
  }
  return 0;
}
