#pragma once
// The simulator's control language: one text line per command, answered by the lines of
// `received` or `help` and then always exactly one line "ok", "ok <data>" or "error <reason>",
// each ending with '\n'. The commands are a table: name, usage, handler.
#include "tools/kx2207-sim/adapter_model.h"

#include <string>
#include <vector>

namespace kxsim {

// What a transport does for the commands that reach past the adapter model.
class ControlHost {
public:
    virtual ~ControlHost() = default;
    // Takes the device away; false when it was not there.
    virtual bool Unplug() = 0;
    // Puts the device (back) in place; false with a reason.
    virtual bool Plug(std::string* error) = 0;
    // The controller is done: the transport ends after this answer.
    virtual void Quit() = 0;
    // The text of a file the controller names (a recorded session); false with a reason.
    virtual bool ReadFile(const std::string& path, std::string& text, std::string* error);
};

struct ControlCall {
    const std::string& line;              // the whole line, as typed
    const std::vector<std::string>& args; // its words, the command's name first
    AdapterModel& model;
    ControlHost& host;
};

struct ControlCommand {
    const char* name;
    const char* usage; // what `help` and a wrong call show
    std::string (*run)(const ControlCall& call);
};

const std::vector<ControlCommand>& ControlCommands();

// Runs one line against `model` and `host`; the answer as described above.
std::string ExecuteControl(const std::string& line, AdapterModel& model, ControlHost& host);

} // namespace kxsim
