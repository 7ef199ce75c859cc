#pragma once
// The page's JavaScript dialogs and file-input panels, handed to a presenter that shows them and answers.
// The page keeps its presenter weakly; without one, every dialog is answered as cancelled at once.

#include "base/Task.h"
#include "platform/FrameInfo.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vu {

struct FileInputParameters {
    bool allowsMultipleSelection = false;
    bool allowsDirectories = false;
    friend bool operator==(const FileInputParameters&, const FileInputParameters&) = default;
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Each is told the frame that raised the dialog. When the engine cannot say which frame that was, the frame
    // is an embedded one without an origin, so that nothing is ever shown as if the page itself had said it.
    virtual Task<void> alert(std::string message, FrameInfo frame) = 0;
    // True for OK.
    virtual Task<bool> confirm(std::string message, FrameInfo frame) = 0;
    // The text entered, or none for cancel.
    virtual Task<std::optional<std::string>> prompt(std::string message, std::optional<std::string> defaultText,
                                                    FrameInfo frame) = 0;
    // The files chosen, or none for cancel.
    virtual Task<std::optional<std::vector<std::filesystem::path>>> chooseFiles(FileInputParameters parameters,
                                                                               FrameInfo frame) = 0;
};

} // namespace vu
