// The public rental-vehicle record and its conversion from the bookings backend's answers.
#include "mobrix/lease/rental_vehicle.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "mobrix/lease/internal/rental_vehicle_conversion.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;

// An absent text reads as 0.0, but a present text that is not a finite plain decimal reads as
// std::nullopt. Signs, a bare leading or trailing point and exponents are accepted. Surrounding
// whitespace, nan, inf, hex floats, an incomplete exponent, overflow such as 1e400 and a comma are
// all rejected.
TEST(CoordinateTest, AcceptsFiniteDecimalNumbersOnly) {
  struct C {
    std::optional<std::string> text;
    std::optional<double> value;
  };
  const C cases[] = {
      {std::nullopt, 0.0},   {"12.971599", 12.971599}, {"-77.5946", -77.5946}, {"1e2", 100.0},
      {"+3.5", 3.5},         {".5", 0.5},               {"5.", 5.0},            {"", std::nullopt},
      {"abc", std::nullopt}, {" 12.5", std::nullopt},   {"12.5 ", std::nullopt}, {"\t1", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt},     {"-Infinity", std::nullopt}, {"0x1p3", std::nullopt},
      {"1e", std::nullopt},  {"1e400", std::nullopt},   {"+", std::nullopt},     {"1,5", std::nullopt},
  };
  // value_or gives the failure message something to print when the text is absent.
  for (const auto& c : cases) EXPECT_EQ(coordinateFromText(c.text), c.value) << c.text.value_or("<absent>");
}

TEST(CoordinateTest, IgnoresTheProcessLocale) {
  // A locale with a decimal comma must not change how "12.5" reads.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because setlocale's returned pointer can be overwritten by the next call.
  // "C" stands in when no name was returned.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale on this machine";
  EXPECT_EQ(coordinateFromText(std::string("12.5")), 12.5);
  // Even where a comma is the decimal separator, "12,5" is rejected and "12.5" reads as 12.5.
  EXPECT_EQ(coordinateFromText(std::string("12,5")), std::nullopt);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// In the first vehicle, a JSON null latitude reads as 0.0, the same as an absent one. In the
// second, the non-numeric "x" reads as absent. A listed vehicle never gets pricingInfo here, and
// isDeliverable stays absent when the JSON omits it.
TEST(GetAllVehiclesModelTest, ConvertsListedVehicles) {
  const auto m = GetAllVehiclesModel::fromJson(Json::parse(
      R"({"status":200,"message":"m","data":{"count":2,"vehicles":[
        {"updatedAt":"u1","isHealthy":true,"id":"i1","status":"s1","vin":"V1","createdAt":"c1","lastMarkedLatitude":null,"lastMarkedLongitude":"77.5"},
        {"updatedAt":"u2","isHealthy":false,"id":"i2","status":"s2","vin":"V2","createdAt":"c2","isDeliverable":true,"lastMarkedLatitude":"x","modelTag":"M"}]}})"));
  // ASSERT stops the test before the two indexings below if fewer vehicles were read.
  ASSERT_EQ(m.data.vehicles->size(), 2u);
  const auto a = rentalVehicleFromListedVehicle((*m.data.vehicles)[0]);
  const auto b = rentalVehicleFromListedVehicle((*m.data.vehicles)[1]);
  EXPECT_EQ(a.vin, "V1");
  EXPECT_EQ(a.lastMarkedLatitude, 0.0);
  EXPECT_EQ(a.lastMarkedLongitude, 77.5);
  EXPECT_FALSE(a.isDeliverable.has_value());
  EXPECT_EQ(a.isHealthy, true);
  EXPECT_FALSE(a.pricingInfo.has_value());
  EXPECT_EQ(b.vin, "V2");
  EXPECT_FALSE(b.lastMarkedLatitude.has_value());
  EXPECT_EQ(b.isDeliverable, true);
  EXPECT_EQ(b.modelTag, "M");
}

TEST(RentalVehicleConversionTest, ConvertsSingleVehicleData) {
  // Wraps a data object in the backend's answer envelope of status, message and data.
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
  const std::string price =
      R"({"status":"s","baseAmount":1,"costPerUnit":2,"id":"i","unit":"u","updatedAt":"a","createdAt":"c","type":"t","name":"n"})";

  // Empty data gives 0.0 for both coordinates and leaves every other field absent.
  const auto empty = rentalVehicleFromRentalVehicleData(RentalVehicleModel::fromJson(Json::parse(answer("{}"))).data);
  EXPECT_EQ(empty.lastMarkedLatitude, 0.0);
  EXPECT_EQ(empty.lastMarkedLongitude, 0.0);
  EXPECT_FALSE(empty.vin.has_value());
  EXPECT_FALSE(empty.isHealthy.has_value());

  const auto full = rentalVehicleFromRentalVehicleData(
      RentalVehicleModel::fromJson(
          Json::parse(answer(R"({"vin":"V","lastMarkedLatitude":"12.9","lastMarkedLongitude":"east","pricingInfo":[)" +
                             price + "]}")))
          .data);
  EXPECT_EQ(full.vin, "V");
  EXPECT_EQ(full.lastMarkedLatitude, 12.9);
  // "east" is not a number, so the longitude is absent. A pricingInfo array with one complete
  // price still yields no pricingInfo.
  EXPECT_FALSE(full.lastMarkedLongitude.has_value());
  EXPECT_FALSE(full.pricingInfo.has_value());
}


TEST(RentalVehicleTest, PricingInfoStoresMinimumPayableAsPresent) {
  const RentalVehicle::PricingInfo p(std::nullopt, 10, 2, "c", "i", 0, "n", "s", "t", "u", "up");
  // EXPECT_EQ with an optional holds only if the value is present, so the zero passed positionally
  // must be kept as a present 0 rather than treated as absent.
  EXPECT_EQ(p.minimumPayableAmount, 0);
  EXPECT_FALSE(p.amountPayable.has_value());
}

TEST(RentalVehicleTest, ArgumentsByName) {
  // Only the named fields are set, and every other optional stays absent.
  const RentalVehicle v({.id = "v1", .isHealthy = false, .lastMarkedLatitude = 12.5, .vin = "MBX1"});
  EXPECT_EQ(v.id, "v1");
  EXPECT_EQ(v.isHealthy, false);
  EXPECT_EQ(v.lastMarkedLatitude, 12.5);
  EXPECT_EQ(v.vin, "MBX1");
  EXPECT_FALSE(v.createdAt.has_value());
  EXPECT_FALSE(v.isDeliverable.has_value());
  EXPECT_FALSE(v.pricingInfo.has_value());

  // When they are not named, both payable amounts stay absent, unlike the positional form above
  // where a zero minimum is present.
  const RentalVehicle::PricingInfo p({.baseAmount = 10, .costPerUnit = 2, .createdAt = "c", .id = "i", .name = "n",
                                      .status = "s", .type = "t", .unit = "u", .updatedAt = "up"});
  EXPECT_EQ(p.baseAmount, 10);
  EXPECT_EQ(p.unit, "u");
  EXPECT_FALSE(p.amountPayable.has_value());
  EXPECT_FALSE(p.minimumPayableAmount.has_value());
}

// A price without its unit does not compile.
template <class Args>
constexpr bool pricingComplete = requires {
  Args{.baseAmount = 1, .costPerUnit = 2, .createdAt = "c", .id = "i", .name = "n", .status = "s", .type = "t",
       .unit = "u", .updatedAt = "u"};
};
// Like the booking checks above, the complete initialiser must compile, and leaving out .unit must
// make the initialiser ill-formed.
template <class Args>
constexpr bool pricingWithoutUnit = requires {
  Args{.baseAmount = 1, .costPerUnit = 2, .createdAt = "c", .id = "i", .name = "n", .status = "s", .type = "t",
       .updatedAt = "u"};
};
static_assert(pricingComplete<RentalVehicle::PricingInfo::Args>);
static_assert(!pricingWithoutUnit<RentalVehicle::PricingInfo::Args>);

}  // namespace
}  // namespace mobrix
