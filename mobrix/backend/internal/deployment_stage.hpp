// The deployment stage, a build-time setting of the REST side: the "stage" value that new
// bookings and their payment initialisations carry.
#pragma once

#include <string>
#include <string_view>

namespace mobrix {

struct DeploymentStage {
  enum class Form { test, production, freeText };
  Form form = Form::test;
  std::string text;  // the free text (freeText only)

  // "TEST", "PROD" or the free text unchanged.
  std::string stageText() const;
  // "test" -> test, "production" -> production, anything else -> that free text.
  static DeploymentStage fromSetting(std::string_view setting);
};

// The build's stage (from config::kDeploymentStage), read once.
const DeploymentStage& deploymentStage();

}  // namespace mobrix
