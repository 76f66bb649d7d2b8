// The holder of one instance of each backend service. The login manager and the lease manager
// each make their own when their shared instance is made.
#pragma once

#include <memory>

#include "mobrix/backend/internal/auth_service.hpp"
#include "mobrix/backend/internal/lease_service.hpp"
#include "mobrix/backend/internal/payment_service.hpp"

namespace mobrix {

struct MainRepository {
  std::shared_ptr<ZentuAuthService> zentuAuthService = std::make_shared<ZentuAuthService>();
  std::shared_ptr<ZentuLeaseService> zentuLeaseService = std::make_shared<ZentuLeaseService>();
  std::shared_ptr<ZentuPaymentService> zentuPaymentService = std::make_shared<ZentuPaymentService>();
};

}  // namespace mobrix
