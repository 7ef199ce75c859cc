// Reads the login environment the way a server's start does, through the shell named first, and writes the
// value of the variable named second (or "absent") to the file named third. The terminal test runs it as
// the leader of a session whose controlling terminal is a pseudo-terminal, as an app started from a
// terminal is.

#include "base/MainLoop.h"
#include "base/Task.h"
#include "runtime/LoginEnvironment.h"

#include <chrono>
#include <fstream>
#include <optional>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (argc != 4)
        return 2;
    std::optional<vu::LoginEnvironment::Environment> read;
    vu::spawn(vu::LoginEnvironment::read(argv[1], 8s), [&](vu::LoginEnvironment::Environment environment) {
        read = std::move(environment);
    });
    if (!vu::runMainLoopUntil([&] { return read.has_value(); }, 30s))
        return 3;
    auto found = read->find(argv[2]);
    std::ofstream(argv[3]) << (found == read->end() ? std::string("absent") : found->second);
    return 0;
}
