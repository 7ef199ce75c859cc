#pragma once
// A login item with no file behind it: a status the test sets, failures it scripts, and every call recorded.

#include "platform/LoginItem.h"

#include <optional>
#include <string>
#include <vector>

namespace vu {

class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return currentStatus; }
    // On success the status becomes enabled (unless the user switched the entry off) or notRegistered.
    std::expected<void, FileError> install() override;
    std::expected<void, FileError> remove() override;
    // On success the status becomes enabled.
    std::expected<void, FileError> enable() override;

    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // The next install or remove fails with this, once.
    std::optional<FileError> nextFailure;
    // "install", "remove" and "enable", in order of the calls.
    std::vector<std::string> calls;
};

} // namespace vu
