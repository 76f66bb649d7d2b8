/*
 * Checks how a stage setting maps to a form and text: only exact lower-case "test" and
 * "production" select their named forms, shown as "TEST" and "PROD", while anything else,
 * including other capitalisations and the empty string, is free text shown unchanged.
 */
#include "mobrix/backend/internal/deployment_stage.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mobrix {
namespace {

TEST(DeploymentStageText, ThreeForms) {
  struct Case {
    const char* setting;
    DeploymentStage::Form form;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"test", DeploymentStage::Form::test, "TEST"},
                                         {"production", DeploymentStage::Form::production, "PROD"},
                                         {"staging-7", DeploymentStage::Form::freeText, "staging-7"},
                                         {"TEST", DeploymentStage::Form::freeText, "TEST"},
                                         {"Production", DeploymentStage::Form::freeText, "Production"},
                                         {"", DeploymentStage::Form::freeText, ""}}) {
    // The cases share one loop, so the setting labels which one failed.
    SCOPED_TRACE(c.setting);
    const DeploymentStage stage = DeploymentStage::fromSetting(c.setting);
    EXPECT_EQ(stage.form, c.form);
    EXPECT_EQ(stage.stageText(), c.text);
  }
}

}  // namespace
}  // namespace mobrix
