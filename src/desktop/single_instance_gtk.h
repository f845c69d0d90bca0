// One instance per user: the first claims a name on the session bus and
// serves the hand-off object; a later launch hands its arguments over and exits.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/app_gtk.h"
#include "desktop/bus_names.h"
#include "desktop/hand_off.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

// Held by the application: the name (always) and, for the first instance, the
// connection that owns it, held open until the process ends.
struct SingleInstanceState {
  std::string bus_name;
  GDBusConnection* connection = nullptr;
};

// Runs on the GUI thread for each call received, in the order received. A
// call that arrives while the program is still starting waits there for the
// set-up step, so no hand-off is lost.
using HandOffCallback =
    std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd, const LaunchTokens& tokens)>;

// How long a later launch waits for the running instance to take its
// arguments, and the first instance for the bus to release its name at quit.
inline constexpr std::chrono::seconds kHandOffBound{5};
inline constexpr std::chrono::milliseconds kReleaseBound{1000};

// Said on standard error when the running instance does not answer in time;
// the launch then exits with kNoAnswerStatus.
inline constexpr const char* kNoAnswerLine = "o Lumora aberto não respondeu";
inline constexpr const char* kTooLargeLine = "os argumentos são grandes demais para o Lumora aberto";
inline constexpr int kNoAnswerStatus = 1;

// Start-up component: claims the name, or hands off and exits. Its init runs
// before the display is opened, so a later launch never needs one.
Component single_instance_component(const HandOffCallback& on_hand_off);

}  // namespace lumora
