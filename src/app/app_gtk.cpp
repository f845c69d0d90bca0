/*
 * Collects start-up components, runs their init steps in order, and ends the process through their
 * exit steps. Work from other threads reaches the GUI loop as one-shot sources on the default main
 * context. The thread that builds App is recorded as the GUI thread, and run_on_gui compares
 * against it to call directly or post.
 */
#include "app/app_gtk.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/fatal.h"
#include "presence/presence.h"

namespace lumora {

namespace {
std::thread::id gui_thread_id;
}  // namespace

// The application is built on the thread that will run the GUI loop.
App::App(ShellConfig config, int argc, char** argv) : config_(std::move(config)), argv_(argv, argv + argc) {
  gui_thread_id = std::this_thread::get_id();
}

std::vector<std::string> App::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& c : components_)
    if (!c.page_script.empty()) scripts.push_back(c.page_script);
  return scripts;
}

Presence& App::presence() const {
  if (!presence_) fatal(Failure::Build, "the presence manager is asked for before it was started");
  return *presence_;
}

Result<void> App::init_components() {
  for (auto& c : components_) {
    if (!c.init) continue;
    // Components before the failing one stay initialised; nothing is rolled back.
    if (auto r = c.init(*this); !r) return Error{c.name + ": " + r.error()};
  }
  return {};
}

void App::request_exit(int code) {
  // Posted even from the GUI thread, so the caller returns before the exit steps run.
  post_to_gui([this, code] { exit_now(code); });
}

void App::exit_now(int code) {
  for (auto& c : components_)
    if (c.on_exit) c.on_exit(*this);
  // _exit does not flush stdio, so buffered output would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads (the presence worker) may still run: skip static
  // destructors rather than race them.
  _exit(code);
}

bool on_gui_thread() { return std::this_thread::get_id() == gui_thread_id; }

void post_to_gui(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority, which would let busy event sources delay posted
  // work.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void run_on_gui(std::function<void()> fn) {
  if (on_gui_thread())
    fn();
  else
    post_to_gui(std::move(fn));
}

}  // namespace lumora
