// The automation object "Brevik.Application" on the session bus.
//
// A process started by an automation client owns the bus name and serves a factory object;
// one call of CreateObject on it makes the application's object and answers its path. The
// factory is for single use: once it has made the object, the process gives the name up and
// takes the factory away, so the next client is served by a newly started instance (the bus
// starts one through the activation file: the one installed with the program, or, for a
// program run from its build folder, the copy that a start by the user writes). The object
// lives until its client calls Release on it or the client's connection goes away.
//
// Without a session bus nothing is served and nothing is said.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class Dialog;

inline constexpr const char* kAutomationService = "Brevik.Application";
inline constexpr const char* kAutomationFactoryPath = "/Brevik/Application";
inline constexpr const char* kAutomationFactoryInterface = "Brevik.Application.Factory";
inline constexpr const char* kAutomationCreateMethod = "CreateObject";
inline constexpr const char* kAutomationObjectPath = "/Brevik/Application/Object";
inline constexpr const char* kAutomationObjectInterface = "Brevik.Application.Object";
inline constexpr const char* kAutomationReleaseMethod = "Release";
// The switch with which the bus starts the program for a client.
inline constexpr const char* kAutomationSwitch = "-Automation";

// The object a client holds; destroying it is its release.
class AutomationObject {
public:
    AutomationObject() = default;
    virtual ~AutomationObject() = default;
    AutomationObject(const AutomationObject&) = delete;
    AutomationObject& operator=(const AutomationObject&) = delete;
};

// Makes the object for a client; null refuses the creation.
using AutomationFactory = std::function<std::unique_ptr<AutomationObject>()>;

// Owns the bus name and serves the factory. False when there is no session bus or another
// process owns the name; the panel then runs without automation.
bool RegisterAutomationRunning(AutomationFactory factory);

// Writes the activation file of the bus name for the running executable (with
// kAutomationSwitch), when a session bus is there, the program runs from its build folder
// (a CMakeCache.txt in its folder or one above) and no installed activation file exists
// (beside the program in <prefix>/share, in $XDG_DATA_DIRS, or a file in its own place that
// starts a program outside any build folder). False when nothing was written; callers do
// not report it.
bool UpdateAutomationRegistration();

// The activation file: $XDG_DATA_HOME/dbus-1/services/Brevik.Application.service, where
// XDG_DATA_HOME defaults to ~/.local/share. Empty when neither is known.
std::string AutomationRegistrationPath();

// The activation file's Exec line for an executable, quoted for the bus's parser; empty when
// the path cannot be written on one line.
std::string AutomationExecLine(const std::string& executable);

// False while another window's modal run (a screen, a message box) blocks the dialog.
bool IsDialogEnabled(const Dialog& dialog);

}  // namespace ui
