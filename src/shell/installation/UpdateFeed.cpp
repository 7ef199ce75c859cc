/*
 * Turns feed text into an UpdateFeed, orders version strings and checks an archive's bytes against
 * a parsed feed. parse() stops at the first field that fails and returns a feed only when every
 * field has the right form, so verifyArchive() can compare size and digest directly. Both give the
 * reason for a refusal as text in the error value.
 */
#include "shell/installation/UpdateFeed.h"

#include "base/Sha256.h"
#include "shell/installation/UpdateArchive.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace vu {

namespace {

// Splits at each dot and keeps empty parts: "1..2" gives "1", "" and "2", and an empty version
// gives one empty part. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> parts(std::string_view version)
{
    std::vector<std::string_view> out;
    while (true) {
        const auto dot = version.find('.');
        out.push_back(version.substr(0, dot));
        if (dot == std::string_view::npos)
            return out;
        version.remove_prefix(dot + 1);
    }
}

// A part is a number only if from_chars consumes all of it. "10" is one; "1rc", an empty part and
// a value too large for 64 bits are not, and isNewerVersion() then treats them as text.
std::optional<std::uint64_t> number(std::string_view part)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty())
        return std::nullopt;
    return value;
}

// Also true for empty text, so the caller checks the length itself.
bool isLowerHex(std::string_view text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

std::expected<UpdateFeed, std::string> UpdateFeed::parse(std::string_view json)
{
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // fails the next test.
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object())
        return std::unexpected("the feed is not a JSON object");
    // A missing key, a value of another type and an empty string all count as absent.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string() || it->get<std::string>().empty())
            return std::nullopt;
        return it->get<std::string>();
    };
    UpdateFeed feed;
    auto version = text("version");
    if (!version || version->size() > 64
        || version->find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+_")
            != std::string::npos)
        return std::unexpected("the feed has no usable version");
    feed.version = *version;
    auto address = text("url");
    auto url = address ? Url::parse(*address) : std::nullopt;
    if (!url || url->scheme() != "https" || !url->host() || url->host()->empty())
        return std::unexpected("the feed's archive address is no https address with a host");
    feed.url = *url;
    auto size = j.find("size");
    // is_number_unsigned() refuses negative and fractional numbers, so reading the value as 64
    // unsigned bits cannot wrap.
    if (size == j.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return std::unexpected("the feed has no archive size");
    feed.size = size->get<std::uint64_t>();
    // The archive goes to disk before its signature can be checked: a feed may not ask for more than an
    // update may unpack to.
    if (feed.size > UpdateArchive::mostUnpackedBytes)
        return std::unexpected("the feed states an archive of more than " + std::to_string(UpdateArchive::mostUnpackedBytes)
                               + " bytes");
    auto sha = text("sha256");
    // Upper-case digits are refused because verifyArchive() compares the digest as text, letter
    // for letter.
    if (!sha || sha->size() != 64 || !isLowerHex(*sha))
        return std::unexpected("the feed has no SHA-256 of 64 lower-case hex digits");
    feed.sha256 = *sha;
    auto signature = text("signature");
    auto bytes = signature ? decodeBase64(*signature) : std::nullopt;
    // An Ed25519 signature is 64 bytes, counted here after decoding.
    if (!bytes || bytes->size() != 64)
        return std::unexpected("the feed has no Ed25519 signature");
    feed.signature = std::move(*bytes);
    return feed;
}

bool isNewerVersion(std::string_view a, std::string_view b)
{
    const auto left = parts(a);
    const auto right = parts(b);
    // Runs to the end of the longer version. "1.2.1" against "1.2" compares 1 with the filled-in 0
    // at the third part and is newer; "1.2.0" against "1.2" is not.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const auto x = i < left.size() ? left[i] : std::string_view("0");
        const auto y = i < right.size() ? right[i] : std::string_view("0");
        const auto nx = number(x);
        const auto ny = number(y);
        // Comparing by value puts "1.10" after "1.9", which text order would not, and makes "01"
        // equal to "1".
        if (nx && ny) {
            if (*nx != *ny)
                return *nx > *ny;
        } else if (x != y) {
            // A number comes after text ("1.0.0" after "1.0.rc1").
            if (nx || ny)
                return nx.has_value();
            return x > y;
        }
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0
        || text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")
            != std::string_view::npos)
        return std::nullopt;
    // Padding may only be the last one or two characters: "QQ==" passes, while "Q===" starts its
    // padding too early and "QQ=A" has a letter after it.
    const auto firstPad = text.find('=');
    if (firstPad != std::string_view::npos
        && (firstPad < text.size() - 2 || text.substr(firstPad).find_first_not_of('=') != std::string_view::npos))
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock gives three bytes for every four characters and counts padding as zero
    // bytes, so those are cut off here: "QQ==" decodes to 3 bytes, and taking away 2 leaves 1.
    const std::size_t padding = firstPad == std::string_view::npos ? 0 : text.size() - firstPad;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

// The checks run from cheapest to dearest, so a cut-off download fails on its size before anything
// is hashed. Size and digest tie the archive to the feed; the signature ties it to a key that the
// caller supplies apart from the feed.
std::expected<void, std::string> verifyArchive(std::string_view archive, const UpdateFeed& feed,
                                               const std::vector<std::uint8_t>& publicKey)
{
    if (archive.size() != feed.size)
        return std::unexpected("the archive has " + std::to_string(archive.size()) + " bytes, the feed says "
                               + std::to_string(feed.size));
    if (hex(Sha256::of(archive)) != feed.sha256)
        return std::unexpected("the archive's SHA-256 is not the feed's");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free);
    // OpenSSL returns null for a raw key of the wrong length, so an empty or truncated key ends
    // here.
    if (!key)
        return std::unexpected("the bundle's update key is no Ed25519 public key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named and the whole archive goes in with one
    // call. Only a result of 1 counts; errors are treated like a mismatch.
    const bool verified = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), feed.signature.data(), feed.signature.size(),
                            reinterpret_cast<const unsigned char*>(archive.data()), archive.size())
            == 1;
    if (!verified)
        return std::unexpected("the archive's signature does not verify");
    return {};
}

} // namespace vu
