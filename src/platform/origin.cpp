/*
 * Origins are compared as serialised text, with Url doing the parsing and normalising.
 */
#include "platform/origin.h"

namespace lumora {

std::optional<Origin> Origin::of(const Url& url) {
  std::string text = url.origin();
  // Opaque origins all serialise to "null", so kept as text two unrelated ones would compare
  // equal.
  if (text == "null") return std::nullopt;
  return Origin(std::move(text));
}

std::optional<Origin> Origin::parse(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  return of(*parsed);
}

bool Origin::contains(std::string_view url) const {
  auto other = parse(url);
  return other && *other == *this;
}

bool origin_is_normalised(std::string_view setting) {
  auto origin = Origin::parse(setting);
  return origin && origin->text() == setting;
}

}  // namespace lumora
