// The definition of valueTypeInfo<T>(), for the translation units that instantiate descriptors: the
// runtime (scalars and their lists) and each generated unit (its own types). Every other unit only
// sees the declaration in input_map.hpp, or declares the instantiation extern, so that each
// descriptor exists once in the program. Not installed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mobrix/graphql/input_map.hpp"

namespace mobrix::graphql {

namespace detail {
template <class T>
constexpr ValueTypeInfo describeValueType() {
  ValueTypeInfo info{ValueKind::text};
  if constexpr (std::is_same_v<T, std::string>) {
    info.kind = ValueKind::text;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    info.kind = ValueKind::integer;
  } else if constexpr (std::is_same_v<T, double>) {
    info.kind = ValueKind::floating;
  } else if constexpr (std::is_same_v<T, bool>) {
    info.kind = ValueKind::boolean;
  } else if constexpr (IsVector<T>::value) {
    using Element = typename T::value_type;
    info.kind = ValueKind::list;
    info.size = [](const void* list) { return static_cast<const T*>(list)->size(); };
    info.forEach = [](const void* list, void* context, bool (*visit)(void*, const void*)) {
      for (const auto& element : *static_cast<const T*>(list)) {
        if constexpr (IsOptional<Element>::value) {
          if (!visit(context, element ? &*element : nullptr)) return false;
        } else if constexpr (std::is_same_v<Element, bool>) {
          const bool flag = element;  // std::vector<bool> hands out proxies
          if (!visit(context, &flag)) return false;
        } else {
          if (!visit(context, &element)) return false;
        }
      }
      return true;
    };
    if constexpr (IsOptional<Element>::value) {
      info.element = &valueTypeInfo<typename Element::value_type>;
      info.optionalElements = true;
    } else {
      info.element = &valueTypeInfo<Element>;
    }
  } else if constexpr (requires(const T& v) { v.graphQLMap; }) {
    info.kind = ValueKind::object;
    info.inputMap = [](const void* value) -> const InputMap& { return static_cast<const T*>(value)->graphQLMap; };
  } else {
    static_assert(requires(const T& v) { v.rawValue(); }, "not a GraphQL input value");
    info.kind = ValueKind::enumeration;
    info.rawValue = [](const void* value) -> std::string_view { return static_cast<const T*>(value)->rawValue(); };
  }
  // One shared-pointer control block type serves every value type (make_shared<T> would compile
  // one per type, and that is most of what a descriptor costs to compile).
  info.moveIntoBox = [](void* value) {
    return makeBox(new T(std::move(*static_cast<T*>(value))), [](void* box) { delete static_cast<T*>(box); });
  };
  if constexpr (InputEntry::isInPlace<T>) {
    // An entry holds these in place; a field reading one needs its own box.
    info.copyIntoBox = [](const void* value) -> std::shared_ptr<void> {
      return std::make_shared<T>(*static_cast<const T*>(value));
    };
  }
  return info;
}
}  // namespace detail

template <class T>
const ValueTypeInfo& valueTypeInfo() {
  static constexpr ValueTypeInfo info = detail::describeValueType<T>();
  return info;
}

// The scalars and their lists are described once, in the runtime (input_map.cpp expands this list
// with X = template).
#define MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES_OF(X, T)   \
  X const ValueTypeInfo& valueTypeInfo<T>();         \
  X const ValueTypeInfo& valueTypeInfo<std::vector<T>>(); \
  X const ValueTypeInfo& valueTypeInfo<std::vector<std::optional<T>>>();
#define MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES(X)              \
  MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES_OF(X, std::string)  \
  MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES_OF(X, std::int64_t) \
  MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES_OF(X, double)       \
  MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES_OF(X, bool)
MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES(extern template)

}  // namespace mobrix::graphql
