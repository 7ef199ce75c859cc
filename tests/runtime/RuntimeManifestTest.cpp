/*
 * Checks how manifest text is parsed and how failures are put into words. Each line holds a
 * digest, a size and a path, and three paths must be present. line() and manifest() build texts
 * around those three entries, so a spoiled line can be placed before or after them and its
 * expected number is known. One table pairs texts with either a path that must be listed or the
 * exact error; the other pairs failures with their descriptions.
 */
#include "runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace vu {
namespace {

// Sixty-four lower-case hex digits, the form a digest must have. The parser has no files to
// compare with, so form is all that counts here.
const std::string H(64, 'a');
const std::string Node(nodePath);
const std::string Drem(vuDremPath);

// Checks nothing, so the tables can pass malformed fields through it.
std::string line(const std::string& hash, const std::string& size, const std::string& path)
{
    return hash + " " + size + " " + path + "\n";
}

// The three required entries, after `before` and before `after`.
std::string manifest(const std::string& before = "", const std::string& after = "")
{
    return before + line(H, "10", "build.json") + line(H, "20", Node) + line(H, "30", Drem) + after;
}

TEST(ManifestEntries, ReadsEveryEntry)
{
    // The path contains one single and one double space. Just the first two spaces of a line
    // separate fields, so the rest must stay in the path unchanged. A size of 0 is valid.
    auto entries = manifestEntries(manifest("", line(std::string(64, 'f'), "0", "lib/a b  c.js")));
    ASSERT_TRUE(entries) << entries.error().describe();
    EXPECT_EQ(entries->size(), 4u);
    EXPECT_EQ(entries->at("build.json"), (ManifestEntry { 10, H }));
    EXPECT_EQ(entries->at(Drem), (ManifestEntry { 30, H }));
    EXPECT_EQ(entries->at("lib/a b  c.js"), (ManifestEntry { 0, std::string(64, 'f') }));
}

TEST(ManifestEntries, FollowsTheRules)
{
    // Three entries with a final LF. Dropping that LF is allowed, but a second one makes an empty
    // fourth line, hence badManifest(4).
    const std::string body = manifest();
    const struct {
        const char* name;
        // A std::string, not a C string, because one row has a NUL inside its path and would be
        // cut off there.
        std::string text;
        std::expected<std::string, RuntimeCopyError> expected; // a path that must be listed, or the error
    } cases[] = {
        { "no final LF", body.substr(0, body.size() - 1), Drem },
        { "largest size", manifest(line(H, "9223372036854775807", "big")), "big" },
        { "MANIFEST in a folder", manifest(line(H, "1", "a/MANIFEST")), "a/MANIFEST" },
        { "doubled space before the path", manifest(H + " 1  lead\n"), " lead" },
        { "digits and a-f", manifest(line("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "1", "x")), "x" },
        { "invalid UTF-8 in a path is replaced", manifest(line(H, "1", "bad\xff")), "bad\xEF\xBF\xBD" },

        { "empty line in the middle", line(H, "10", "build.json") + "\n" + line(H, "20", Node),
          std::unexpected(RuntimeCopyError::badManifest(2)) },
        { "two final LFs", body + "\n", std::unexpected(RuntimeCopyError::badManifest(4)) },
        { "empty manifest", "", std::unexpected(RuntimeCopyError::incompleteManifest("build.json")) },
        { "only LF", "\n", std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "CR LF line ends", H + " 10 build.json\r\n" + H + " 20 " + Node + "\r\n" + H + " 30 " + Drem + "\r\n",
          std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "no node", line(H, "10", "build.json") + line(H, "30", Drem),
          std::unexpected(RuntimeCopyError::incompleteManifest(Node)) },
        { "no program", line(H, "10", "build.json") + line(H, "20", Node),
          std::unexpected(RuntimeCopyError::incompleteManifest(Drem)) },
        { "byte-order mark", "\xEF\xBB\xBF" + body, std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "63 digits", manifest(line(std::string(63, 'a'), "1", "x")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "65 digits", manifest(line(std::string(65, 'a'), "1", "x")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "upper-case digits", manifest("", line(std::string(64, 'A'), "1", "x")),
          std::unexpected(RuntimeCopyError::badManifest(4)) },
        { "not hex", manifest(line(std::string(63, 'a') + "g", "1", "x")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "negative size", manifest("", line(H, "-1", "x")), std::unexpected(RuntimeCopyError::badManifest(4)) },
        { "zero with a minus sign", manifest(line(H, "-0", "z")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "size with a plus sign", manifest(line(H, "+1", "z")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "empty size", manifest(H + "  x\n"), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "size with a letter", manifest(line(H, "12a", "x")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "size past 64 bits", manifest(line(H, "9223372036854775808", "x")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "two fields", manifest(H + " 12\n"), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "one field", manifest(H + "\n"), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "empty path", manifest(H + " 1 \n"), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "two slashes", manifest(line(H, "1", "a//b")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "trailing slash", manifest(line(H, "1", "a/")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "leading slash", manifest(line(H, "1", "/a")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "dot component", manifest(line(H, "1", "a/./b")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "dot-dot component", manifest(line(H, "1", "../a")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "only dot-dot", manifest(line(H, "1", "..")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "NUL in a path", manifest("", line(H, "1", std::string("a\0b", 3))), std::unexpected(RuntimeCopyError::badManifest(4)) },
        { "CR in a path", manifest(line(H, "1", "a\rb")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "backslash in a path", manifest(line(H, "1", "a\\b")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "the manifest itself", manifest(line(H, "1", "MANIFEST")), std::unexpected(RuntimeCopyError::badManifest(1)) },
        { "listed twice", manifest(line(H, "1", "x"), line(H, "2", "x")), std::unexpected(RuntimeCopyError::badManifest(5)) },
        { "required path twice", manifest("", line(H, "10", "build.json")), std::unexpected(RuntimeCopyError::badManifest(4)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = manifestEntries(c.text);
        if (c.expected) {
            ASSERT_TRUE(entries) << entries.error().describe();
            // Accepted rows check for one path; the sizes and digests of entries are compared in
            // the test above.
            EXPECT_TRUE(entries->contains(*c.expected));
        } else {
            ASSERT_FALSE(entries);
            // Compares the whole error, so a refusal with the wrong line number or path fails too.
            EXPECT_EQ(entries.error(), c.expected.error()) << entries.error().describe();
        }
    }
}

TEST(RuntimeCopyError, Describes)
{
    const struct {
        // Takes either kind of error, one found in the manifest or copy or one from the file
        // system, so both are described through the same call.
        RuntimeCopyFailure failure;
        // The manifest's location is shown as a file URL, so the blank in "vu app" becomes %20,
        // while a file error shows its path as it is and its code by symbolic name. Paths inside
        // the payload are quoted.
        std::string text;
    } cases[] = {
        { RuntimeCopyError::noManifest("/opt/vu app/runtime/MANIFEST"), "noManifest(file:///opt/vu%20app/runtime/MANIFEST)" },
        { RuntimeCopyError::badManifest(3), "badManifest(line: 3)" },
        { RuntimeCopyError::incompleteManifest("build.json"), "incompleteManifest(\"build.json\")" },
        { RuntimeCopyError::missing("lib/a"), "missing(\"lib/a\")" },
        { RuntimeCopyError::differs("lib/a"), "differs(\"lib/a\")" },
        { RuntimeCopyError::unlisted(".hidden"), "unlisted(\".hidden\")" },
        { RuntimeCopyError::quarantined(Node), "quarantined(\"node/bin/node\")" },
        { RuntimeCopyError::notExecutable(Node), "notExecutable(\"node/bin/node\")" },
        { RuntimeCopyError::noBuild(), "noBuild" },
        { RuntimeCopyError::changed(), "changed" },
        { FileError::fromErrno(EACCES, "/r/.lock"), "file(EACCES, /r/.lock)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failure.describe(), c.text);
}

} // namespace
} // namespace vu
