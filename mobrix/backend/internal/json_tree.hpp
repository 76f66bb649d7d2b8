// The decoding of a free-form JSON tree, shared by JSONValue (public) and JSONAny (records'
// free-form fields): the two decode alike and differ only in the nodes they build. A Tree names
// its Node, List and Map types, makes each kind of node, and throws through unfit(path) for a
// value that fits no node (a binary or discarded value, or nesting beyond kMaxFreeFormDepth).
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix::jsoncoding {

// Deeper trees come only from hostile input; recursion that deep would exhaust the stack.
inline constexpr std::size_t kMaxFreeFormDepth = 256;

// An object's later member of the same name replaces an earlier one.
template <class Tree>
typename Tree::Node decodeTree(const Json& j, const Path& path, std::size_t depth) {
  if (depth > kMaxFreeFormDepth) Tree::unfit(path);
  switch (j.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (auto exact = jsoncoding::exactInt64(j)) return Tree::integer(*exact);
      return Tree::floating(j.get<double>());
    case Json::value_t::boolean:
      return Tree::boolean(j.get<bool>());
    case Json::value_t::string:
      return Tree::string(j.get<std::string>());
    case Json::value_t::null:
      return Tree::null();
    case Json::value_t::array: {
      typename Tree::List elements;
      elements.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) elements.push_back(decodeTree<Tree>(j[i], Path(path, i), depth + 1));
      return Tree::list(std::move(elements));
    }
    case Json::value_t::object: {
      typename Tree::Map members;
      for (auto it = j.begin(); it != j.end(); ++it)
        members.insert_or_assign(it.key(), decodeTree<Tree>(it.value(), Path(path, it.key()), depth + 1));
      return Tree::map(std::move(members));
    }
    default:
      Tree::unfit(path);
  }
}

}  // namespace mobrix::jsoncoding
