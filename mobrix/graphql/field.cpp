/*
 * Defines ValueBox's copy, copy and move assignment, and destructor out of line, and tells whether
 * its box has another owner.
 */
#include "mobrix/graphql/field.hpp"

namespace mobrix::graphql::detail {

ValueBox::ValueBox(const ValueBox& other) noexcept = default;
ValueBox& ValueBox::operator=(ValueBox&& other) noexcept = default;
ValueBox& ValueBox::operator=(const ValueBox& other) noexcept = default;
ValueBox::~ValueBox() = default;

bool ValueBox::isShared() const noexcept { return box_.use_count() > 1; }

}  // namespace mobrix::graphql::detail
