// Helpers of the generated-operation tests: what an operation sends, its Data without a root
// object, and the check of which fields an answer must carry.
//
// That check takes a minimal answer, which holds every object and list of the selection but, inside
// each, only "__typename" and the fields the backend marks non-null. It must be complete; taking
// out any one of its scalars must be reported with that field's path; taking out an object or a
// list must not, unless it is listed as non-null; and a null element in a list must be reported,
// unless the list is listed as one whose elements may be null.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"

namespace mobrix::testsupport {

// The variables as the request carries them; "<no variables>" when the operation has none.
template <class Op>
nlohmann::json variablesOf(const Op& op) {
  Response<std::optional<nlohmann::json>> r = op.variablesJSON();
  EXPECT_TRUE(r.isObject());
  if (!r.isObject() || !r.value()->has_value()) return nlohmann::json("<no variables>");
  return **r.value();
}

// The map of the operation's Data built memberwise without its root object.
template <class Op>
nlohmann::json dataWithoutRoot() {
  return typename Op::Data(std::nullopt).resultMap();
}

struct MinimalAnswer {
  const char* name;
  std::optional<std::string> (*missing)(const nlohmann::json&);
  nlohmann::json answer;
  // Paths as the check reports them ("support.get.activities[0].user").
  std::set<std::string> nonNullObjectsAndLists = {};
  std::set<std::string> listsWithNullableElements = {};
};

inline void checkEveryField(const MinimalAnswer& a, nlohmann::json& root, nlohmann::json& node, const std::string& path) {
  std::vector<std::string> keys;
  for (auto it = node.begin(); it != node.end(); ++it) keys.push_back(it.key());
  for (const std::string& key : keys) {
    const std::string fieldPath = path.empty() ? key : path + "." + key;
    SCOPED_TRACE(fieldPath);
    const nlohmann::json saved = node[key];
    if (saved.is_object() || saved.is_array()) {
      const std::optional<std::string> whenErased =
          a.nonNullObjectsAndLists.contains(fieldPath) ? std::optional<std::string>(fieldPath) : std::nullopt;
      node.erase(key);
      EXPECT_EQ(a.missing(root), whenErased) << "erasing an object or list";
      node[key] = saved;
    }
    if (saved.is_object()) {
      checkEveryField(a, root, node[key], fieldPath);
    } else if (saved.is_array()) {
      node[key] = nlohmann::json::array();
      EXPECT_EQ(a.missing(root), std::nullopt) << "an empty list is complete";
      node[key] = nlohmann::json::array({nullptr});
      const std::optional<std::string> whenNullElement =
          a.listsWithNullableElements.contains(fieldPath) ? std::nullopt : std::optional<std::string>(fieldPath + "[0]");
      EXPECT_EQ(a.missing(root), whenNullElement) << "a null element";
      node[key] = saved;
      for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].is_object()) checkEveryField(a, root, node[key][i], fieldPath + "[" + std::to_string(i) + "]");
      }
    } else {
      node.erase(key);
      EXPECT_EQ(a.missing(root), fieldPath) << "a non-null field reads as optional";
      node[key] = nullptr;
      EXPECT_EQ(a.missing(root), fieldPath);
      node[key] = saved;
    }
  }
}

// Runs the check over every field of the answer and makes sure the answer is left as it was.
inline void checkAnswerShape(const MinimalAnswer& a) {
  SCOPED_TRACE(a.name);
  nlohmann::json answer = a.answer;
  ASSERT_EQ(a.missing(answer), std::nullopt);
  checkEveryField(a, answer, answer, "");
  EXPECT_EQ(answer, a.answer);
}

}  // namespace mobrix::testsupport
