// The sandbox's reading of GraphQL documents: selections with aliases and arguments (variables put
// in), the answer trimmed to exactly what is selected, and documents it cannot serve refused.
#include <gtest/gtest.h>

#include <string>

#include "sandbox/src/graphql_document.hpp"

namespace mobrix::sandbox::detail {
namespace {

using nlohmann::json;

TEST(SandboxGraphQLDocument, ProjectsTheSourceOntoTheSelection) {
  // The document holds two operations; the name "pick" selects the second. `$v` is supplied in the
  // variables and `$n` is not.
  const Operation op = parseOperation(
      R"(# a comment
         query first { a }
         query pick($v: VehicleWhereUniqueInput!, $n: Int) {
           vehicles { __typename one: get(where: $v, limit: $n, flags: [1, 2.5, true, null, RED], by: {name: "x\"y"}) {
             vin model { name } tags { name } missing } } })",
      "pick", json{{"v", {{"vin", "V1"}}}});
  EXPECT_EQ(op.kind, "query");
  EXPECT_EQ(op.name, "pick");
  // The one top-level selection is `vehicles`.
  ASSERT_EQ(op.selections.size(), 1u);
  // Index 1, because `__typename` is the first selection under `vehicles`.
  const Selection& get = op.selections[0].selections[1];
  EXPECT_EQ(get.responseKey, "one");
  EXPECT_EQ(get.name, "get");
  // `$v` is replaced by its value and the unsupplied `$n` becomes null. The enum value RED becomes
  // the string "RED", and the escaped quote arrives unescaped.
  EXPECT_EQ(get.arguments, (json{{"where", {{"vin", "V1"}}},
                                 {"limit", nullptr},
                                 {"flags", json::array({1, 2.5, true, nullptr, "RED"})},
                                 {"by", {{"name", "x\"y"}}}}));

  // The source carries fields that are not selected (`secret`, `model.id`, `x` in one tag), and it
  // lacks the selected `missing`.
  const json source = {{"vin", "V1"},
                       {"secret", "not selected"},
                       {"model", {{"name", "City"}, {"id", "m1"}}},
                       {"tags", json::array({{{"name", "a"}, {"x", 1}}, {{"name", "b"}}})}};
  // Projection keeps only selected keys, recurses into objects and into each array element, and
  // gives null for a selected key the source lacks.
  EXPECT_EQ(project(source, get.selections),
            (json{{"vin", "V1"}, {"model", {{"name", "City"}}}, {"tags", json::array({{{"name", "a"}}, {{"name", "b"}}})},
                  {"missing", nullptr}}));
  // A null source projects to null, not to an object of nulls.
  EXPECT_EQ(project(nullptr, get.selections), json(nullptr));
}

TEST(SandboxGraphQLDocument, RefusesWhatItCannotServe) {
  const char* cases[][2] = {
      {"query q { ...F } fragment F on Query { a }", "fragments"},
      {"query q { a @include(if: true) }", "directives"},
      {"subscription s { a }", "only queries and mutations"},
      {"query q { a(b: \"unterminated) }", "unterminated string"},
      {"query q { }", "empty selection"},
      {"query q { a", "expected"},
      {"query a { x } query b { y }", "several operations"},
  };
  // Each document must throw a `DocumentError` whose message contains the case's fragment;
  // reaching the next line means it was accepted, which is a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    try {
      // An empty operation name picks the only operation, so the two-operation case fails for lack
      // of a name.
      parseOperation(c[0], "", json::object());
      ADD_FAILURE() << "accepted";
    } catch (const DocumentError& e) {
      EXPECT_NE(std::string(e.what()).find(c[1]), std::string::npos) << e.what();
    }
  }
  // Naming an operation the document does not contain is refused.
  EXPECT_THROW(parseOperation("query a { x }", "b", json::object()), DocumentError);
  // Deep nesting is refused, not recursed into without end.
  std::string deep = "query q ";
  // Each `{ a ` opens a selection under field `a`, so the selections nest 200 deep.
  for (int i = 0; i < 200; ++i) deep += "{ a ";
  for (int i = 0; i < 200; ++i) deep += "} ";
  EXPECT_THROW(parseOperation(deep, "", json::object()), DocumentError);
}

}  // namespace
}  // namespace mobrix::sandbox::detail
