// GtkWebPage's dialogs: the page's alerts, confirmations and prompts, and its file inputs.
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/GtkWebPageInternal.h"

#include "platform/gtk/GtkPageScripts.h"

namespace vu {

namespace {

using gtkwebpage::frameOf;

} // namespace

gboolean GtkWebPage::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    const char* raw = webkit_script_dialog_get_message(dialog);
    std::string message = raw ? raw : "";
    // Only a dialog the frame script raised names its frame; any other is shown as from no trusted frame.
    auto frame = FrameInfo::embedded(std::nullopt);
    if (auto marked = gtkpage::readMarkedDialog(message, self->dialogMark_)) {
        frame = frameOf(parseJson(marked->frame).value_or(Json()));
        message = std::move(marked->message);
    }
    if (self->presenter_.expired()) {
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return TRUE;
    }
    webkit_script_dialog_ref(dialog);
    auto inHandler = std::make_shared<bool>(true);
    spawn(self->presentDialog(dialog, std::move(message), std::move(frame), inHandler));
    *inHandler = false;
    return TRUE;
}

Task<void> GtkWebPage::presentDialog(WebKitScriptDialog* dialog, std::string message, FrameInfo frame,
                                     std::shared_ptr<bool> inHandler)
{
    // The presenter is held while its dialog is open; the dialog itself by the reference taken above.
    auto presenter = presenter_.lock();
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        if (presenter)
            co_await presenter->alert(message, frame);
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        const bool ok = presenter ? co_await presenter->confirm(message, frame) : false;
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        break;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* preset = webkit_script_dialog_prompt_get_default_text(dialog);
        auto text = presenter ? co_await presenter->prompt(message, std::string(preset ? preset : ""), frame)
                              : std::nullopt;
        if (text)
            webkit_script_dialog_prompt_set_text(dialog, text->c_str());
        break;
    }
    default:
        break;
    }
    // An answer given while the engine's signal is still running is read on return; closing is for later ones.
    if (!*inHandler)
        webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

gboolean GtkWebPage::runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data)
{
    auto* self = static_cast<GtkWebPage*>(data);
    if (self->presenter_.expired()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    spawn(self->presentFileChooser(GObjectRef<WebKitFileChooserRequest>::retain(request)));
    return TRUE;
}

Task<void> GtkWebPage::presentFileChooser(GObjectRef<WebKitFileChooserRequest> request)
{
    auto presenter = presenter_.lock();
    FileInputParameters parameters;
    parameters.allowsMultipleSelection = webkit_file_chooser_request_get_select_multiple(request.get());
    // The engine tells neither the frame of a file input nor whether it takes folders.
    auto chosen = presenter ? co_await presenter->chooseFiles(parameters, FrameInfo::embedded(std::nullopt))
                            : std::nullopt;
    if (!chosen || chosen->empty()) {
        webkit_file_chooser_request_cancel(request.get());
        co_return;
    }
    std::vector<std::string> paths;
    for (const auto& path : *chosen)
        paths.push_back(path.string());
    std::vector<const char*> list;
    for (const auto& path : paths)
        list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request.get(), list.data());
}

} // namespace vu
