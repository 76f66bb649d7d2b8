/*
 * Decodes and encodes the answer for a single rental vehicle, a status/data/message envelope whose
 * data fields are all optional and may carry an array of pricing entries. decodeEnvelope reads the
 * envelope and hands the data object and its path to the lambda, where an ObjectReader reads each
 * field. decodePricing is applied to each element of the pricing array. toJson writes the same
 * keys back, leaving out absent optionals, and wraps them with encodeEnvelope using the model's
 * own status and message.
 */
#include "mobrix/backend/internal/rental_vehicle_model.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using PricingInfo = RentalVehicleModel::Data::PricingInfo;

// In a pricing entry only amountPayable and minimumPayableAmount use optional readers; the other
// nine fields go through the required readers.
PricingInfo decodePricing(const Json& e, const std::string& path) {
  const ObjectReader r(e, path);
  PricingInfo p;
  p.status = r.requiredString("status");
  p.baseAmount = r.requiredInt("baseAmount");
  p.costPerUnit = r.requiredInt("costPerUnit");
  p.amountPayable = r.optionalInt("amountPayable");
  p.id = r.requiredString("id");
  p.unit = r.requiredString("unit");
  p.minimumPayableAmount = r.optionalInt("minimumPayableAmount");
  p.updatedAt = r.requiredString("updatedAt");
  p.createdAt = r.requiredString("createdAt");
  p.type = r.requiredString("type");
  p.name = r.requiredString("name");
  return p;
}
}  // namespace

RentalVehicleModel RentalVehicleModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decodeEnvelope<RentalVehicleModel>(json, [](const Json& e, const std::string& path) {
    const ObjectReader d(e, path);
    Data data;
    data.id = d.optionalString("id");
    data.isDeliverable = d.optionalBool("isDeliverable");
    data.updatedAt = d.optionalString("updatedAt");
    // The coordinates stay text here; coordinateFromText turns them into numbers when a
    // RentalVehicle is built.
    data.lastMarkedLatitude = d.optionalString("lastMarkedLatitude");
    data.vin = d.optionalString("vin");
    data.modelTag = d.optionalString("modelTag");
    data.rentalStatus = d.optionalString("rentalStatus");
    data.isHealthy = d.optionalBool("isHealthy");
    data.lastMarkedLongitude = d.optionalString("lastMarkedLongitude");
    // The pricing array is optional as a whole, and when present each element is read by
    // decodePricing.
    data.pricingInfo = d.optionalArray<PricingInfo>("pricingInfo", decodePricing);
    data.createdAt = d.optionalString("createdAt");
    data.status = d.optionalString("status");
    return data;
  });
}

nlohmann::json RentalVehicleModel::toJson() const {
  Json d = Json::object();
  jsoncoding::putOptional(d, "id", data.id);
  jsoncoding::putOptional(d, "isDeliverable", data.isDeliverable);
  jsoncoding::putOptional(d, "updatedAt", data.updatedAt);
  jsoncoding::putOptional(d, "lastMarkedLatitude", data.lastMarkedLatitude);
  jsoncoding::putOptional(d, "vin", data.vin);
  jsoncoding::putOptional(d, "modelTag", data.modelTag);
  jsoncoding::putOptional(d, "rentalStatus", data.rentalStatus);
  jsoncoding::putOptional(d, "isHealthy", data.isHealthy);
  jsoncoding::putOptional(d, "lastMarkedLongitude", data.lastMarkedLongitude);
  // Each entry is written with the same keys that decodePricing reads; its two optional amounts
  // are left out when absent.
  jsoncoding::putOptionalArray(d, "pricingInfo", data.pricingInfo, [](const PricingInfo& p) {
    Json e = Json::object();
    e["status"] = p.status;
    e["baseAmount"] = p.baseAmount;
    e["costPerUnit"] = p.costPerUnit;
    jsoncoding::putOptional(e, "amountPayable", p.amountPayable);
    e["id"] = p.id;
    e["unit"] = p.unit;
    jsoncoding::putOptional(e, "minimumPayableAmount", p.minimumPayableAmount);
    e["updatedAt"] = p.updatedAt;
    e["createdAt"] = p.createdAt;
    e["type"] = p.type;
    e["name"] = p.name;
    return e;
  });
  jsoncoding::putOptional(d, "createdAt", data.createdAt);
  jsoncoding::putOptional(d, "status", data.status);
  // The envelope's status and message come from the model itself, not from the data object.
  return jsoncoding::encodeEnvelope(status, std::move(d), message);
}

}  // namespace mobrix
