// The update feed's reading, version order, and the archive checks (size, SHA-256, Ed25519 signature) with
// keys made here; and unpacking archives made here with libarchive, hostile ones refused whole.

#include "shell/installation/UpdateArchive.h"
#include "shell/installation/UpdateFeed.h"

#include "base/Sha256.h"

#include "shell/installation/TarMaker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <fstream>

namespace vu {
namespace {

using test::TarMaker;

namespace fs = std::filesystem;

// Each object makes a new Ed25519 pair, so two objects are two different signers. The public half
// is kept as raw bytes, the form verifyArchive takes, while the private half stays inside
// OpenSSL's object. The unique_ptr member rules out copies, so helpers take a KeyPair by
// reference.
struct KeyPair {
    std::vector<std::uint8_t> publicKey;
    // An EVP_PKEY has to be released with EVP_PKEY_free, not delete. The pointer starts as null
    // because keygen first writes the key to a plain pointer, which the constructor then hands
    // over here.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key { nullptr, EVP_PKEY_free };

    KeyPair()
    {
        EVP_PKEY* made = nullptr;
        auto* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &made);
        EVP_PKEY_CTX_free(context);
        key.reset(made);
        // A raw Ed25519 public key is 32 bytes. OpenSSL reads length as the room in the buffer and
        // writes back how much it used.
        std::size_t length = 32;
        publicKey.resize(length);
        EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length);
    }

    std::vector<std::uint8_t> sign(std::string_view message) const
    {
        // An Ed25519 signature is 64 bytes whatever the message's length; length again goes in as
        // room and comes back as bytes written.
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        auto* context = EVP_MD_CTX_new();
        // The digest argument is null because Ed25519 does its own hashing. It also takes the
        // message in one piece, hence a single EVP_DigestSign and no update calls.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(context);
        return signature;
    }
};

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    // Base64 makes four characters of each group of up to three bytes, and EVP_EncodeBlock writes
    // a zero byte after them. For a 64-byte signature that is 4 * ((64 + 2) / 3) = 88, plus 1. The
    // returned length, 88, leaves out the zero byte, so the resize cuts it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The feed agrees with the archive in size, hash and signature, so a test can spoil one of them
// and know which check answered. The signature is made over the archive's own bytes, not over its
// hash or the feed's fields.
UpdateFeed feedFor(const std::string& archive, const KeyPair& keys)
{
    UpdateFeed feed;
    feed.version = "2.0.0";
    feed.url = test::url("https://updates.example/vu-2.0.0.tar.gz");
    feed.size = archive.size();
    feed.sha256 = hex(Sha256::of(archive));
    feed.signature = keys.sign(archive);
    return feed;
}

TEST(UpdateFeedTest, ReadsAGoodFeedAndSaysWhatIsWrongWithABadOne)
{
    KeyPair keys;
    // Parsing has no archive at hand, so a signature over any message will do here; what counts is
    // that it has the right form.
    const auto signature = base64(keys.sign("x"));
    nlohmann::json good = { { "version", "2.0.0" }, { "url", "https://updates.example/a.tar.gz" }, { "size", 10 },
                            { "sha256", std::string(64, 'a') }, { "signature", signature } };
    const auto feed = UpdateFeed::parse(good.dump());
    ASSERT_TRUE(feed) << feed.error();
    EXPECT_EQ(feed->version, "2.0.0");
    EXPECT_EQ(feed->size, 10u);
    // Ed25519 signing is deterministic: the same key and message give the same 64 bytes, so
    // signing again yields the value to compare with.
    EXPECT_EQ(feed->signature, keys.sign("x"));

    struct Case {
        const char* key;
        nlohmann::json value;
        const char* reason;
    };
    // Each case spoils one field of a good feed, so the reason can come only from that field. The
    // size bound is inclusive: 2 << 30 is 2147483648, and the case states one byte more. The first
    // bad signature is well-formed base64, but its 16 characters make 12 bytes, not 64.
    const std::vector<Case> cases {
        { "version", "", "the feed has no usable version" },
        { "version", "2.0/../x", "the feed has no usable version" },
        { "url", "http://updates.example/a.tar.gz", "the feed's archive address is no https address with a host" },
        { "url", "file:///tmp/a.tar.gz", "the feed's archive address is no https address with a host" },
        { "size", -1, "the feed has no archive size" },
        { "size", "10", "the feed has no archive size" },
        { "size", (std::uint64_t(2) << 30) + 1, "the feed states an archive of more than 2147483648 bytes" },
        { "sha256", std::string(64, 'A'), "the feed has no SHA-256 of 64 lower-case hex digits" },
        { "sha256", "abc", "the feed has no SHA-256 of 64 lower-case hex digits" },
        { "signature", "bm90IDY0IGJ5dGVz", "the feed has no Ed25519 signature" },
        { "signature", "%%%%", "the feed has no Ed25519 signature" },
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's bad value from reaching the next.
        auto bad = good;
        bad[c.key] = c.value;
        const auto parsed = UpdateFeed::parse(bad.dump());
        ASSERT_FALSE(parsed) << c.key << " " << c.value;
        EXPECT_EQ(parsed.error(), c.reason) << c.key << " " << c.value;
    }
    // Valid JSON that is an array and text that is cut off get the same answer.
    EXPECT_EQ(UpdateFeed::parse("[1]").error(), "the feed is not a JSON object");
    EXPECT_EQ(UpdateFeed::parse("{").error(), "the feed is not a JSON object");
}

TEST(UpdateFeedTest, VersionsCompareByTheirParts)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts compare as numbers: 1.10.0 is newer than 1.9.3 because 10 > 9, though as text "10"
    // sorts before "9". A missing part counts as zero, so 1.2 is not newer than 1.2.0. Where a
    // number meets text, the number wins: 1.0.0 is newer than 1.0.rc1.
    const Case cases[] = {
        { "1.10.0", "1.9.3", true }, { "1.9.3", "1.10.0", false }, { "1.2", "1.2.0", false }, { "1.2.1", "1.2", true },
        { "2.0.0", "2.0.0", false }, { "1.0.0", "1.0.rc1", true }, { "1.0.rc2", "1.0.rc1", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateFeedTest, Base64DecodesOnlyWellFormedText)
{
    EXPECT_EQ(decodeBase64("aGk="), (std::vector<std::uint8_t> { 'h', 'i' }));
    EXPECT_EQ(decodeBase64("aGVsbG8h"), (std::vector<std::uint8_t> { 'h', 'e', 'l', 'l', 'o', '!' }));
    // Decoding is strict where many decoders are lenient: missing padding, padding inside a group
    // and a line feed are each refused. The last one has a fitting length of 8, but goes on after
    // its padding.
    for (const char* bad : { "", "aGk", "a=Gk", "aG\nk=", "aGk=aGk=" })
        EXPECT_EQ(decodeBase64(bad), std::nullopt) << bad;
}

TEST(UpdateFeedTest, AnArchiveIsAcceptedOnlyWithItsSizeHashAndSignature)
{
    KeyPair keys, other;
    const std::string archive = "the archive's bytes";
    const auto feed = feedFor(archive, keys);
    EXPECT_TRUE(verifyArchive(archive, feed, keys.publicKey));

    auto wrongSize = feed;
    wrongSize.size += 1;
    // The message gives the real size first: the text has 19 bytes and the feed was raised to 20.
    EXPECT_EQ(verifyArchive(archive, wrongSize, keys.publicKey).error(),
              "the archive has 19 bytes, the feed says 20");
    // The changed text is also 19 bytes long, so it passes the size check and has to be caught by
    // the hash.
    EXPECT_EQ(verifyArchive("the archive's bytez", feed, keys.publicKey).error(),
              "the archive's SHA-256 is not the feed's");
    // Size and hash still match here, so the signature check alone can refuse. It is tried from
    // both sides: another signer's signature with the right key, then the right signature with
    // another key.
    auto otherSigner = feed;
    otherSigner.signature = other.sign(archive);
    EXPECT_EQ(verifyArchive(archive, otherSigner, keys.publicKey).error(), "the archive's signature does not verify");
    EXPECT_EQ(verifyArchive(archive, feed, other.publicKey).error(), "the archive's signature does not verify");
}

// A bundle with the shapes the unpacker has to accept: names that begin with "./", an entry for
// the root itself, a folder whose parent "share" has no entry, and links of both kinds. The
// symbolic link resolves from its own folder, so "../../bin/vu-app" in share/vu-app ends at
// bin/vu-app inside the tree.
std::string goodBundle(TarMaker& tar)
{
    return tar.folder("./")
        .folder("./bin")
        .file("./bin/vu-app", "#!/bin/sh\n", 04755)
        .folder("./share/vu-app")
        .file("./share/vu-app/bundle.json", R"({"identifier":"com.mollwick.vu-drem","version":"2.0.0"})")
        .symlink("./share/vu-app/current", "../../bin/vu-app")
        .hardlink("./bin/again", "./bin/vu-app")
        .bytes();
}

TEST(UpdateArchiveTest, UnpacksABundleWithItsLinksAndWithoutSetIdBits)
{
    test::TempDir temp;
    TarMaker tar;
    const auto tree = temp / "staged";
    const auto unpacked = UpdateArchive::unpack(goodBundle(tar), tree);
    ASSERT_TRUE(unpacked) << unpacked.error();
    struct stat info {};
    ASSERT_EQ(stat((tree / "bin/vu-app").c_str(), &info), 0);
    // The entry was packed as 04755. The mask 07777 keeps the set-id and sticky bits in view, so a
    // set-user-id bit left on would show as 04755 and fail.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(fs::read_symlink(tree / "share/vu-app/current"), "../../bin/vu-app");
    // fs::equivalent holds when both names lead to the same file, so a copy in place of the hard
    // link would fail.
    EXPECT_TRUE(fs::equivalent(tree / "bin/again", tree / "bin/vu-app"));
    EXPECT_TRUE(UpdateArchive::checkBundle(tree, "com.mollwick.vu-drem", "2.0.0"));
    EXPECT_EQ(UpdateArchive::checkBundle(tree, "com.mollwick.vu-drem", "2.0.1").error(),
              "the update's bundle record does not name version 2.0.1");
    EXPECT_EQ(UpdateArchive::checkBundle(tree, "org.example", "2.0.0").error(),
              "the update is not this app (its bundle record names another identifier)");
    // This is the folder around the tree; the executable is asked for before the record is judged.
    EXPECT_EQ(UpdateArchive::checkBundle(temp.path(), "com.mollwick.vu-drem", "2.0.0").error(),
              "the update has no executable bin/vu-app");
}

TEST(UpdateArchiveTest, NothingUnpackedIsWritableByOthersOrRunsWithTheirRights)
{
    test::TempDir temp;
    TarMaker tar;
    tar.folder("bin", 0777)
        .file("bin/vu-app", "#!/bin/sh\n", 0777)
        .file("bin/helper", "#!/bin/sh\n", 06775)
        .folder("share", 02777)
        .file("share/notes", "x", 0666)
        .file("share/private", "x", 0600);
    const auto tree = temp / "staged";
    const auto unpacked = UpdateArchive::unpack(tar.bytes(), tree);
    ASSERT_TRUE(unpacked) << unpacked.error();
    // The packed mode loses group and other write permission and the set-id bits: 0777, 06775 and
    // 02777 each become 0755, and 0666 becomes 0644. Nothing is added, so the private file keeps
    // 0600.
    const std::pair<const char*, unsigned> modes[] = {
        { "bin", 0755 },         { "bin/vu-app", 0755 },  { "bin/helper", 0755 },
        { "share", 0755 },       { "share/notes", 0644 }, { "share/private", 0600 },
    };
    for (const auto& [name, mode] : modes) {
        struct stat info {};
        ASSERT_EQ(lstat((tree / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
    }
}

TEST(UpdateArchiveTest, TheFilesOfAnArchiveHoldNoMoreThanTheBound)
{
    test::TempDir temp;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool unpacks;
    };
    // The bound of 10 bytes is inclusive and counts the files together: 5 + 5 = 10 unpacks, 5 + 6
    // = 11 does not, although each file alone would fit.
    const Case cases[] = {
        { "at the bound", { "12345", "67890" }, true },
        { "one byte over, across two files", { "12345", "678901" }, false },
        { "one file over", { "12345678901" }, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TarMaker tar;
        tar.folder("share");
        int i = 0;
        for (const auto& content : c.files)
            tar.file("share/f" + std::to_string(i++), content);
        const auto tree = temp / ("case" + std::to_string(n++));
        const auto unpacked = UpdateArchive::unpack(tar.bytes(), tree, 10);
        ASSERT_EQ(unpacked.has_value(), c.unpacks);
        if (!c.unpacks) {
            EXPECT_EQ(unpacked.error(), "the archive unpacks to more than 10 bytes");
            // The folder and a first file that fits come before the refusal, yet no tree may
            // remain.
            EXPECT_FALSE(fs::exists(tree));
        }
    }
}

TEST(UpdateArchiveTest, AHostileEntryRefusesTheWholeArchiveAndLeavesNothing)
{
    test::TempDir temp;
    struct Case {
        const char* name;
        std::function<void(TarMaker&)> add;
        std::string reason;
    };
    // Reasons quote the entry's name with control characters written as \x0a or \x1b, so a name
    // with a line feed cannot turn one message into two lines.
    const std::vector<Case> cases {
        { "dot-dot", [](TarMaker& t) { t.file("bin/../../escaped", "x"); },
          "the entry \"bin/../../escaped\" leaves the tree" },
        { "absolute", [](TarMaker& t) { t.file("/tmp/escaped", "x"); }, "the entry \"/tmp/escaped\" leaves the tree" },
        { "symlink out", [](TarMaker& t) { t.symlink("share/out", "../../.."); },
          "the link \"share/out\" points out of the tree" },
        { "absolute symlink", [](TarMaker& t) { t.symlink("etc", "/etc"); }, "the link \"etc\" points out of the tree" },
        { "hardlink out", [](TarMaker& t) { t.hardlink("passwd", "../../etc/passwd"); },
          "the link \"passwd\" points out of the tree" },
        { "absolute hardlink", [](TarMaker& t) { t.hardlink("passwd", "/etc/passwd"); },
          "the link \"passwd\" points out of the tree" },
        { "device", [](TarMaker& t) { t.device("bin/tty"); }, "the entry \"bin/tty\" is no file, folder or link" },
        { "fifo", [](TarMaker& t) { t.fifo("bin/pipe"); }, "the entry \"bin/pipe\" is no file, folder or link" },
        // Each link inside on its own, but the second climbs out through the first.
        { "chained links",
          [](TarMaker& t) {
              // The link a/b leads from folder a to the tree's root. Read as text, "a/b/.." is
              // just a, inside the tree; followed through the link, it is the root's parent.
              // Judging the target by its text alone would let it pass.
              t.folder("a").symlink("a/b", "..");
              t.symlink("p", "a/b/..");
          },
          "the link \"p\" points out of the tree" },
        // A link that stays inside where it stands, then a hard link that stands it two folders higher.
        { "hard link to a symbolic link",
          [](TarMaker& t) {
              // From a/b/c, three steps up reach the tree's root, so the target is inside. The
              // same link standing in share/vu-app, two folders deep, climbs one step above the
              // root.
              t.folder("a/b/c").symlink("a/b/c/l", "../../../outside.json").folder("share/vu-app");
              t.hardlink("share/vu-app/bundle.json", "a/b/c/l");
          },
          "the link \"share/vu-app/bundle.json\" is a hard link to a symbolic link" },
        { "line feed", [](TarMaker& t) { t.file("bin/vu-app\nupdate: 9.9.9 is installed", "x"); },
          "the entry \"bin/vu-app\\x0aupdate: 9.9.9 is installed\" has a control character in its name" },
        { "escape", [](TarMaker& t) { t.file("bin/\x1b[2Jx", "x"); },
          "the entry \"bin/\\x1b[2Jx\" has a control character in its name" },
        { "delete", [](TarMaker& t) { t.file("bin/x\x7f", "x"); },
          "the entry \"bin/x\\x7f\" has a control character in its name" },
        { "control in a link's target", [](TarMaker& t) { t.symlink("bin/l", "vu-app\r"); },
          "the link \"bin/l\" has a control character in its target" },
        { "sparse", [](TarMaker& t) { t.sparse("bin/huge", std::int64_t(4) << 30, "sixteen bytes..."); },
          "the entry \"bin/huge\" is a sparse file" },
        // A link inside, then a file written through it, out of the tree.
        { "through a link",
          [](TarMaker& t) {
              // Read as text, share/up/../.. is the root. Through the link, share/up already is
              // the root, and the two steps up lead out of it.
              t.symlink("share/up", "..");
              t.file("share/up/../../escaped", "x");
          },
          "the entry \"share/up/../../escaped\" leaves the tree" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TarMaker tar;
        // Good entries come first, so the refusal has to take back or hold back a harmless folder
        // and file as well.
        tar.folder("bin").file("bin/vu-app", "ok", 0755);
        c.add(tar);
        const auto tree = temp / ("case" + std::to_string(n++));
        const auto unpacked = UpdateArchive::unpack(tar.bytes(), tree);
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error(), c.reason);
        EXPECT_FALSE(fs::exists(tree));
    }
    // With the tree at temp/caseN, this is where share/up/../../escaped ends when the link is
    // followed: share/up is the tree, one step up is temp, the next its parent.
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escaped"));
    // This is where the hard-linked bundle.json would point: three steps up from
    // caseN/share/vu-app is temp.
    EXPECT_FALSE(fs::exists(temp / "outside.json"));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    EXPECT_FALSE(UpdateArchive::unpack("not an archive at all", temp / "garbage"));
    EXPECT_FALSE(fs::exists(temp / "garbage"));
}

} // namespace
} // namespace vu
