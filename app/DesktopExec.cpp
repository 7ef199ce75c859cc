// Prints the program word of the app's desktop entry for the executable at the path given, for the build and
// install steps that write the entry: the path as it is when nothing in it means anything to the
// desktop-entry rules (desktops take a quoted first word, quotes and all, as the program's name), else quoted
// and escaped as the autostart entry's is. A path that the entry's readers would start differently, or not at
// all, gets a one-line reason on standard error and status 1, so the step stops before anything is written.

#include "platform/XdgLoginItem.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: vu-desktop-exec EXECUTABLE\n", stderr);
        return 2;
    }
    const std::string_view path = argv[1];
    if (auto why = vu::XdgLoginItem::unreadable(path)) {
        std::fprintf(stderr, "no desktop entry can start %s: %s\n", argv[1], why->c_str());
        return 1;
    }
    const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./+@:,-") == std::string_view::npos;
    const auto word = plain ? std::string(path) : vu::XdgLoginItem::quotedArgument(path);
    std::fputs(word.c_str(), stdout);
    return 0;
}
