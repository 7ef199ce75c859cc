#pragma once
// Which data directory names a server, and which website data store its page keeps its cookies and site
// data in. Store identifiers are derived, never stored, so a server keeps the same store across launches:
// a local server's from the real path of its data directory, a Kestro server's from its gateway,
// organization and server names, whichever local server relays it.

#include "base/Uuid.h"

#include <filesystem>
#include <string_view>

namespace vu {

// The canonical form of a data directory: absolute, without trailing "/" (the root stays "/"), with links,
// "." and ".." resolved; a path that cannot be resolved (it does not exist yet) is kept unresolved.
std::filesystem::path vuDataDirectory(const std::filesystem::path& directory);

// The store of a server on this machine: the key is the path, one trailing "/" removed. Callers pass the
// canonical data directory.
Uuid vuDataStoreID(const std::filesystem::path& dataDirectory);
// The store of a Kestro server: the key is "kestro:{gateway}/{organization}/{server}" when neither id holds a
// "/", else "kestro2:" and the three parts, each with "%" and "/" escaped ("%25", "%2F"), joined by "/".
Uuid vuDataStoreID(std::string_view gateway, std::string_view organization, std::string_view server);
// The first 16 bytes, unaltered, of SHA-256 over "vu-drem:" and the key.
Uuid vuDataStoreKeyID(std::string_view key);

} // namespace vu
