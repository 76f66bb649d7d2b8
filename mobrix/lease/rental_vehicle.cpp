/*
 * Builds the public RentalVehicle record and its PricingInfo. Each type has an Args constructor,
 * fed by designated initializers, that moves every field into place. Each type also has a
 * positional constructor that packs its arguments into Args and delegates, so each field's
 * handling lives in one place per type. For PricingInfo this is also where the Required wrappers
 * from Args are unwrapped into plain members.
 */
#include "mobrix/lease/rental_vehicle.hpp"

#include <utility>

namespace mobrix {

// The two integers are read with get(). Each string is taken with take() on an rvalue Required.
// The two optionals are copied as they are, so an unset amountPayable or minimumPayableAmount
// stays absent.
RentalVehicle::PricingInfo::PricingInfo(Args args)
    : amountPayable(args.amountPayable),
      baseAmount(args.baseAmount.get()),
      costPerUnit(args.costPerUnit.get()),
      createdAt(std::move(args.createdAt).take()),
      id(std::move(args.id).take()),
      minimumPayableAmount(args.minimumPayableAmount),
      name(std::move(args.name).take()),
      status(std::move(args.status).take()),
      type(std::move(args.type).take()),
      unit(std::move(args.unit).take()),
      updatedAt(std::move(args.updatedAt).take()) {}

// minimumPayableAmount_ is a plain integer here, so this path always stores it as present; only
// amountPayable can be absent. The designated initializers must follow the declaration order of
// Args, which is also the field order.
RentalVehicle::PricingInfo::PricingInfo(std::optional<std::int64_t> amountPayable_, std::int64_t baseAmount_,
                                        std::int64_t costPerUnit_, std::string createdAt_, std::string id_,
                                        std::int64_t minimumPayableAmount_, std::string name_, std::string status_,
                                        std::string type_, std::string unit_, std::string updatedAt_)
    : PricingInfo(Args{.amountPayable = amountPayable_,
                       .baseAmount = baseAmount_,
                       .costPerUnit = costPerUnit_,
                       .createdAt = std::move(createdAt_),
                       .id = std::move(id_),
                       .minimumPayableAmount = minimumPayableAmount_,
                       .name = std::move(name_),
                       .status = std::move(status_),
                       .type = std::move(type_),
                       .unit = std::move(unit_),
                       .updatedAt = std::move(updatedAt_)}) {}

// Every field is an optional and is moved over unchanged. A field left unwritten in Args is absent
// on the record, and nothing is defaulted or checked.
RentalVehicle::RentalVehicle(Args args)
    : createdAt(std::move(args.createdAt)),
      id(std::move(args.id)),
      isDeliverable(args.isDeliverable),
      isHealthy(args.isHealthy),
      lastMarkedLatitude(args.lastMarkedLatitude),
      lastMarkedLongitude(args.lastMarkedLongitude),
      modelTag(std::move(args.modelTag)),
      pricingInfo(std::move(args.pricingInfo)),
      rentalStatus(std::move(args.rentalStatus)),
      status(std::move(args.status)),
      updatedAt(std::move(args.updatedAt)),
      vin(std::move(args.vin)) {}

// This has the same effect as the Args form. The positional arguments are repacked by name so both
// paths share one member initializer list.
RentalVehicle::RentalVehicle(std::optional<std::string> createdAt_, std::optional<std::string> id_,
                             std::optional<bool> isDeliverable_, std::optional<bool> isHealthy_,
                             std::optional<double> lastMarkedLatitude_, std::optional<double> lastMarkedLongitude_,
                             std::optional<std::string> modelTag_, std::optional<std::vector<PricingInfo>> pricingInfo_,
                             std::optional<std::string> rentalStatus_, std::optional<std::string> status_,
                             std::optional<std::string> updatedAt_, std::optional<std::string> vin_)
    : RentalVehicle(Args{.createdAt = std::move(createdAt_),
                         .id = std::move(id_),
                         .isDeliverable = isDeliverable_,
                         .isHealthy = isHealthy_,
                         .lastMarkedLatitude = lastMarkedLatitude_,
                         .lastMarkedLongitude = lastMarkedLongitude_,
                         .modelTag = std::move(modelTag_),
                         .pricingInfo = std::move(pricingInfo_),
                         .rentalStatus = std::move(rentalStatus_),
                         .status = std::move(status_),
                         .updatedAt = std::move(updatedAt_),
                         .vin = std::move(vin_)}) {}

}  // namespace mobrix
