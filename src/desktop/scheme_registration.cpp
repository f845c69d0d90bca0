/*
 * Makes the running program the handler of its configured URL schemes, off the GUI thread.
 * start_scheme_registration gathers the executable path, environment values and scheme list on the
 * calling thread and hands them to a worker, which takes the schemes in turn. For each one the
 * handler entry in the user's applications folder is created or updated first, and the two desktop
 * tools run after it, since they work on what that folder holds. Failures end up as debug messages
 * and do not reach the caller.
 */
#include "desktop/scheme_registration.h"

#include <gio/gio.h>

#include <cerrno>

#include "desktop/desktop_entry.h"
#include "platform/env.h"

namespace lumora {

namespace {

// Runs program with args, inheriting standard input, output and error.
// Only a failure to start it is an error; its exit status is not looked at.
Result<void> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The spawn call wants mutable pointers but does not write through them. They borrow from argv,
  // which outlives this blocking call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  int status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN), nullptr, nullptr, nullptr,
                    nullptr, &status, &error))
    return Error{"cannot run " + argv[0] + ": " + error->message};
  return {};
}

}  // namespace

Result<RegistrationContext> current_registration_context(const ShellConfig& config) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* exe = g_file_read_link("/proc/self/exe", &error);
  if (!exe) return Error{std::string("cannot find the running executable: ") + error->message};
  const char* home = g_get_home_dir();  // HOME, else the password database
  return RegistrationContext{exe, env_value("APPIMAGE"), env_value("XDG_DATA_HOME"), home ? home : "", config.product_name};
}

Result<void> register_url_scheme(const RegistrationContext& context, const std::string& scheme) {
  const std::string file_name = handler_file_name(context.executable_path);
  // Inside an AppImage, /proc/self/exe lies in a mount that is gone after the run, so Exec has to
  // name the AppImage file itself.
  const std::string exec = exec_value(context.appimage ? *context.appimage : context.executable_path);
  const std::string mime = scheme_mime_type(scheme);

  auto data = user_data_folder(context.xdg_data_home, context.home);
  if (!data) return Error{"no home folder"};
  g_autofree char* folder = g_build_filename(data->c_str(), "applications", nullptr);
  if (g_mkdir_with_parents(folder, 0755) != 0)
    return Error{std::string("cannot create ") + folder + ": " + g_strerror(errno)};
  g_autofree char* path = g_build_filename(folder, file_name.c_str(), nullptr);

  // Stays empty both when the file is missing and when it cannot be read; only the second case is
  // logged.
  std::optional<std::string> existing;
  gchar* bytes = nullptr;
  gsize length = 0;
  g_autoptr(GError) read_error = nullptr;
  if (g_file_get_contents(path, &bytes, &length, &read_error)) {
    existing.emplace(bytes, length);
    g_free(bytes);
  } else if (!g_error_matches(read_error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    g_debug("scheme registration: cannot read %s, writing it anew: %s", path, read_error->message);
  }
  auto update = update_handler_entry(existing, context.product_name, exec, mime);
  if (update.action == EntryUpdate::Action::Create || update.action == EntryUpdate::Action::Rewrite) {
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(path, update.text.data(), gssize(update.text.size()), &error))
      return Error{std::string("cannot write ") + path + ": " + error->message};
  }

  // Reached even when the entry needed no write. If this tool cannot be started, xdg-mime is
  // skipped; a nonzero exit status does not stop it.
  if (auto r = run_and_wait({"update-desktop-database", folder}); !r) return r;
  return run_and_wait({"xdg-mime", "default", file_name, mime});
}

void start_scheme_registration(App& app) {
  struct Job {
    Result<RegistrationContext> context;
    std::vector<std::string> schemes;
  };
  // Off the GUI thread: the database tools can take a while and the window
  // should not freeze meanwhile.
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  // The job holds copies, so the worker does not touch app. The task owns the job and deletes it.
  g_task_set_task_data(task,
                       new Job{current_registration_context(app.config()), app.config().deep_link.desktop_schemes},
                       [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    if (!job->context) {
      g_debug("scheme registration: %s", job->context.error().c_str());
    } else {
      // With schemes a, b and c, a failure at b leaves a registered and c untried.
      for (const auto& scheme : job->schemes)
        if (auto registered = register_url_scheme(*job->context, scheme); !registered) {
          g_debug("scheme registration of %s: %s", scheme.c_str(), registered.error().c_str());
          break;
        }
    }
    g_task_return_boolean(task, TRUE);
  });
}

}  // namespace lumora
