/*
 * Checks that callBlocks on Response and Status runs exactly one of its two blocks, with the error
 * block first and the success block second. A success block can fail by returning an Error or by
 * throwing one. Either way, the error block then runs once with that same Error. Error's
 * localizedDescription returns the given text, or, when there is none, a text that contains the
 * domain and the code.
 */
#include <gtest/gtest.h>

#include <string>

#include "mobrix/response.hpp"

using mobrix::Error;
using mobrix::Response;
using mobrix::Status;

TEST(Response, ErrorNeverRunsTheSuccessBlock) {
  int successes = 0, errors = 0;
  Response<int>::error(Error("D", 7, "boom")).callBlocks([&](const Error& e) {
    ++errors;
    EXPECT_EQ(e.code, 7);
  }, [&](int) { ++successes; });
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(errors, 1);
}

TEST(Response, FailingSuccessBlockReachesTheErrorBlockOnce) {
  struct Case {
    const char* name;
    bool throwIt;
  };
  // Both ways a success block can fail run through the same checks, and name labels the failing
  // case in the output.
  for (Case c : {Case{"returned", false}, Case{"thrown", true}}) {
    int errors = 0;
    Error seen;
    auto fail = Error("Host", 3, "bad value");
    if (c.throwIt) {
      Response<std::string>::object("v").callBlocks([&](const Error& e) { ++errors; seen = e; },
                                                    [&](const std::string&) { throw fail; });
    } else {
      Response<std::string>::object("v").callBlocks(
          [&](const Error& e) { ++errors; seen = e; },
          [&](const std::string&) -> std::optional<Error> { return fail; });
    }
    EXPECT_EQ(errors, 1) << c.name;
    EXPECT_EQ(seen, fail) << c.name;
  }
}

TEST(Response, SucceedingBlockLeavesTheErrorBlockAlone) {
  int value = 0, errors = 0;
  Response<int>::object(42).callBlocks([&](const Error&) { ++errors; }, [&](int v) { value = v; });
  EXPECT_EQ(value, 42);
  EXPECT_EQ(errors, 0);
}

TEST(Status, DispatchesToOneBlock) {
  int ok = 0, errors = 0;
  Status::success().callBlocks([&](const Error&) { ++errors; }, [&] { ++ok; });
  Status::error(Error("D", 1)).callBlocks([&](const Error&) { ++errors; }, [&] { ++ok; });
  // A success block that returns an Error turns the success into one error-block call, so errors
  // ends at 2 and ok at 1.
  Status::success().callBlocks([&](const Error&) { ++errors; }, [&]() -> std::optional<Error> {
    return Error("D", 2);
  });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(errors, 2);
}

TEST(Error, DescriptionFallsBackToDomainAndCode) {
  EXPECT_EQ(Error("ZENTU", 400, "RESPONSE DATA IS NULL").localizedDescription(), "RESPONSE DATA IS NULL");
  // With no description given, the fallback text must still contain both the domain and the code
  // -1.
  auto generic = Error("Invalid URL.", -1).localizedDescription();
  EXPECT_NE(generic.find("Invalid URL."), std::string::npos);
  EXPECT_NE(generic.find("-1"), std::string::npos);
}
