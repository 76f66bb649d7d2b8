/*
 * Gives the data feed's vehicle snapshot and its model their JSON entry points. Each one only
 * delegates to the shared record coder in jsoncoding, which uses the records' field tables from
 * data_feed_snapshot.hpp.
 */
#include "mobrix/backend/internal/data_feed_snapshot.hpp"

namespace mobrix {

using Snapshot = DataFeedVehicleSnapshotModel::VehicleSnapshot;

Snapshot Snapshot::fromJson(const nlohmann::json& json) { return jsoncoding::decode<Snapshot>(json); }

nlohmann::json Snapshot::toJson() const { return jsoncoding::encode(*this); }

DataFeedVehicleSnapshotModel DataFeedVehicleSnapshotModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<DataFeedVehicleSnapshotModel>(json);
}

}  // namespace mobrix
