// The URL Pattern conformance vectors (tests/data/wpt/urlpatterntestdata.json), for
// the forms the matcher supports; the rest must fail to compile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/url_pattern.h"

namespace {

using lumora::UrlPattern;
using lumora::UrlPatternInit;
using nlohmann::json;
using Component = UrlPattern::Component;

// The file holds lone UTF-16 surrogates, which a JavaScript caller would see
// as U+FFFD; the JSON reader rejects them, so they are replaced first.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](size_t i) -> int {  // 1 high, 2 low, 0 neither
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    unsigned v = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    return v >= 0xD800 && v <= 0xDBFF ? 1 : v >= 0xDC00 && v <= 0xDFFF ? 2 : 0;
  };
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    int kind = surrogate_at(i);
    if (kind == 1 && surrogate_at(i + 6) == 2) {
      out.append(text, i, 12);
      i += 11;
    } else if (kind != 0) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(text, i, 2);
      i += 1;
    }
  }
  return out;
}

// Independent of the matcher: whether pattern text uses a named group, a
// regexp group other than "(.*)" or a modifier.
bool uses_unsupported_syntax(const std::string& s) {
  char previous = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == '\\') {
      ++i;
      previous = 'x';
      continue;
    }
    if (c == '(') {
      if (s.compare(i, 4, "(.*)") != 0) return true;
      i += 3;
      c = ')';
    } else if (c == ':' && i + 1 < s.size()) {
      unsigned char next = s[i + 1];
      if (std::isalpha(next) || next == '_' || next == '$' || next >= 0x80) return true;
    } else if ((c == '?' || c == '+' || c == '*') && (previous == '*' || previous == ')' || previous == '}')) {
      return true;
    }
    previous = char(c);
  }
  return false;
}

const std::pair<const char*, Component> kComponents[] = {
    {"protocol", Component::Protocol}, {"username", Component::Username}, {"password", Component::Password},
    {"hostname", Component::Hostname}, {"port", Component::Port},         {"pathname", Component::Pathname},
    {"search", Component::Search},     {"hash", Component::Hash},
};

UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  auto get = [&](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = j[key].get<std::string>();
  };
  get("protocol", init.protocol);
  get("username", init.username);
  get("password", init.password);
  get("hostname", init.hostname);
  get("port", init.port);
  get("pathname", init.pathname);
  get("search", init.search);
  get("hash", init.hash);
  get("baseURL", init.base_url);
  return init;
}

struct Tally {
  int total = 0, ran = 0, passed = 0, rejected_unsupported = 0, skipped = 0;
};

TEST(UrlPatternConformance, SupportedFormsMatchAndTheRestIsRejected) {
  std::ifstream in(std::filesystem::path(LUMORA_WPT_DIR) / "urlpatterntestdata.json");
  if (!in) FAIL() << LUMORA_WPT_DIR << "/urlpatterntestdata.json is missing (tools/import-wpt writes it)";
  std::stringstream text;
  text << in.rdbuf();
  const json data = json::parse(replace_lone_surrogates(text.str()));
  Tally t;
  for (const json& c : data) {
    ++t.total;
    const json& args = c.at("pattern");
    const std::string where = "pattern " + args.dump();
    // Options (ignoreCase) are not offered, nor an init with a separate base.
    bool expressible = args.size() <= 2;
    for (size_t i = 0; i < args.size(); ++i)
      if (args[i].is_object() && (i > 0 || args[i].contains("ignoreCase"))) expressible = false;
    if (args.size() == 2 && !(args[0].is_string() && args[1].is_string())) expressible = false;
    if (!expressible) {
      ++t.skipped;
      continue;
    }
    bool unsupported = false;
    if (!args.empty() && args[0].is_string()) unsupported = uses_unsupported_syntax(args[0]);
    if (!args.empty() && args[0].is_object())
      for (auto& [key, value] : args[0].items())
        if (key != "baseURL" && uses_unsupported_syntax(value)) unsupported = true;

    auto compiled = args.empty()          ? UrlPattern::compile(UrlPatternInit{})
                    : args[0].is_object() ? UrlPattern::compile(to_init(args[0]))
                    : args.size() == 2    ? UrlPattern::compile(args[0].get<std::string>(), args[1].get<std::string>())
                                          : UrlPattern::compile(args[0].get<std::string>());
    // A const json reads a missing key as undefined behaviour: ask first.
    const bool expect_error = c.contains("expected_obj") && c["expected_obj"] == "error";
    if (expect_error) {
      ++t.ran;
      if (compiled.ok())
        ADD_FAILURE() << where << ": compiled, expected an error";
      else
        ++t.passed;
      continue;
    }
    if (!compiled.ok()) {
      if (unsupported && compiled.error().find("not supported") != std::string::npos) {
        ++t.rejected_unsupported;
      } else {
        ++t.ran;
        ADD_FAILURE() << where << ": " << compiled.error();
      }
      continue;
    }
    ++t.ran;
    bool ok = true;
    if (c.contains("expected_obj")) {
      for (auto& [name, component] : kComponents) {
        if (!c["expected_obj"].contains(name)) continue;
        const std::string expected = c["expected_obj"][name];
        if (compiled->pattern(component) != expected) {
          ADD_FAILURE() << where << ": " << name << " '" << compiled->pattern(component) << "' expected '" << expected
                        << "'";
          ok = false;
        }
      }
    }
    for (const json& empty : c.value("exactly_empty_components", json::array()))
      for (auto& [name, component] : kComponents)
        if (empty == name && !compiled->pattern(component).empty()) {
          ADD_FAILURE() << where << ": " << name << " should be empty, is '" << compiled->pattern(component) << "'";
          ok = false;
        }
    const json& inputs = c.value("inputs", json::array());
    if (c.contains("expected_match") && c["expected_match"] != "error" && !inputs.empty()) {
      const bool expected = !c["expected_match"].is_null();
      bool actual;
      if (inputs[0].is_object())
        actual = compiled->test(to_init(inputs[0]));
      else if (inputs.size() == 2)
        actual = compiled->test(inputs[0].get<std::string>(), inputs[1].get<std::string>());
      else
        actual = compiled->test(inputs[0].get<std::string>());
      if (actual != expected) {
        ADD_FAILURE() << where << " input " << inputs.dump() << ": " << (actual ? "matched" : "did not match");
        ok = false;
      }
    }
    if (ok) ++t.passed;
  }
  std::cout << "[ RESULT   ] urlpatterntestdata.json: " << t.total << " cases; " << t.ran << " ran, " << t.passed
            << " passed; " << t.rejected_unsupported << " rejected at compile for unsupported syntax; " << t.skipped
            << " not expressible (options or an init with a separate base)\n";
}

}  // namespace
