#include "mobrix/backend/internal/login_response_model.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using User = LoginResponseModel::Data::User;

User decodeUser(const ObjectReader& r) {
  User u;
  u.id = r.requiredString("id");
  u.lastName = r.requiredString("lastName");
  u.firstName = r.requiredString("firstName");
  u.phone = r.optionalString("phone");
  u.permissions = r.requiredArray<std::string>("permissions", jsoncoding::asString);
  if (auto f = r.optionalObject("firebase")) u.firebase = User::Firebase{f->requiredString("uid")};
  u.company = r.optionalString("company");
  u.unionID = r.optionalString("unionId");
  u.address = r.requiredString("address");
  u.openID = r.requiredString("openId");
  u.idToken = r.optionalString("id_token");
  u.email = r.optionalString("email");
  u.status = r.requiredString("status");
  return u;
}
}  // namespace

LoginResponseModel LoginResponseModel::fromJson(const nlohmann::json& json) {
  const ObjectReader r(json, "");
  LoginResponseModel out;
  out.status = r.requiredInt("status");
  const ObjectReader data = r.requiredObject("data");
  out.data.token = data.requiredString("token");
  out.data.user = decodeUser(data.requiredObject("user"));
  out.message = r.optionalString("message");
  return out;
}

nlohmann::json LoginResponseModel::toJson() const {
  const User& u = data.user;
  Json user = Json::object();
  user["id"] = u.id;
  user["lastName"] = u.lastName;
  user["firstName"] = u.firstName;
  jsoncoding::putOptional(user, "phone", u.phone);
  user["permissions"] = u.permissions;
  if (u.firebase) user["firebase"] = Json{{"uid", u.firebase->uid}};
  jsoncoding::putOptional(user, "company", u.company);
  jsoncoding::putOptional(user, "unionId", u.unionID);
  user["address"] = u.address;
  user["openId"] = u.openID;
  jsoncoding::putOptional(user, "id_token", u.idToken);
  jsoncoding::putOptional(user, "email", u.email);
  user["status"] = u.status;
  Json j = Json::object();
  j["status"] = status;
  j["data"] = Json{{"token", data.token}, {"user", std::move(user)}};
  jsoncoding::putOptional(j, "message", message);
  return j;
}

}  // namespace mobrix
