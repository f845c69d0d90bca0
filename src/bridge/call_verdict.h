// How a page call is answered, decided once for both transports from what
// the transport read: dropped, answered as malformed, refused, or run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/access_table.h"
#include "bridge/call.h"
#include "bridge/ipc_request.h"

namespace lumora::bridge {

// A POST (or any method) on the ipc scheme, as the scheme handler read it.
struct SchemeCall {
  std::string_view method;
  std::string_view uri;
  const Headers& headers;
};

// A message posted to the fallback handler. The handler reports no sender,
// and the window may already show another document than the one that
// posted it: the caller's origin is the one its message carries with the key.
struct MessageCall {
  std::optional<std::string_view> text;  // nullopt: the message was not a string
};

// The labels of the calling window and web view ("" when one has none).
struct Labels {
  std::string window;
  std::string webview;
};

struct CallVerdict {
  enum class Kind {
    Drop,       // no answer of any kind
    WrongKey,   // refused without a word; the transport reports the command
    Malformed,  // the scheme answers `response` as is (also the method answers)
    Refused,    // `reply`, an error, goes back through the transport
    Run,        // the command runs
  };
  Kind kind = Kind::Drop;
  std::string cmd;                   // WrongKey, Refused, Run
  HttpResponse response;             // Malformed
  Reply reply;                       // Refused
  uint32_t callback = 0, error = 0;  // the page's callback ids (Refused, Run)
  BodyKind body = BodyKind::Json;    // Run on the scheme: how to read the body
  Payload payload;                   // Run on the fallback: the arguments
};

// The one pipeline. view: the labels of the web view the call came from,
// nullopt when there is none. Order of checks, as the page observes it:
//   scheme:   method; headers and URI (500 with the fault); key; web view;
//             access tables; run (the body is read after this, only to run).
//   fallback: a string holding an object with cmd and two ids (else
//             nothing); key; web view (else nothing); access tables; run.
// A call without a key comes from a document of an origin without a grant,
// which never holds the key: it gets the access tables' refusal and never
// runs. A wrong key is dropped.
CallVerdict decide_call(const std::variant<SchemeCall, MessageCall>& call, const std::optional<Labels>& view,
                        std::string_view expected_key, const AccessTable& table);

// The caller's origin for a fallback message, from the origin text it
// carries; an opaque or absent origin matches no grant.
CallOrigin page_call_origin(std::string_view origin);

}  // namespace lumora::bridge
