/*
 * Maps the configured deployment setting to the stage text sent to the backend. "test" and
 * "production" become fixed codes, and any other setting passes through as written.
 */
#include "mobrix/backend/internal/deployment_stage.hpp"

#include "mobrix/config.hpp"

namespace mobrix {

std::string DeploymentStage::stageText() const {
  switch (form) {
    case Form::test: return "TEST";
    case Form::production: return "PROD";
    case Form::freeText: return text;
  }
  return text;
}

DeploymentStage DeploymentStage::fromSetting(std::string_view setting) {
  if (setting == "test") return DeploymentStage{Form::test, {}};
  if (setting == "production") return DeploymentStage{Form::production, {}};
  return DeploymentStage{Form::freeText, std::string(setting)};
}

const DeploymentStage& deploymentStage() {
  // Built once, on the first call, from the compiled-in setting; every later call returns the same
  // object.
  static const DeploymentStage stage = DeploymentStage::fromSetting(config::kDeploymentStage);
  return stage;
}

}  // namespace mobrix
