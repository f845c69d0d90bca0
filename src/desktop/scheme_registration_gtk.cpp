#include "desktop/scheme_registration_gtk.h"

#include <gio/gio.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "desktop/desktop_entry.h"
#include "desktop/session_bus_gtk.h"
#include "platform/cancel_after_gtk.h"
#include "platform/env.h"
#include "platform/link_target.h"

namespace lumora {

namespace {

std::atomic<std::chrono::milliseconds::rep> tool_bound_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(kRegistrationToolBound).count()};

// Process groups of the tools running now, ended at quit.
std::mutex running_mutex;
std::set<pid_t> running_groups;

class RunningTool {
 public:
  explicit RunningTool(pid_t group) : group_(group) {
    std::lock_guard lock(running_mutex);
    running_groups.insert(group_);
  }
  ~RunningTool() {
    std::lock_guard lock(running_mutex);
    running_groups.erase(group_);
  }
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

 private:
  pid_t group_;
};

// Runs program with args, inheriting standard input, output and error.
// Only a failure to start it is an error; its exit status is not looked at.
// A tool that hangs is ended, with whatever it started, once the bound passes.
Result<void> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<const char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_INHERIT);
  g_auto(GStrv) envp = with_programs_session_bus(g_get_environ());
  g_subprocess_launcher_set_environ(launcher, envp);
  // A group of its own, so ending it reaches the programs it starts.
  GSpawnChildSetupFunc own_group = [](gpointer) { setpgid(0, 0); };
  g_subprocess_launcher_set_child_setup(launcher, own_group, nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) child = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  if (!child) return Error{"cannot run " + argv[0] + ": " + error->message};
  const char* id = g_subprocess_get_identifier(child);
  if (!id) return {};  // already ended
  const pid_t group = pid_t(std::atol(id));
  RunningTool running(group);
  const std::chrono::milliseconds bound(tool_bound_ms.load());
  CancelAfter guard(bound);
  if (!g_subprocess_wait(child, guard.cancellable(), nullptr)) {
    g_debug("%s did not finish within %lld ms; ended it", argv[0].c_str(), static_cast<long long>(bound.count()));
    kill(-group, SIGKILL);
    g_subprocess_wait(child, nullptr, nullptr);
  }
  return {};
}

// Where the handler entry is written, and what it holds now.
struct HandlerPlace {
  std::string write_to;
  std::optional<std::string> existing;
};

std::optional<std::string> read_file(const std::string& path) {
  gchar* bytes = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path.c_str(), &bytes, &length, &error)) {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      g_debug("scheme registration: cannot read %s, writing it anew: %s", path.c_str(), error->message);
    return std::nullopt;
  }
  std::string text(bytes, length);
  g_free(bytes);
  return text;
}

// A link in our file's place is followed only to our own entry (a dotfiles
// folder): anything else it points to is left untouched, and a file of ours
// takes the link's place.
HandlerPlace handler_place(const std::string& path, const std::string& file_name) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return HandlerPlace{path, read_file(path)};
  auto target = final_link_target(path);
  std::optional<std::string> content;
  if (target && stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) content = read_file(*target);
  if (target && link_target_is_our_entry(file_name, *target, content)) return HandlerPlace{*target, content};
  g_debug("scheme registration: %s links to %s, which is not our entry; replacing the link with our own file",
          path.c_str(), target ? target->c_str() : target.error().c_str());
  return HandlerPlace{path, std::nullopt};
}

}  // namespace

Result<RegistrationContext> current_registration_context(const ShellConfig& config) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* exe = g_file_read_link("/proc/self/exe", &error);
  if (!exe) return Error{std::string("cannot find the running executable: ") + error->message};
  const char* home = g_get_home_dir();  // HOME, else the password database
  return RegistrationContext{exe, env_value("APPIMAGE"), env_value("XDG_DATA_HOME"), home ? home : "",
                             config.product_name};
}

Result<void> register_url_scheme(const RegistrationContext& context, const std::string& scheme) {
  const std::string file_name = handler_file_name(context.executable_path);
  const std::string& program = context.appimage ? *context.appimage : context.executable_path;
  // A key file holds UTF-8 only: such an Exec line would launch nothing.
  if (!g_utf8_validate(program.data(), gssize(program.size()), nullptr))
    return Error{"the program path is not UTF-8, so no handler file can name it"};
  const std::string exec = exec_value(program);
  const std::string mime = scheme_mime_type(scheme);

  auto data = user_data_folder(context.xdg_data_home, context.home);
  if (!data) return Error{"no home folder"};
  g_autofree char* folder = g_build_filename(data->c_str(), "applications", nullptr);
  if (g_mkdir_with_parents(folder, 0755) != 0)
    return Error{std::string("cannot create ") + folder + ": " + g_strerror(errno)};
  g_autofree char* path = g_build_filename(folder, file_name.c_str(), nullptr);

  const HandlerPlace place = handler_place(path, file_name);
  auto update = update_handler_entry(place.existing, context.product_name, exec, mime);
  if (update.action != EntryUpdate::Action::Unchanged) {
    // Written beside the file and renamed over it: a reader never sees half
    // a file, and a link in the place is replaced, never followed.
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(place.write_to.c_str(), update.text.data(), gssize(update.text.size()), &error))
      return Error{"cannot write " + place.write_to + ": " + error->message};
  }

  if (auto r = run_and_wait({"update-desktop-database", folder}); !r) return r;
  return run_and_wait({"xdg-mime", "default", file_name, mime});
}

void end_registration_tools() {
  std::lock_guard lock(running_mutex);
  for (pid_t group : running_groups) kill(-group, SIGKILL);
}

void set_registration_tool_bound_for_tests(std::chrono::milliseconds bound) { tool_bound_ms = bound.count(); }

void start_scheme_registration(App& app) {
  struct Job {
    Result<RegistrationContext> context;
    std::vector<std::string> schemes;
  };
  // Off the GUI thread: the database tools can take a while and the window
  // should not freeze meanwhile.
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task,
                       new Job{current_registration_context(app.config()), app.config().deep_link.desktop_schemes},
                       [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    if (!job->context) {
      g_debug("scheme registration: %s", job->context.error().c_str());
    } else {
      for (const auto& scheme : job->schemes)
        if (auto r = register_url_scheme(*job->context, scheme); !r) {
          g_debug("the %s scheme is not registered: %s", scheme.c_str(), r.error().c_str());
          break;
        }
    }
    g_task_return_boolean(task, TRUE);
  });
}

}  // namespace lumora
