#pragma once
// A web engine whose data stays in a test's own folder.

#include "platform/gtk/GtkWebEngine.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

namespace vu::test {

// Points the XDG folders into `home`, so that whatever the engine keeps of its own stays there, starts GTK and
// makes an engine with its websites and cache under `home`. The caller owns the engine.
inline GtkWebEngine* engineIn(const std::filesystem::path& home)
{
    for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME" })
        setenv(name, (home / name).c_str(), 1);
    gtk_init();
    return new GtkWebEngine(home / "websites", home / "cache");
}

} // namespace vu::test
