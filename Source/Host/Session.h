// Session: what every display mode needs first, the saver's module and the connection to the X
// display. It owns both; the connection is closed first, when the module's views are gone.
#pragma once

#include "SaverBundle.h"
#include "XConnection.h"

#include <filesystem>
#include <memory>

struct CommandLine;

struct Session {
    std::unique_ptr<SaverModule> module;
    std::unique_ptr<XConnection> x; // closed first: the module's views are gone by then
};

// Opens the display and loads the module, or says why not (one line) and gives false.
bool openSession(const CommandLine& line, const std::filesystem::path& bundleFolder,
                 Session& session);
