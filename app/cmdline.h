// The panel's command line, read before the window system is touched: --help and --version
// answer without a display, an unknown option ends the start with one line and status 2.
// The automation switches and Qt's own options are passed on to the framework. --backup,
// --restore, --export-programs, --undo-restore and --history run the panel without a window
// (Tool).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "history/store.h"

struct CommandLine {
    enum class Action { Run, Help, Version, Error, Tool };
    // The work of a start without a window.
    enum class Tool { None, Backup, Restore, Export, UndoRestore, History };
    Action action = Action::Run;
    Tool tool = Tool::None;
    std::string traceFile;            // --trace FILE; empty when not given
    std::string mqttUrl;              // --mqtt URL; empty when not given
    std::string machine;              // --machine NAME; empty when not given
    std::string error;                // Error: the one line for standard error
    std::vector<std::string> passOn;  // automation switches and Qt's options, in order
    std::string platform;             // -platform NAME; empty when not given
    std::string display;              // -display DISPLAY; empty when not given
    // Tool: the folder of --backup and --export-programs, the file of --restore.
    std::string target;
    std::string programs;  // --programs LIST (none: every program held)
    bool programsGiven = false;
    int com = 1;               // --com N
    std::string passwordFile;  // --password-file FILE; empty when not given
    bool yes = false;          // --yes
    // --history [TABLE] with --stats, --csv, --since, --until, --program and --machine.
    history::Table historyTable = history::Table::Runs;
    bool historyTableGiven = false;
    history::Filter historyFilter;
    bool historyStats = false;
    bool csv = false;
};

// "/Embedding", "-Automation" and the like: a slash or a hyphen and the name, in any case.
bool IsSwitch(const std::string& arg, const char* name);

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// True when the window system has somewhere to go: a platform named (-platform or
// QT_QPA_PLATFORM) or a display (DISPLAY, WAYLAND_DISPLAY or -display). `env` reads the
// environment (getenv).
bool DisplayGiven(const CommandLine& line, const std::function<const char*(const char*)>& env);

// The text of --help (every option, both with and without a window) and of --version for the program named `program`.
std::string UsageText(const std::string& program);
std::string VersionText(const std::string& program);

// Exit status of a start refused for its command line.
constexpr int EXIT_USAGE = 2;
