#pragma once
// The app-wide objects that every server window uses: how windows are made, what each window model is made
// with, the local servers, the directory, the open-windows register and the downloads, and the few app
// actions a window's cover calls. The app makes one for its whole life; tests make their own with fakes.

#include "page/Downloads.h"
#include "platform/Window.h"
#include "directory/KestroCommands.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"
#include "window/OpenWindows.h"
#include "window/VuWindowModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vu {

struct WindowServices {
    WindowPlatform& platform;
    VuWindowModel::Services model;
    std::shared_ptr<LocalVus> localVus;       // may be none
    std::shared_ptr<VuDirectory> directory;   // may be none
    std::shared_ptr<OpenWindows> windows;     // may be none: windows then register nowhere
    std::shared_ptr<Downloads> downloads;     // may be none
    // The user's home folder, for the routes of servers the directory does not list.
    std::filesystem::path home;
    // The app's display name, and whether the app is moving itself into the applications folder (named as
    // the user reads it).
    std::string appName;
    std::string appFolder;
    std::function<bool()> isMoving;
    // Starts a browser sign-in to the Kestro account (a signed-out cover's button); may be empty.
    std::function<void(const KestroSignIn&)> signIn;
    // Opens a file (a failed start's log) in the desktop's handler for it; may be empty.
    std::function<void(const std::filesystem::path&)> openFile;
    // A new window's size.
    int width = 1100;
    int height = 720;
};

} // namespace vu
