/*
 * Picks the asset that answers a request path and unpacks Brotli data in memory. find_local_asset
 * reduces the path to a bare name and tries a few spellings of it through lookup; the pointer it
 * returns leads into the caller's table. brotli_decode is independent of that lookup, and neither
 * keeps state between calls.
 */
#include "bridge/local_assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <memory>

#include "platform/percent_decode.h"

namespace lumora::bridge {

namespace {

// Drops one leading slash from the table's key, so name must come without one. The first match
// wins, and case matters.
const LocalAsset* lookup(std::string_view name, const std::vector<LocalAsset>& assets) {
  for (const auto& a : assets) {
    std::string_view key = a.path;
    if (key.starts_with('/')) key.remove_prefix(1);
    if (key == name) return &a;
  }
  return nullptr;
}

}  // namespace

// For "/docs/?a=1" the path becomes "/docs" and the name "docs"; the candidates are then "docs",
// "docs.html", "docs/index.html" and "index.html", in that order.
const LocalAsset* find_local_asset(std::string_view request_path, const std::vector<LocalAsset>& assets) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  // A bad escape or an embedded NUL decodes to nothing; fall through to the index.
  std::string name = percent_decode_strict(path).value_or("");
  if (name.starts_with('/')) name.erase(0, 1);
  if (name.empty()) name = "index.html";
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")})
    if (const LocalAsset* a = lookup(candidate, assets)) return a;
  return nullptr;
}

Result<std::string> brotli_decode(std::string_view compressed) {
  // The deleter frees the decoder on each of the returns below.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return Error{"cannot create a Brotli decoder"};
  std::string out;
  size_t available_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  for (;;) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    auto status =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is kept before the status is looked at, since the last pass delivers bytes as well.
    // 40000 bytes need at least three passes through this buffer.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole input was handed over at the start, so a wish for more means that the data ends
    // too early.
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error{"the Brotli stream is truncated"};
    return Error{std::string("the Brotli stream is corrupt: ") +
                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
  }
}

}  // namespace lumora::bridge
