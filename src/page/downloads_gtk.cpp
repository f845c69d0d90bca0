#include "page/downloads_gtk.h"

#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/config.h"
#include "desktop/notification_gtk.h"
#include "page/downloads.h"
#include "page/user_activation_gtk.h"
#include "platform/origin.h"

namespace lumora {

namespace {

constexpr const char* kWatchKey = "lumora-download-watch";

// What the gate needs to know about the view that starts downloads.
struct DownloadWatch {
  DownloadGate gate;
  std::optional<Origin> service;
  // The newest navigations the view let through, and their gestures: every
  // download a page starts follows one (a link, a form, a frame's load),
  // though others may come between.
  std::deque<std::pair<std::string, Gesture>> navigations;
  static constexpr size_t kNavigationsKept = 32;

  // The gesture of the newest navigation to uri; one the page did not
  // navigate to was started by the program's own menu, on a press.
  Gesture gesture_of_navigation(std::string_view uri) const {
    for (auto it = navigations.rbegin(); it != navigations.rend(); ++it)
      if (it->first == uri) return it->second;
    return Gesture::Yes;
  }
};

DownloadWatch* watch_of(WebKitWebView* view) {
  return view ? static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(view), kWatchKey)) : nullptr;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (auto* watch = watch_of(view)) {
    watch->navigations.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                                    gesture_of(action));
    if (watch->navigations.size() > DownloadWatch::kNavigationsKept) watch->navigations.pop_front();
  }
  return FALSE;
}

// Paths handed to downloads still running: two at once with one name must
// not both pick the same free name before either file exists.
std::set<std::string>& reserved() {
  static std::set<std::string> paths;
  return paths;
}

// What we know of one download; it lives as long as the download does.
struct DownloadRecord {
  explicit DownloadRecord(const ShellConfig& c) : config(c) {}
  DownloadRecord(const DownloadRecord&) = delete;
  ~DownloadRecord() {
    if (!path.empty()) reserved().erase(path);
  }
  const ShellConfig& config;
  std::string path;     // the reserved destination; empty until decided
  bool failed = false;  // WebKit ends a failed download with "finished" too
};

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer data) {
  auto* record = static_cast<DownloadRecord*>(data);
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder = download_folder(xdg ? xdg : "", g_get_home_dir());
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    g_debug("cannot create %s: %s", folder.c_str(), g_strerror(errno));
  auto name = free_file_name(safe_file_name(suggested ? suggested : ""), [&](const std::string& candidate) {
    g_autofree char* path = g_build_filename(folder.c_str(), candidate.c_str(), nullptr);
    return reserved().count(path) || g_file_test(path, G_FILE_TEST_EXISTS) || g_file_test(path, G_FILE_TEST_IS_SYMLINK);
  });
  if (!name) {
    g_debug("no free name for %s in %s", suggested, folder.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree char* path = g_build_filename(folder.c_str(), name->c_str(), nullptr);
  if (!record->path.empty()) reserved().erase(record->path);
  record->path = path;
  reserved().insert(record->path);
  g_autofree char* uri = g_filename_to_uri(path, nullptr, nullptr);
  // A file that appears meanwhile makes the download fail, never lose data.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// The file's name and folder, from the destination WebKit wrote to.
std::pair<std::string, std::string> where(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination) return {};
  g_autofree char* path = g_filename_from_uri(destination, nullptr, nullptr);
  if (!path) path = g_strdup(destination);
  g_autofree char* name = g_path_get_basename(path);
  g_autofree char* folder = g_path_get_dirname(path);
  g_autofree char* shown_name = g_filename_display_name(name);
  g_autofree char* shown_folder = g_filename_display_name(folder);
  return {shown_name, shown_folder};
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* record = static_cast<DownloadRecord*>(data);
  record->failed = true;
  g_debug("download failed: %s", error->message);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  auto [name, folder] = where(download);
  if (name.empty()) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* suggested = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
    name = safe_file_name(suggested ? suggested : "");
  }
  notify_desktop(record->config, download_notice(DownloadOutcome::Failed, name, folder));
}

void on_finished(WebKitDownload* download, gpointer data) {
  const auto* record = static_cast<const DownloadRecord*>(data);
  if (record->failed) return;
  // It also calls a transfer that the server cut short finished.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  const guint64 received = webkit_download_get_received_data_length(download);
  const auto outcome = finished_outcome(announced, received);
  if (outcome == DownloadOutcome::Failed)
    g_debug("download cut short at %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT " bytes", received, announced);
  auto [name, folder] = where(download);
  const char* saved = outcome == DownloadOutcome::Saved ? webkit_download_get_destination(download) : nullptr;
  notify_desktop(record->config, download_notice(outcome, name, folder), saved ? saved : "");
}

const char* refusal(DownloadGate::Verdict verdict) {
  switch (verdict) {
    case DownloadGate::Verdict::NotFromTheService: return "not from the service's documents";
    case DownloadGate::Verdict::NoActivation: return "no user activation left";
    case DownloadGate::Verdict::TooMany: return "too many without the user";
    default: return nullptr;
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* watch = watch_of(view);
  auto* activation = user_activation_of(view);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : "";
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  auto verdict = DownloadGate::Verdict::NotFromTheService;
  if (watch && activation && watch->service) {
    const Gesture gesture = watch->gesture_of_navigation(uri);
    verdict = watch->gate.decide(download_initiator(referer ? referer : "", uri, *watch->service), gesture, *activation,
                                 DownloadGate::Clock::now());
  }
  if (const char* why = refusal(verdict)) {
    g_debug("download refused (%s): %s", why, uri);
    // Cancelled before any handler is connected: no file, no notification.
    webkit_download_cancel(download);
    return;
  }
  auto* record = new DownloadRecord(*static_cast<const ShellConfig*>(data));
  g_object_weak_ref(
      G_OBJECT(download), [](gpointer record, GObject*) { delete static_cast<DownloadRecord*>(record); }, record);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), record);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), record);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), record);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config) {
  auto* watch = new DownloadWatch();
  watch->service = Origin::parse(config.service_origin);
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch, [](gpointer p) { delete static_cast<DownloadWatch*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), const_cast<ShellConfig*>(&config));
}

}  // namespace lumora
