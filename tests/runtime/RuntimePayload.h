#pragma once
// A small runtime payload on disk for the copy tests: the required files, whatever a test adds, and a
// MANIFEST written from what is there (or from a list a test edits).

#include "base/Sha256.h"
#include "runtime/RuntimeCopy.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace vu::test {

class RuntimePayload {
public:
    struct Line {
        std::string sha256;
        std::string size;
    };

    explicit RuntimePayload(std::filesystem::path folder) : folder_(std::move(folder))
    {
        std::filesystem::create_directories(folder_);
        add("build.json", R"({"commit":"4f1e","committedAt":"2024-05-01T12:00:00Z","node":"v20.11.1"})");
        add(std::string(nodePath), "#!/bin/sh\necho v20.11.1\n", 0755);
        add(std::string(vuDremPath), "console.log('vu-drem')\n");
        add("vu-drem/node_modules/left-pad/index.js", "module.exports = s => s\n");
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path operator/(const std::string& rel) const { return folder_ / rel; }

    // Writes a file (making its folders) and lists it.
    void add(const std::string& rel, const std::string& content, mode_t mode = 0644)
    {
        write(rel, content, mode);
        list(rel, content);
    }

    // Writes a file without touching the list.
    void write(const std::string& rel, const std::string& content, mode_t mode = 0644) const
    {
        auto path = folder_ / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        if (::chmod(path.c_str(), mode) != 0)
            throw std::runtime_error("chmod " + path.string());
    }

    void list(const std::string& rel, const std::string& content)
    {
        lines_[rel] = { hex(Sha256::of(content)), std::to_string(content.size()) };
    }
    void list(const std::string& rel, Line line) { lines_[rel] = std::move(line); }
    void unlist(const std::string& rel) { lines_.erase(rel); }

    std::string manifestText() const
    {
        std::string text;
        for (const auto& [rel, line] : lines_)
            text += line.sha256 + " " + line.size + " " + rel + "\n";
        return text;
    }

    // Writes MANIFEST from the list and answers its digest.
    Sha256Digest writeManifest() const
    {
        const auto text = manifestText();
        std::ofstream(folder_ / "MANIFEST", std::ios::binary | std::ios::trunc) << text;
        return Sha256::of(text);
    }

private:
    std::filesystem::path folder_;
    std::map<std::string, Line> lines_;
};

} // namespace vu::test

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vu::test {

// Runs `body` in a forked child as an unprivileged user and answers what it answered ("" for success, else a
// description of the fault). Checks of file permissions mean nothing to root, so when the tests run as root
// the child becomes "nobody" (65534), after `tree` has been handed to that user.
inline std::string unprivileged(const std::filesystem::path& tree, const std::function<std::string()>& body)
{
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        ::lchown(tree.c_str(), nobody, nobody);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            ::lchown(entry.path().c_str(), nobody, nobody);
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string answer;
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            answer = "could not leave root";
        else
            answer = body();
        if (::write(pipeFds[1], answer.data(), answer.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child did not finish: " + answer;
    return answer;
}

} // namespace vu::test
