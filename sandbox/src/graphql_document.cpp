/*
 * Reads the subset of GraphQL the sandbox serves and trims answers to a selection. Lexer turns the
 * document into tokens with one token of lookahead, and Parser pulls from it by recursive descent,
 * finds the requested operation, skips variable definitions and writes variable values straight
 * into the argument JSON. Fragments, directives, block strings and operations other than queries
 * and mutations raise DocumentError naming the offset of the offending token. project then walks a
 * resolved JSON value along the parsed Selection tree.
 */
#include "graphql_document.hpp"

#include <cctype>
#include <optional>

namespace mobrix::sandbox::detail {

namespace {

// Bounds both selection nesting and argument value nesting, so a deeply nested document fails with
// an error instead of recursing without limit.
constexpr int kMaxDepth = 64;

enum class TokenKind { name, punctuator, string, number, end };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string text;
};

class Lexer {
 public:
  // Reads the first token at once so peek is valid before any other call.
  explicit Lexer(std::string_view text) : text_(text) { advance(); }

  const Token& peek() const { return token_; }
  Token take() {
    Token t = token_;
    advance();
    return t;
  }
  bool isPunctuator(std::string_view p) const { return token_.kind == TokenKind::punctuator && token_.text == p; }
  bool isName(std::string_view n) const { return token_.kind == TokenKind::name && token_.text == n; }
  void expect(std::string_view p) {
    if (!isPunctuator(p)) fail("expected \"" + std::string(p) + "\"");
    advance();
  }
  std::string expectName() {
    if (token_.kind != TokenKind::name) fail("expected a name");
    return take().text;
  }
  // start_ is the offset where the current token begins, so the error points at the token being
  // examined.
  [[noreturn]] void fail(const std::string& what) const {
    throw DocumentError("The sandbox cannot read the document: " + what + " at offset " + std::to_string(start_) + ".");
  }

 private:
  void advance() {
    skipIgnored();
    start_ = at_;
    if (at_ >= text_.size()) {
      token_ = {TokenKind::end, ""};
      return;
    }
    const char c = text_[at_];
    // A name is a letter or underscore followed by letters, digits or underscores.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = at_ + 1;
      while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) ++end;
      token_ = {TokenKind::name, std::string(text_.substr(at_, end - at_))};
      at_ = end;
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      // Numbers are scanned loosely, e.g. -3.5e+2 but also 1-2 as one token; value validates them
      // later by parsing the text as JSON.
      std::size_t end = at_ + 1;
      while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.' ||
                                    text_[end] == 'e' || text_[end] == 'E' || text_[end] == '+' || text_[end] == '-'))
        ++end;
      token_ = {TokenKind::number, std::string(text_.substr(at_, end - at_))};
      at_ = end;
    } else if (c == '"') {
      token_ = {TokenKind::string, readString()};
    } else if (text_.substr(at_, 3) == "...") {
      token_ = {TokenKind::punctuator, "..."};
      at_ += 3;
    } else if (std::string_view("!$()/:=@[]{}|&").find(c) != std::string_view::npos) {
      token_ = {TokenKind::punctuator, std::string(1, c)};
      ++at_;
    } else {
      fail("unexpected character");
    }
  }

  void skipIgnored() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // Commas are insignificant in GraphQL and are skipped like whitespace; # starts a comment
      // that runs to the line end.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
        ++at_;
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  std::string readString() {
    if (text_.substr(at_, 3) == "\"\"\"") fail("block strings are not taken");
    std::string out;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\n') fail("line break in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash at the very end stops the loop, and the check after it reports an unterminated
      // string.
      if (at_ >= text_.size()) break;
      c = text_[at_++];
      switch (c) {
        case '"': case '\\': case '/': out.push_back(c); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Read through nlohmann, which knows surrogate pairs.
          std::size_t end = at_ + 4;
          if (end > text_.size()) fail("short escape");
          std::string escaped = "\"\\u" + std::string(text_.substr(at_, 4));
          at_ = end;
          if (text_.substr(at_, 2) == "\\u" && at_ + 6 <= text_.size()) {
            escaped += "\\u" + std::string(text_.substr(at_ + 2, 4));
            at_ += 6;
          }
          auto parsed = nlohmann::json::parse(escaped + "\"", nullptr, false);
          if (parsed.is_discarded()) fail("bad escape");
          out += parsed.get<std::string>();
          break;
        }
        default: fail("bad escape");
      }
    }
    if (at_ >= text_.size()) fail("unterminated string");
    ++at_;
    return out;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t start_ = 0;
  Token token_;
};

class Parser {
 public:
  Parser(std::string_view document, const nlohmann::json& variables) : lex_(document), variables_(variables) {}

  // Parses every definition even after a match, so a syntax error anywhere fails the whole
  // document. With an empty wanted name the document must hold exactly one operation; with a name,
  // the first operation carrying it is kept.
  Operation operation(const std::string& wanted) {
    std::optional<Operation> found;
    int count = 0;
    while (lex_.peek().kind != TokenKind::end) {
      if (lex_.isName("fragment")) lex_.fail("fragments are not taken");
      Operation op;
      // A bare selection set is the shorthand form of a query.
      if (lex_.isPunctuator("{")) {
        op.kind = "query";
      } else {
        op.kind = lex_.expectName();
        if (op.kind != "query" && op.kind != "mutation") lex_.fail("only queries and mutations are served");
        if (lex_.peek().kind == TokenKind::name) op.name = lex_.take().text;
        // Default values in the definitions are skipped as well, so a variable absent from
        // variables becomes null, not its default.
        if (lex_.isPunctuator("(")) skipVariableDefinitions();
        if (lex_.isPunctuator("@")) lex_.fail("directives are not taken");
      }
      op.selections = selectionSet(0);
      ++count;
      if (wanted.empty() || op.name == wanted) {
        if (found && wanted.empty()) lex_.fail("several operations and no operation name");
        if (!found) found = std::move(op);
      }
    }
    if (!found) {
      if (count == 0) lex_.fail("no operation");
      throw DocumentError("The document has no operation named \"" + wanted + "\".");
    }
    return std::move(*found);
  }

 private:
  // Starts on the opening parenthesis, so depth reaches 1 at once and the loop ends after taking
  // the matching closing one, counting any nested parentheses.
  void skipVariableDefinitions() {
    int depth = 0;
    do {
      if (lex_.peek().kind == TokenKind::end) lex_.fail("unterminated variable definitions");
      if (lex_.isPunctuator("(")) ++depth;
      if (lex_.isPunctuator(")")) --depth;
      lex_.take();
    } while (depth > 0);
  }

  std::vector<Selection> selectionSet(int depth) {
    if (depth > kMaxDepth) lex_.fail("selections nested too deep");
    lex_.expect("{");
    std::vector<Selection> out;
    while (!lex_.isPunctuator("}")) {
      if (lex_.isPunctuator("...")) lex_.fail("fragments are not taken");
      Selection s;
      s.name = lex_.expectName();
      // Without an alias the response key is the field name; for a: b the key is a and the field
      // is b.
      s.responseKey = s.name;
      if (lex_.isPunctuator(":")) {
        lex_.take();
        s.name = lex_.expectName();
      }
      if (lex_.isPunctuator("(")) s.arguments = arguments(depth);
      if (lex_.isPunctuator("@")) lex_.fail("directives are not taken");
      if (lex_.isPunctuator("{")) s.selections = selectionSet(depth + 1);
      out.push_back(std::move(s));
    }
    lex_.expect("}");
    // Checked after the closing brace, so for {} the error offset lies past the brace.
    if (out.empty()) lex_.fail("empty selection");
    return out;
  }

  nlohmann::json arguments(int depth) {
    lex_.expect("(");
    nlohmann::json out = nlohmann::json::object();
    while (!lex_.isPunctuator(")")) {
      const std::string name = lex_.expectName();
      lex_.expect(":");
      out[name] = value(depth + 1);
    }
    lex_.expect(")");
    return out;
  }

  nlohmann::json value(int depth) {
    if (depth > kMaxDepth) lex_.fail("value nested too deep");
    if (lex_.isPunctuator("$")) {
      lex_.take();
      const std::string name = lex_.expectName();
      // A variable not supplied in variables becomes null.
      if (variables_.is_object() && variables_.contains(name)) return variables_.at(name);
      return nullptr;
    }
    if (lex_.isPunctuator("[")) {
      lex_.take();
      nlohmann::json list = nlohmann::json::array();
      while (!lex_.isPunctuator("]")) list.push_back(value(depth + 1));
      lex_.take();
      return list;
    }
    if (lex_.isPunctuator("{")) {
      lex_.take();
      nlohmann::json object = nlohmann::json::object();
      while (!lex_.isPunctuator("}")) {
        const std::string name = lex_.expectName();
        lex_.expect(":");
        object[name] = value(depth + 1);
      }
      lex_.take();
      return object;
    }
    const Token t = lex_.take();
    switch (t.kind) {
      case TokenKind::string: return t.text;
      case TokenKind::number: {
        auto parsed = nlohmann::json::parse(t.text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_number()) lex_.fail("bad number");
        return parsed;
      }
      case TokenKind::name:
        if (t.text == "true") return true;
        if (t.text == "false") return false;
        if (t.text == "null") return nullptr;
        return t.text;  // an enum value travels as its name
      default: lex_.fail("expected a value");
    }
  }

  Lexer lex_;
  const nlohmann::json& variables_;
};

}  // namespace

Operation parseOperation(std::string_view document, const std::string& operationName,
                         const nlohmann::json& variables) {
  // The parser keeps a reference to variables, which only needs to outlive this call.
  return Parser(document, variables).operation(operationName);
}

nlohmann::json project(const nlohmann::json& source, const std::vector<Selection>& selections) {
  // Arrays are projected entry by entry with the same selections; scalars, and objects with no
  // sub-selection, are returned whole.
  if (source.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : source) out.push_back(project(entry, selections));
    return out;
  }
  if (!source.is_object() || selections.empty()) return source;
  nlohmann::json out = nlohmann::json::object();
  for (const Selection& s : selections) {
    auto it = source.find(s.name);
    // Fields are read by name and written under their response key, with null for a field the
    // source lacks; e.g. the selection v: vin on {"vin":"X","id":"Y"} gives {"v":"X"}.
    out[s.responseKey] = it == source.end() ? nlohmann::json(nullptr) : project(*it, s.selections);
  }
  return out;
}

}  // namespace mobrix::sandbox::detail
