#pragma once
// A trash in a folder the test names: trashed items are renamed into it (so the file system changes as with
// the real one) and recorded in order; a scripted failure leaves the item where it is.

#include "platform/FileTrash.h"

#include <optional>
#include <vector>

namespace vu {

class FakeFileTrash final : public FileTrash {
public:
    explicit FakeFileTrash(std::filesystem::path folder) : folder_(std::move(folder)) { }

    std::expected<void, FileError> trash(const std::filesystem::path& path) override;

    // The paths trashed, in order.
    const std::vector<std::filesystem::path>& trashed() const { return trashed_; }
    const std::filesystem::path& folder() const { return folder_; }

    // The next trash fails with this, once.
    std::optional<int> nextFailure;

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> trashed_;
};

} // namespace vu
