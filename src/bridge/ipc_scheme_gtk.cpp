// The ipc request scheme: reads a POST without blocking, checks it, and
// answers through the command's one-shot responder.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "app/app_gtk.h"
#include "bridge/commands_gtk.h"
#include "bridge/ipc_request.h"
#include "bridge/transports_gtk.h"
#include "platform/gobject_ptr_gtk.h"

namespace lumora::bridge {

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

void finish(WebKitURISchemeRequest* request, const HttpResponse& r) {
  g_autoptr(GBytes) bytes = g_bytes_new(r.body.data(), r.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(r.body.size()));
  webkit_uri_scheme_response_set_status(response, guint(r.status), reason_phrase(r.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The page reads the type from the header map; the content type alone reads as null there.
  if (auto type = r.content_type(); !type.empty())
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers out;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->emplace_back(name, value);
        },
        &out);
  return out;
}

// One call in flight: the request, and the body read so far.
struct PendingCall {
  App* app;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string cmd;
  BodyKind kind = BodyKind::Json;
  std::string body;
  GObjectPtr<GInputStream> stream;
};

Responder responder_for(WebKitURISchemeRequest* request) {
  struct OneShot {
    GObjectPtr<WebKitURISchemeRequest> request;
    bool answered = false;
  };
  auto state = std::make_shared<OneShot>(OneShot{GObjectPtr<WebKitURISchemeRequest>::ref(request)});
  return [state](Reply reply) {
    auto answer = [state, reply = std::move(reply)] {
      if (state->answered) return;
      state->answered = true;
      finish(state->request.get(), reply_response(reply));
    };
    run_on_gui(std::move(answer));
  };
}

void body_read(std::unique_ptr<PendingCall> pending) {
  auto payload = decode_body(pending->kind, std::move(pending->body));
  if (!payload) return finish(pending->request.get(), malformed(payload.error()));
  run_command(*pending->app, pending->cmd, *payload, responder_for(pending->request.get()));
}

constexpr size_t kReadChunk = size_t{64} * 1024;

// One read, however it was made: a chunk grows the body; the end, a failure
// or a body over the limit answers the call. True: read on.
bool take(std::unique_ptr<PendingCall>& pending, const char* data, gssize size, const GError* error) {
  if (size < 0) {
    finish(pending->request.get(), malformed(std::string("cannot read the request body: ") + error->message));
    return false;
  }
  if (size == 0) {
    body_read(std::move(pending));
    return false;
  }
  if (pending->body.size() + size_t(size) > kMaxBodySize) {
    finish(pending->request.get(), malformed("request body is larger than 16 MiB"));
    return false;
  }
  pending->body.append(data, size_t(size));
  return true;
}

// Reads what the stream has now, without waiting. True: the rest is still
// to come; false: the call was answered.
bool read_available(std::unique_ptr<PendingCall>& pending) {
  char chunk[kReadChunk];
  for (;;) {
    g_autoptr(GError) error = nullptr;
    const gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(pending->stream.get()), chunk,
                                                              sizeof chunk, nullptr, &error);
    if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return true;
    if (!take(pending, chunk, n, error)) return false;
  }
}

void read_more(std::unique_ptr<PendingCall> pending) {
  GInputStream* stream = pending->stream.get();
  // A body the engine holds in memory is read whole here: the call runs in
  // this turn of the main loop, not two turns later.
  if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)) &&
      !read_available(pending))
    return;
  g_input_stream_read_bytes_async(
      stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GBytes) chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        gsize size = 0;
        const auto* bytes = chunk ? static_cast<const char*>(g_bytes_get_data(chunk, &size)) : nullptr;
        if (take(pending, bytes, chunk ? gssize(size) : -1, error)) read_more(std::move(pending));
      },
      pending.release());
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  const Headers headers = request_headers(request);
  const SchemeCall call{webkit_uri_scheme_request_get_http_method(request) ?: "GET",
                        webkit_uri_scheme_request_get_uri(request) ?: "", headers};
  CallVerdict verdict =
      decide_call(call, labels_of(webkit_uri_scheme_request_get_web_view(request)), invoke_key(), bridge->table);
  switch (verdict.kind) {
    case CallVerdict::Kind::Drop: return;
    case CallVerdict::Kind::WrongKey: {
      // Finished at once, so such calls cannot pile up; the page sees a
      // failed load like any other, with nothing that says why.
      g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "failed");
      webkit_uri_scheme_request_finish_error(request, error);
      return report_wrong_key(verdict.cmd);
    }
    case CallVerdict::Kind::Malformed: return finish(request, verdict.response);
    case CallVerdict::Kind::Refused: return finish(request, reply_response(verdict.reply));
    case CallVerdict::Kind::Run: break;
  }
  auto pending = std::make_unique<PendingCall>();
  pending->app = &bridge->app;
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->cmd = std::move(verdict.cmd);
  pending->kind = verdict.body;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return body_read(std::move(pending));
  pending->stream.reset(body);  // transfer full
  read_more(std::move(pending));
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* context, Bridge& bridge) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &bridge, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // From an https page a fetch to a scheme that is not secure is mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

}  // namespace lumora::bridge
