#pragma once
// Where the app keeps things on disk, from the XDG base directories and HOME.

#include <filesystem>

namespace vu {

std::filesystem::path homeFolder();            // $HOME, else the password database's entry
std::filesystem::path configFolder();          // $XDG_CONFIG_HOME/com.mollwick.vu-drem
std::filesystem::path dataFolder();            // $XDG_DATA_HOME/com.mollwick.vu-drem
std::filesystem::path cacheFolder();           // $XDG_CACHE_HOME/com.mollwick.vu-drem
std::filesystem::path userDownloadsFolder();   // the XDG download folder; empty when there is none

} // namespace vu
