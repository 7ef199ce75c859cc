/*
 * Replaces a page's own file drag with one the app runs, and puts off writing the files until a
 * drop target asks for their addresses. An injected script cancels the page's dragstart and posts
 * a note, which is checked and passed to the handler with a callback that begins the GdkDrag. The
 * drag's state is shared by the page's hooks, the content provider and the fetch coroutine, so
 * whichever lives longest keeps it. Requests for the address list wait until one fetch has a
 * result, which later requests reuse. Once the drag ends, its folder is removed, or kept if there
 * was a drop.
 */
#include "platform/gtk/GtkPageDrag.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/MainLoop.h"
#include "platform/WebPage.h"
#include "platform/gtk/GtkPageScripts.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vu {

namespace {

// The same name goes into the script text, the registration, the signal's detail and the
// unregistration; they must agree or the script's notes reach nobody.
constexpr const char* kDragHandler = "vuDrag";
// What a page may put beside its files: a few short representations, as plain text or HTML only. Every other
// type is left out, above all those a drop target reads as files or addresses (text/uri-list, the file
// managers' and portals' copied-file lists, link types): the only files a drag offers are the app's own.
constexpr std::size_t kMostData = 16;
// Counted in bytes of UTF-8, not characters. A text of exactly 1048576 bytes passes; a longer one
// is left out whole, not cut.
constexpr std::size_t kLongestText = 1 << 20;
// Compared as whole strings, so "text/plain;charset=utf-8" is not taken for "text/plain".
constexpr std::string_view kPageTypes[] = { "text/plain", "text/html" };

// The setting is built at the first call, so it can be set from other static code without
// depending on the order in which files are initialised.
std::optional<std::filesystem::path>& rootSetting()
{
    static std::optional<std::filesystem::path> root;
    return root;
}

// The top frame only: file drags belong to the page itself. Runs in the frame script's world, where the page's
// hand-over of each bridge message arrives as a DOM event while the page's own code is still running.
std::string dragScript()
{
    // The capture listener opens a gesture, the page's message marks it as asked and cancels the
    // dragstart, and the bubble listener posts the note with the page's data. If the page stops
    // the event's propagation, that last listener does not run; the zero timeout then posts the
    // note with an empty data list. `done` keeps the two from posting twice, and `asked` makes a
    // second drag message in one gesture count for nothing. A dragstart without a drag message
    // posts nothing and is left to the engine.
    return R"JS((() => {
  if (window !== window.top) return;
  const post = (m) => window.webkit.messageHandlers.)JS" + std::string(kDragHandler) + R"JS(.postMessage(m);
  let gesture = null;
  const finish = (g, event) => {
    if (!g.asked || g.done) return;
    g.done = true;
    const data = [];
    const transfer = event && event.dataTransfer;
    if (transfer) {
      for (const type of Array.from(transfer.types)) {
        if (type === "Files") continue;
        let text = "";
        try { text = String(transfer.getData(type)); } catch {}
        data.push({ type: String(type), text });
      }
    }
    post({ x: Number(g.x), y: Number(g.y), data });
  };
  window.addEventListener("dragstart", (event) => {
    const g = { event, x: event.clientX, y: event.clientY, asked: false, done: false };
    gesture = g;
    setTimeout(() => { if (gesture === g) gesture = null; finish(g, null); }, 0);
  }, true);
  // After the page's own listeners, while its drag data can still be read.
  window.addEventListener("dragstart", (event) => {
    if (gesture && gesture.event === event) finish(gesture, event);
  }, false);
  document.addEventListener("__vuFrameNote", (event) => {
    const g = gesture;
    if (!g || g.asked) return;
    let body = null;
    try {
      const note = JSON.parse(event.detail);
      if (note && note.kind === "message") body = JSON.parse(note.body);
    } catch { return; }
    if (!body || typeof body !== "object" || body.kind !== "drag" || body.version !== 1) return;
    g.asked = true;
    g.event.preventDefault();
  }, true);
})();)JS";
}

void removeAll(const std::filesystem::path& path)
{
    // The error_code overload reports a failure here instead of throwing, as cleanup also runs
    // from a destructor. A path that is already gone is no error, so removing twice does no harm.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace

// One drag's files: what the drop target is promised, and the folder they are written into once it asks.
struct GtkPageDrag::Files {
    // Filled before the content provider is made. The first item also carries the page's own drag
    // data, see firstData().
    std::vector<DragItem> items;
    // Taken when the drag begins, so a later setFolderRoot() does not move a drag that is under
    // way.
    std::filesystem::path root;
    // Empty until fetch() has made the folder. It stays set after the folder is removed.
    std::optional<std::filesystem::path> folder;
    // Set with the first request and not cleared again, so one drag runs one fetch at most.
    bool fetching = false;
    // Set once every file is written (the list of their addresses) or one failed (why).
    std::optional<std::expected<std::string, std::string>> result;
    // Holds one reference to each task, given up when the task is answered.
    std::vector<GTask*> waiting;
    // No folder may stay: the drag ended without a drop, or the page went.
    bool discarded = false;
    // The drag is over the page it came from: the engine's own drop target may ask for the files there too,
    // and is never given them.
    bool overItsPage = false;

    ~Files()
    {
        // The list is emptied before the walk, so a callback that runs while a task returns cannot
        // change the list being walked.
        for (GTask* task : std::exchange(waiting, {})) {
            g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the drag went away");
            g_object_unref(task);
        }
    }

    // The flag matters as much as the removal, because fetch() may be suspended between two files.
    // If files remain, its next create_directory fails, as the parent folder is gone; if it was on
    // the last one, it sees the flag and removes whatever was written since. Before a fetch has
    // begun, the flag keeps the folder from being made at all.
    void discard()
    {
        discarded = true;
        if (folder)
            removeAll(*folder);
    }

    // Takes the pointer by value: the coroutine's frame then owns a share, and the state outlives
    // both the hooks and the provider while a file is being written.
    static Task<void> fetch(std::shared_ptr<Files> self);
    // Needs `result` to be set, and uses up the caller's reference to the task.
    void answer(GTask* task);
};

namespace {

// GObject allocates this struct itself and runs no C++ constructor or destructor, so the
// shared_ptr is held through a pointer, made in makeContent() and deleted in the finalizer. The
// parent instance must stay the first field for the casts to hold.
struct DragContent {
    GdkContentProvider parent;
    std::shared_ptr<GtkPageDrag::Files>* files;
};

struct DragContentClass {
    GdkContentProviderClass parent_class;
};

GType drag_content_get_type();
// The macro defines drag_content_get_type and drag_content_parent_class, and expects
// drag_content_init and drag_content_class_init under just these names.
G_DEFINE_TYPE(DragContent, drag_content, GDK_TYPE_CONTENT_PROVIDER)

std::vector<DragData>& firstData(GtkPageDrag::Files& files)
{
    // Stands in when there are no items, so that a reference can be returned. It is shared by all
    // calls: read it, do not add to it.
    static std::vector<DragData> none;
    return files.items.empty() ? none : files.items.front().data;
}

// Tells targets what can be asked for. With "text/plain" from the page, the offer is the file list
// type, "text/uri-list" and "text/plain"; nothing is fetched to answer this.
GdkContentFormats* contentFormats(GdkContentProvider* provider)
{
    auto& files = **reinterpret_cast<DragContent*>(provider)->files;
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    gdk_content_formats_builder_add_gtype(builder, GDK_TYPE_FILE_LIST);
    gdk_content_formats_builder_add_mime_type(builder, "text/uri-list");
    for (const auto& data : firstData(files))
        gdk_content_formats_builder_add_mime_type(builder, data.mimeType.c_str());
    // This call frees the builder, and the caller owns the formats it returns.
    return gdk_content_formats_builder_free_to_formats(builder);
}

void written(GObject* stream, GAsyncResult* result, gpointer data)
{
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    // On failure g_task_return_error takes over the error, so it is not freed here.
    if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error))
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_error(task, error);
    // Gives up the reference made by g_task_new in writeContent(); the pending write carried the
    // task as a plain pointer.
    g_object_unref(task);
}

// Hands `bytes` to the task's stream; the task ends when they are written.
void writeOut(GTask* task, std::string bytes)
{
    // The write goes on after this function returns and `bytes` is gone, so the data is copied
    // into a GBytes that lives as long as the task.
    GBytes* kept = g_bytes_new(bytes.data(), bytes.size());
    g_task_set_task_data(task, kept, reinterpret_cast<GDestroyNotify>(g_bytes_unref));
    gsize size = 0;
    const void* start = g_bytes_get_data(kept, &size);
    // Put there by writeContent(), with a reference that the task holds; a task without it cannot
    // be passed here.
    auto* stream = G_OUTPUT_STREAM(g_object_get_data(G_OBJECT(task), "stream"));
    g_output_stream_write_all_async(stream, start, size, g_task_get_priority(task), g_task_get_cancellable(task),
                                    written, task);
}

// The page's own types are answered at once from memory. Only a request for the address list can
// start the fetch, and each path ends by returning the task or by queueing it.
void writeContent(GdkContentProvider* provider, const char* mimeType, GOutputStream* stream, int priority,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    auto files = *reinterpret_cast<DragContent*>(provider)->files;
    GTask* task = g_task_new(provider, cancellable, callback, data);
    g_task_set_priority(task, priority);
    g_object_set_data_full(G_OBJECT(task), "stream", g_object_ref(stream), g_object_unref);
    const std::string type = mimeType;
    for (const auto& entry : firstData(*files)) {
        if (entry.mimeType == type) {
            writeOut(task, std::string(entry.bytes.begin(), entry.bytes.end()));
            return;
        }
    }
    // The own-page test comes after the page's data, so that data can still be read over the page
    // while the address list is refused there.
    if (type != "text/uri-list" || files->overItsPage) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "not offered as %s", mimeType);
        g_object_unref(task);
        return;
    }
    // A target that asks again gets the same list, or the same error, without a second fetch.
    if (files->result) {
        files->answer(task);
        return;
    }
    // Queued before the fetch starts: a fetch that ends without suspending answers just the tasks
    // it finds in the list.
    files->waiting.push_back(task);
    if (!files->fetching) {
        files->fetching = true;
        spawn(GtkPageDrag::Files::fetch(files));
    }
}

gboolean writeContentFinish(GdkContentProvider*, GAsyncResult* result, GError** error)
{
    return g_task_propagate_boolean(G_TASK(result), error);
}

void drag_content_finalize(GObject* object)
{
    // Drops the provider's share alone; the files' state stays while the hooks or a running fetch
    // hold theirs.
    delete reinterpret_cast<DragContent*>(object)->files;
    G_OBJECT_CLASS(drag_content_parent_class)->finalize(object);
}

void drag_content_class_init(DragContentClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = drag_content_finalize;
    auto* provider = GDK_CONTENT_PROVIDER_CLASS(klass);
    provider->ref_formats = contentFormats;
    provider->write_mime_type_async = writeContent;
    provider->write_mime_type_finish = writeContentFinish;
}

void drag_content_init(DragContent* self) { self->files = nullptr; }

GdkContentProvider* makeContent(std::shared_ptr<GtkPageDrag::Files> files)
{
    auto* content = static_cast<DragContent*>(g_object_new(drag_content_get_type(), nullptr));
    // Must be set before the object is handed on: the format and write functions follow this
    // pointer without a check.
    content->files = new std::shared_ptr<GtkPageDrag::Files>(std::move(files));
    return GDK_CONTENT_PROVIDER(content);
}

} // namespace

void GtkPageDrag::Files::answer(GTask* task)
{
    if (*result) {
        writeOut(task, **result);
    } else {
        // The message goes in as an argument of "%s", so a percent sign in a file name or error
        // text is not read as a format.
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", result->error().c_str());
        g_object_unref(task);
    }
}

// Writes the items one after another and ends with all addresses or one error, never part of the
// list. Whatever happens, `result` is set and the waiting tasks are answered.
Task<void> GtkPageDrag::Files::fetch(std::shared_ptr<Files> self)
{
    // g_mkdtemp replaces the six X characters in place and creates the folder, so the template
    // must be a writable string of our own.
    std::string template_ = (self->root / "vu-drag-XXXXXX").string();
    // Starts as a failure, so that skipping the block below leaves an error and not an empty list.
    std::expected<std::string, std::string> outcome = std::unexpected(std::string("no folder for the files"));
    if (!self->discarded && g_mkdtemp(template_.data())) {
        self->folder = template_;
        std::string list;
        for (std::size_t i = 0; i < self->items.size(); ++i) {
            // A folder of its own for each file, so that two of one name never meet.
            const auto place = *self->folder / std::to_string(i);
            std::error_code made;
            // create_directory also returns false when the folder already exists. An item without
            // a writer ends the fetch in the same way.
            if (!std::filesystem::create_directory(place, made) || !self->items[i].write) {
                outcome = std::unexpected(std::string("no folder for a file"));
                list.clear();
                break;
            }
            auto writing = self->items[i].write(place);
            // The drag can end while this waits, and further requests can join `waiting`; nothing
            // read before this line about either may be relied on after it.
            auto file = co_await std::move(writing);
            if (!file) {
                outcome = std::unexpected(file.error());
                list.clear();
                break;
            }
            // Escapes the path: "a b.txt" in folder 0 ends in "/0/a%20b.txt". It returns null for
            // a path that is not absolute.
            char* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
            if (!uri) {
                outcome = std::unexpected(std::string("a file without an address"));
                list.clear();
                break;
            }
            list += uri;
            list += "\r\n";
            g_free(uri);
            // Copied after each file, so after the last one it holds every address. A later
            // failure replaces it with the error.
            outcome = list;
        }
        if (!outcome || self->discarded)
            removeAll(*self->folder);
    }
    if (!outcome)
        log::error(LogCategory::window, "drag: the dragged files could not be had: {}", outcome.error());
    // Set before the tasks are answered, as answer() reads it; a request arriving from here on
    // finds it and does not queue.
    self->result = std::move(outcome);
    for (GTask* task : std::exchange(self->waiting, {}))
        self->answer(task);
}

GtkPageDrag::GtkPageDrag(WebPage& page, WebKitWebView* view, WebKitUserContentManager* content)
    : page_(page), view_(view), content_(content)
{
    // Registered for the isolated world alone, so the page's own scripts find no such handler to
    // post to.
    webkit_user_content_manager_register_script_message_handler(content_, kDragHandler, gtkpage::kFrameWorld);
    const auto signal = std::string("script-message-received::") + kDragHandler;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(started), this);
    const auto source = dragScript();
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                gtkpage::kFrameWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    // No formats are named here; accept() chooses by whose drag it is.
    target_ = gtk_drop_target_async_new(nullptr, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target_), GTK_PHASE_CAPTURE);
    g_signal_connect(target_, "accept", G_CALLBACK(accept), this);
    g_signal_connect(target_, "drag-enter", G_CALLBACK(over), this);
    g_signal_connect(target_, "drag-motion", G_CALLBACK(over), this);
    g_signal_connect(target_, "drag-leave", G_CALLBACK(left), this);
    g_signal_connect(target_, "drop", G_CALLBACK(dropped), this);
    // The view takes over the reference passed to gtk_widget_add_controller. This one of our own
    // keeps target_ valid until the destructor has finished with it.
    g_object_ref(target_);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target_));
}

// The view and its content manager must still exist here. Signal handlers go first, so that taking
// the target away or ending the drag cannot call back into an object being destroyed.
GtkPageDrag::~GtkPageDrag()
{
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kDragHandler, gtkpage::kFrameWorld);
    g_signal_handlers_disconnect_by_data(target_, this);
    gtk_widget_remove_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target_));
    g_object_unref(target_);
    if (drag_) {
        g_signal_handlers_disconnect_by_data(drag_, this);
        gdk_drag_drop_done(drag_, FALSE);
        g_object_unref(drag_);
    }
    if (files_)
        files_->discard();
    for (auto& kept : kept_)
        kept->discard();
}

void GtkPageDrag::setFolderRoot(std::optional<std::filesystem::path> root) { rootSetting() = std::move(root); }

// Read at the start of each drag, so a new setting holds from the next drag on.
std::filesystem::path GtkPageDrag::folderRoot() { return rootSetting().value_or(g_get_tmp_dir()); }

void GtkPageDrag::started(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
    auto* self = static_cast<GtkPageDrag*>(data);
    // Holding the handler for the whole call keeps it alive even if its owner lets go meanwhile.
    // Without a handler the note is dropped, although the page's dragstart was cancelled already.
    auto handler = self->handler_.lock();
    if (!handler)
        return;
    char* text = jsc_value_to_json(value, 0);
    auto note = parseJson(text ? text : "");
    g_free(text);
    if (!note || !note->is_object())
        return;
    const auto& x = (*note)["x"];
    const auto& y = (*note)["y"];
    // A NaN or infinite coordinate in the script becomes null in JSON and is turned away as not a
    // number.
    if (!x.is_number() || !y.is_number() || !std::isfinite(x.get<double>()) || !std::isfinite(y.get<double>()))
        return;
    DragStart start;
    start.at = DragPoint { x.get<double>(), y.get<double>() };
    if (const auto& data = (*note)["data"]; data.is_array()) {
        for (const auto& entry : data) {
            // The limit counts accepted entries, so skipped ones use up no place. An entry that is
            // not an object ends the reading, while an unwanted type is just passed over.
            if (start.data.size() >= kMostData || !entry.is_object())
                break;
            const auto type = entry.value("type", std::string());
            const auto bytes = entry.value("text", std::string());
            const bool offered = std::ranges::find(kPageTypes, type) != std::end(kPageTypes);
            if (!offered || bytes.size() > kLongestText)
                continue;
            start.data.push_back(DragData { type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()) });
        }
    }
    const auto at = start.at;
    // Carries a plain pointer to this object, so it may be called only while the object lives. It
    // answers false when no drag could begin.
    start.begin = [self, at](std::vector<DragItem> items) { return self->begin(std::move(items), at); };
    handler->startDrag(self->page_, start);
}

bool GtkPageDrag::begin(std::vector<DragItem> items, DragPoint at)
{
    // One drag at a time: a second begin is refused until ended() has cleared drag_.
    if (items.empty() || drag_)
        return false;
    GtkWidget* view = GTK_WIDGET(view_);
    GtkNative* native = gtk_widget_get_native(view);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !device)
        return false;
    // The gesture's start in the surface, and where the pointer is now: the drag starts from there.
    graphene_point_t from = GRAPHENE_POINT_INIT(float(at.x), float(at.y));
    graphene_point_t inNative;
    // From the view's coordinates to those of the window's widget; the surface transform below
    // then adds the offset of that widget within its surface, such as a shadow's margin.
    if (!gtk_widget_compute_point(view, GTK_WIDGET(native), &from, &inNative))
        return false;
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    const double startX = inNative.x + dx;
    const double startY = inNative.y + dy;
    double pointerX = startX;
    double pointerY = startY;
    gdk_surface_get_device_position(surface, device, &pointerX, &pointerY, nullptr);

    // Earlier drops' files are no longer needed once a new drag begins.
    for (auto& kept : std::exchange(kept_, {}))
        kept->discard();

    auto files = std::make_shared<Files>();
    files->root = folderRoot();
    // Name and count are taken now, because `items` is moved away before the label is made.
    const auto first = items.front().name;
    const auto count = items.size();
    files->items = std::move(items);
    GdkContentProvider* content = makeContent(files);
    // The offsets run from the pointer to the gesture's start. With the start at (120, 70) and the
    // pointer now at (125, 72), they are -5 and -2.
    GdkDrag* drag = gdk_drag_begin(surface, device, content, GDK_ACTION_COPY, startX - pointerX, startY - pointerY);
    g_object_unref(content);
    if (!drag)
        return false;
    // Keeps the reference that gdk_drag_begin returned; ended() or the destructor releases it.
    drag_ = drag;
    files_ = std::move(files);
    g_signal_connect(drag_, "cancel", G_CALLBACK(dragCancelled), this);
    g_signal_connect(drag_, "dnd-finished", G_CALLBACK(dragFinished), this);

    // Three files of which the first is "a.pdf" give "a.pdf +2"; a single file shows its name
    // alone.
    const auto label = count > 1 ? first + " +" + std::to_string(count - 1) : first;
    GtkWidget* icon = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(GTK_BOX(icon), gtk_image_new_from_icon_name("text-x-generic"));
    gtk_box_append(GTK_BOX(icon), gtk_label_new(label.c_str()));
    gtk_drag_icon_set_child(GTK_DRAG_ICON(gtk_drag_icon_get_for_drag(drag_)), icon);
    return true;
}

void GtkPageDrag::ended(bool dropped)
{
    if (!drag_)
        return;
    // Cleared first, so a second end signal finds nothing to do and the handler may begin a new
    // drag from dragEnded().
    GdkDrag* drag = std::exchange(drag_, nullptr);
    g_signal_handlers_disconnect_by_data(drag, this);
    gdk_drag_drop_done(drag, dropped);
    auto files = std::move(files_);
    if (dropped)
        kept_.push_back(std::move(files));
    else
        files->discard();
    // A leave event that comes after this finds no point and tells the handler nothing.
    lastOver_.reset();
    if (auto handler = handler_.lock())
        handler->dragEnded(page_);
    g_object_unref(drag);
}

void GtkPageDrag::dragCancelled(GdkDrag*, GdkDragCancelReason, gpointer self)
{
    static_cast<GtkPageDrag*>(self)->ended(false);
}

void GtkPageDrag::dragFinished(GdkDrag*, gpointer self) { static_cast<GtkPageDrag*>(self)->ended(true); }

gboolean GtkPageDrag::accept(GtkDropTargetAsync*, GdkDrop* drop, gpointer data)
{
    auto* self = static_cast<GtkPageDrag*>(data);
    // A drop from another program has no GdkDrag here. Without the first test its null would equal
    // a null drag_, and foreign drags would be kept from the engine.
    return self->drag_ && gdk_drop_get_drag(drop) == self->drag_;
}

// Serves both entering and moving. The point is stored because the leave signal brings none.
GdkDragAction GtkPageDrag::over(GtkDropTargetAsync*, GdkDrop*, double x, double y, gpointer data)
{
    auto* self = static_cast<GtkPageDrag*>(data);
    auto handler = self->handler_.lock();
    self->lastOver_ = DragPoint { x, y };
    // Set whether or not there is a handler, so the files stay withheld over the page in either
    // case.
    if (self->files_)
        self->files_->overItsPage = true;
    if (!handler || !handler->dragOver(self->page_, DragInfo { { x, y }, true }))
        return GdkDragAction(0);
    return GDK_ACTION_COPY;
}

void GtkPageDrag::left(GtkDropTargetAsync*, GdkDrop*, gpointer data)
{
    auto* self = static_cast<GtkPageDrag*>(data);
    auto handler = self->handler_.lock();
    const auto at = std::exchange(self->lastOver_, std::nullopt);
    if (self->files_)
        self->files_->overItsPage = false;
    if (handler && at)
        handler->dragExited(self->page_, DragInfo { *at, true });
}

gboolean GtkPageDrag::dropped(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data)
{
    auto* self = static_cast<GtkPageDrag*>(data);
    auto handler = self->handler_.lock();
    const DragInfo info { { x, y }, true };
    bool taken = false;
    // The handler is asked twice: first with true, and only after a yes with false. The second
    // answer decides, and a missing answer counts as no.
    if (handler && handler->dragDropped(self->page_, info, true).value_or(false))
        taken = handler->dragDropped(self->page_, info, false).value_or(false);
    // Nothing is handed over: the page itself was told where its files landed.
    gdk_drop_finish(drop, taken ? GDK_ACTION_COPY : GdkDragAction(0));
    if (handler)
        handler->dragConcluded(self->page_, info);
    // Claims the drop even when the handler refused it, so that it does not go on to the engine.
    return TRUE;
}

} // namespace vu
