/*
 * Builds the dialogs that serve as a window's sheets, keeps one record per open sheet and passes
 * each answer to its callback. beginAlert and beginFilePanel connect the signals, and add files
 * the record under a new id. A signal finds its record by dialog, and finish takes that record out
 * of sheets_ before end reads the answer, disconnects, destroys the dialog and calls back. That
 * order matters: several signals can report the same ending, and the callback may itself destroy
 * the object. When the window goes, the whole list is taken out and each sheet ends as cancelled.
 */
#include "platform/gtk/GtkSheetWindow.h"

#include "platform/gtk/GtkAlertLayout.h"

#include "base/MainLoop.h"
#include "base/Tr.h"

#include <algorithm>

namespace vu {

namespace {

// Data under this key is a button's index plus one, because missing data reads back as null and
// would otherwise pass for index 0.
constexpr const char* buttonIndexKey = "vu-sheet-button";

// Membership goes by pointer identity in GTK's list of toplevels, which a window leaves as soon as
// it is destroyed, even if someone still holds a reference to it.
bool isToplevel(GListModel* toplevels, GtkWindow* window)
{
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        GObject* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
        g_object_unref(item); // the list keeps its own reference
        if (item == G_OBJECT(window))
            return true;
    }
    return false;
}

// A sheet's dialog: transient for the window, gone with it, and modal within the window's group when asked.
// The app's own shortcuts (Quit, New Window) work from it as from the window.
void attachDialog(GtkWindow* dialog, GtkWindow* window, bool modal)
{
    gtk_window_set_transient_for(dialog, window);
    gtk_window_set_modal(dialog, modal);
    gtk_window_set_destroy_with_parent(dialog, TRUE);
    // A modal window blocks the windows of its own group, so the dialog must join the window's
    // group for modality to reach that window.
    gtk_window_group_add_window(gtk_window_get_group(window), dialog);

    GtkApplication* app = gtk_window_get_application(window);
    if (!app)
        return;
    // Makes "app." names resolvable from widgets inside the dialog; the shortcuts added below
    // activate their actions by such names.
    gtk_widget_insert_action_group(GTK_WIDGET(dialog), "app", G_ACTION_GROUP(app));
    GtkEventController* keys = gtk_shortcut_controller_new();
    char** actions = gtk_application_list_action_descriptions(app);
    for (char** detailed = actions; *detailed; ++detailed) {
        char* name = nullptr;
        GVariant* target = nullptr;
        // A detailed name can carry a target: "app.mode::dark" parses to the name "app.mode" and
        // the string target "dark". If the prefix or the parse fails, name and target are still
        // null, so there is nothing to release before moving on.
        if (!g_str_has_prefix(*detailed, "app.") || !g_action_parse_detailed_name(*detailed, &name, &target, nullptr))
            continue;
        char** accels = gtk_application_get_accels_for_action(app, *detailed);
        for (char** accel = accels; *accel; ++accel) {
            GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(*accel);
            if (!trigger)
                continue;
            // The shortcut takes over the trigger and the action, and the controller takes over
            // the shortcut, so none of them is released here. The target is different: each
            // shortcut holds its own reference, and ours is dropped once after the loop.
            GtkShortcut* shortcut = gtk_shortcut_new(trigger, gtk_named_action_new(name));
            if (target)
                gtk_shortcut_set_arguments(shortcut, target);
            gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), shortcut);
        }
        g_strfreev(accels);
        g_free(name);
        if (target)
            g_variant_unref(target);
    }
    g_strfreev(actions);
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);
}

} // namespace

// The window is not referenced. window_ is a plain pointer that stays usable because the signals
// connected here clear it through windowGone.
GtkSheetWindow::GtkSheetWindow(GtkWindow* window) : window_(window), toplevels_(gtk_window_get_toplevels())
{
    if (!isToplevel(toplevels_, window_)) {
        window_ = nullptr; // destroyed already: every sheet ends at once
        return;
    }
    // Modality holds within a window group: a group of its own keeps the app's other windows usable.
    if (!gtk_window_has_group(window_)) {
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, window_);
        // The window keeps the group alive from here on, so the creating reference can go.
        g_object_unref(group);
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(windowDestroyed), this);
    // The destroy signal comes with disposal, which a reference held elsewhere can delay; leaving
    // the toplevels list is noticed at once.
    g_signal_connect(toplevels_, "items-changed", G_CALLBACK(toplevelsChanged), this);
}

GtkSheetWindow::~GtkSheetWindow()
{
    *alive_ = false;
    // Goes first because destroying the dialogs below changes the toplevels list, which would call
    // toplevelsChanged on an object being torn down.
    detachWindow();
    auto taken = std::move(sheets_);
    sheets_.clear();
    for (auto& sheet : taken)
        end(std::move(sheet), std::monostate {});
}

// Can run twice, once when the window goes and again from the destructor. The null check then
// skips the window, and disconnecting from the list finds no handlers left.
void GtkSheetWindow::detachWindow()
{
    if (window_)
        g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(toplevels_, this);
    window_ = nullptr;
}

SheetId GtkSheetWindow::beginAlert(AlertSheet alert, std::function<void(AlertAnswer)> done)
{
    // Without a window the sheet is over before it starts. The caller still gets an id, but one
    // that is never in sheets_, so endSheet ignores it and dialog returns null.
    if (!window_) {
        postToMain([done = std::move(done)] { done(AlertAnswer {}); });
        return next_++;
    }
    GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
    // The page waits behind its alert, so holding the window adds nothing but a trap: a page that raises
    // alert after alert would leave the user no way to close the window or quit.
    attachDialog(dialog, window_, false);
    styleAsAlert(dialog);

    GtkWidget* content = alertContent(alert.messageText, alert.informativeText);

    GtkEditable* field = nullptr;
    if (alert.field) {
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry), alert.field->c_str());
        // Enter in the field activates the dialog's default widget, which is set further down to
        // the button at index 0.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_widget_set_size_request(entry, 260, 22);
        gtk_widget_set_halign(entry, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(content), entry);
        field = GTK_EDITABLE(entry);
    }

    // Pairs each handler with the object it is connected to, since end needs both to disconnect
    // it.
    std::vector<std::pair<GObject*, gulong>> handlers;
    GtkWidget* row = alertButtonRow();
    // The first button is the default and sits at the trailing end, as the desktop's dialogs have it.
    GtkWidget* first = nullptr;
    // The test comes before the decrement, so the unsigned index stops at 0 and an empty list
    // gives no round. Buttons OK, Cancel are visited as 1, 0 and stand in the row as Cancel, OK.
    for (std::size_t i = alert.buttons.size(); i-- > 0;) {
        GtkWidget* button = gtk_button_new_with_label(alert.buttons[i].c_str());
        g_object_set_data(G_OBJECT(button), buttonIndexKey, GSIZE_TO_POINTER(i + 1));
        handlers.emplace_back(G_OBJECT(button), g_signal_connect(button, "clicked", G_CALLBACK(buttonClicked), this));
        gtk_box_append(GTK_BOX(row), button);
        if (i == 0)
            first = button;
    }
    gtk_box_append(GTK_BOX(content), row);
    gtk_window_set_child(dialog, content);

    if (first) {
        gtk_widget_add_css_class(first, "suggested-action");
        gtk_window_set_default_widget(dialog, first);
    }
    if (field || first)
        gtk_window_set_focus(dialog, field ? GTK_WIDGET(field) : first);

    // Escape closes the sheet without a button.
    GtkEventController* keys = gtk_shortcut_controller_new();
    // "window.close" is an action built into GtkWindow that raises close-request, so Escape ends
    // in alertCloseRequested like any other request to close the dialog.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                          gtk_named_action_new("window.close")));
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);

    handlers.emplace_back(G_OBJECT(dialog),
                          g_signal_connect(dialog, "close-request", G_CALLBACK(alertCloseRequested), this));
    // The record is in place before the dialog is presented, so a signal raised while it appears
    // finds its sheet. The explicit AlertDone picks the alternative by which end tells an alert
    // from a panel.
    const SheetId id = add(dialog, field, AlertDone(std::move(done)), std::move(handlers));
    gtk_window_present(dialog);
    return id;
}

SheetId GtkSheetWindow::beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done)
{
    if (!window_) {
        postToMain([done = std::move(done)] { done(std::nullopt); });
        return next_++;
    }
    // GTK offers no chooser of files and folders at once; a panel that may choose folders chooses folders,
    // which is what a page that allows them asks for.
    const GtkFileChooserAction action =
        panel.canChooseDirectories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The chooser dialog is deprecated from GTK 4.10 on, where its successor first appears.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* chooser = gtk_file_chooser_dialog_new(nullptr, window_, action, tr("Cancel").c_str(),
                                                     GTK_RESPONSE_CANCEL, tr("Open").c_str(), GTK_RESPONSE_ACCEPT,
                                                     nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), panel.allowsMultipleSelection);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWindow* dialog = GTK_WINDOW(chooser);
    attachDialog(dialog, window_, true);

    std::vector<std::pair<GObject*, gulong>> handlers;
    // No close-request handler is needed here: GtkDialog reports being closed as a response too,
    // and panelResponded treats any response but accept as cancelled.
    handlers.emplace_back(G_OBJECT(dialog), g_signal_connect(dialog, "response", G_CALLBACK(panelResponded), this));
    const SheetId id = add(dialog, nullptr, PanelDone(std::move(done)), std::move(handlers));
    gtk_window_present(dialog);
    return id;
}

SheetId GtkSheetWindow::add(GtkWindow* dialog, GtkEditable* field, std::variant<AlertDone, PanelDone> done,
                            std::vector<std::pair<GObject*, gulong>> handlers)
{
    // Catches a dialog destroyed from outside. When the sheet ends by itself, end disconnects this
    // handler before it destroys the dialog.
    handlers.emplace_back(G_OBJECT(dialog), g_signal_connect(dialog, "destroy", G_CALLBACK(dialogDestroyed), this));
    // The counter starts at 1 and moves on with each sheet, so the id of an ended sheet does not
    // come to name a later one.
    const SheetId id = next_++;
    sheets_.push_back(Sheet { id, dialog, field, std::move(done), std::move(handlers) });
    return id;
}

// The callback runs before this returns, with no button and no files. An id that is unknown or
// already ended does nothing.
void GtkSheetWindow::endSheet(SheetId sheet) { finish(sheet, std::monostate {}); }

GtkWindow* GtkSheetWindow::dialog(SheetId sheet) const
{
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.id == sheet; });
    return it == sheets_.end() ? nullptr : it->dialog;
}

// The pointer goes stale as soon as sheets_ changes, so callers read the id from it and pass that
// to finish.
GtkSheetWindow::Sheet* GtkSheetWindow::find(GtkWindow* dialog)
{
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.dialog == dialog; });
    return it == sheets_.end() ? nullptr : &*it;
}

void GtkSheetWindow::finish(SheetId id, Ending ending)
{
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.id == id; });
    if (it == sheets_.end())
        return;
    Sheet sheet = std::move(*it);
    // The record leaves the list before anything else happens, so a second signal for the same
    // dialog, or an endSheet from inside the callback, finds nothing.
    sheets_.erase(it);
    // Nothing of this object may be touched after this call.
    end(std::move(sheet), ending);
}

void GtkSheetWindow::end(Sheet sheet, const Ending& ending)
{
    AlertAnswer alert;
    // Must be read before the dialog is destroyed, as the entry goes with it. The text is part of
    // the answer even when the alert was cancelled.
    if (sheet.field)
        alert.field = gtk_editable_get_text(sheet.field);
    if (const auto* button = std::get_if<std::size_t>(&ending))
        alert.button = *button;
    // Stays without a value unless the ending carries paths, and that is how a panel's callback
    // learns of a cancel.
    FilePanelAnswer files;
    if (const auto* chosen = std::get_if<std::vector<std::filesystem::path>>(&ending))
        files = *chosen;

    // Has to precede the destroy, which would otherwise call dialogDestroyed from within.
    for (const auto& [object, handler] : sheet.handlers)
        g_signal_handler_disconnect(object, handler);
    gtk_window_destroy(sheet.dialog);

    if (auto* done = std::get_if<AlertDone>(&sheet.done))
        (*done)(std::move(alert));
    else
        std::get<PanelDone>(sheet.done)(std::move(files));
}

void GtkSheetWindow::windowGone()
{
    detachWindow();
    auto taken = std::move(sheets_);
    sheets_.clear();
    // The list is local and end is static, so the remaining sheets still get their answers if one
    // callback destroys this object.
    for (auto& sheet : taken)
        end(std::move(sheet), std::monostate {});
}

void GtkSheetWindow::buttonClicked(GtkButton* button, gpointer data)
{
    auto* self = static_cast<GtkSheetWindow*>(data);
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), buttonIndexKey));
    // The button's root is its dialog, which leads to the sheet. A stored 2 becomes button 1; a
    // stored 0 means no index was set and is ignored. The running signal emission holds a
    // reference on the button while finish destroys the dialog around it.
    if (auto* sheet = self->find(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button)))); sheet && index > 0)
        self->finish(sheet->id, std::size_t(index - 1));
}

// Returning TRUE keeps GTK's default handler from destroying the dialog once more.
gboolean GtkSheetWindow::alertCloseRequested(GtkWindow* dialog, gpointer data)
{
    auto* self = static_cast<GtkSheetWindow*>(data);
    if (auto* sheet = self->find(dialog))
        self->finish(sheet->id, std::monostate {});
    return TRUE; // the sheet's end destroyed it
}

void GtkSheetWindow::panelResponded(GtkDialog* dialog, int response, gpointer data)
{
    auto* self = static_cast<GtkSheetWindow*>(data);
    auto* sheet = self->find(GTK_WINDOW(dialog));
    if (!sheet)
        return;
    // Starts out as a cancel and changes only for an accepted choice with at least one local path.
    // One local and one remote file give one path; a remote file alone ends as cancelled.
    Ending ending;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::filesystem::path> paths;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GListModel* chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        G_GNUC_END_IGNORE_DEPRECATIONS
        for (guint i = 0; i < g_list_model_get_n_items(chosen); ++i) {
            // The item, its path and the list itself are all handed over to the caller, hence the
            // three releases.
            GFile* file = G_FILE(g_list_model_get_item(chosen, i));
            // Only files with a local path can be handed to the page; others (remote mounts) are left out.
            if (char* path = g_file_get_path(file)) {
                paths.emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(chosen);
        if (!paths.empty())
            ending = std::move(paths);
    }
    self->finish(sheet->id, std::move(ending));
}

void GtkSheetWindow::dialogDestroyed(GtkWidget* dialog, gpointer data)
{
    auto* self = static_cast<GtkSheetWindow*>(data);
    if (auto* sheet = self->find(GTK_WINDOW(dialog)))
        self->finish(sheet->id, std::monostate {});
}

void GtkSheetWindow::windowDestroyed(GtkWidget*, gpointer data) { static_cast<GtkSheetWindow*>(data)->windowGone(); }

// Also runs when end destroys a dialog of ours; that sheet's record is already out of sheets_, so
// it is not ended twice.
void GtkSheetWindow::toplevelsChanged(GListModel* toplevels, guint, guint removed, guint, gpointer data)
{
    auto* self = static_cast<GtkSheetWindow*>(data);
    if (removed == 0)
        return;
    if (!isToplevel(toplevels, self->window_)) {
        // Ends every sheet, and a callback may have destroyed this object by then, so self is not
        // used afterwards.
        self->windowGone();
        return;
    }
    // A dialog destroyed by someone else while a reference keeps it from being disposed.
    std::vector<SheetId> gone;
    for (const auto& sheet : self->sheets_)
        if (!isToplevel(toplevels, sheet.dialog))
            gone.push_back(sheet.id);
    // The object holds the only lasting shared pointer to the flag, so this one expires with it.
    // Ids are gathered first because finish changes sheets_, and an id that an earlier callback
    // has already ended is simply not found.
    std::weak_ptr<bool> alive = self->alive_;
    for (SheetId id : gone) {
        if (alive.expired())
            return;
        self->finish(id, std::monostate {});
    }
}

} // namespace vu
