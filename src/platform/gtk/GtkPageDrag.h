#pragma once
// A GTK page's drag hooks. WebKitGTK begins and ends its drags inside the engine, so the hooks are made
// around it:
// - the start: a script of the app's isolated world sees the page hand the bridge a drag of files while the
//   page's dragstart runs; it cancels that dragstart (the engine then starts no drag) and tells the hooks
//   where the gesture began and what the page put on its drag. The handler may then begin a drag of its own
//   from the same pointer gesture.
// - that drag is a GdkDrag of the app's, offering its files as a file list (text/uri-list) beside the page's
//   own drag data. Nothing is fetched until the drop target reads the list; then every file is written into
//   a private folder (0700) and given out as file:// addresses. A drag that ends without a drop, or whose
//   files cannot all be had, leaves no folder behind; the folder of a drop stays until the page's next drag
//   or until the page goes, since the receiver copies from it.
// - while that drag is over its own page, a drop target of the app's (ahead of the engine's) tells the handler
//   where it is and where it drops, and the files are given to no one there (the engine's own target would
//   read them too); any other drag goes to the engine as before.
// Main thread only.

#include "platform/WebDrag.h"

#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vu {

class WebPage;

class GtkPageDrag {
public:
    // `page` is the WebPage the hooks are told about; `view` its engine view, and `content` the view's.
    GtkPageDrag(WebPage& page, WebKitWebView* view, WebKitUserContentManager* content);
    ~GtkPageDrag();
    GtkPageDrag(const GtkPageDrag&) = delete;
    GtkPageDrag& operator=(const GtkPageDrag&) = delete;

    void setHandler(std::weak_ptr<WebDragHandler> handler) { handler_ = std::move(handler); }

    // Where each drag's private folder is made: the system's temporary folder unless set.
    static void setFolderRoot(std::optional<std::filesystem::path> root);
    static std::filesystem::path folderRoot();

    struct Files;

private:
    static void started(WebKitUserContentManager*, JSCValue* value, gpointer self);
    bool begin(std::vector<DragItem> items, DragPoint at);
    void ended(bool dropped);
    static void dragCancelled(GdkDrag* drag, GdkDragCancelReason reason, gpointer self);
    static void dragFinished(GdkDrag* drag, gpointer self);

    static gboolean accept(GtkDropTargetAsync*, GdkDrop* drop, gpointer self);
    static GdkDragAction over(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer self);
    static void left(GtkDropTargetAsync*, GdkDrop* drop, gpointer self);
    static gboolean dropped(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer self);

    WebPage& page_;
    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    GtkDropTargetAsync* target_ = nullptr;
    std::weak_ptr<WebDragHandler> handler_;
    GdkDrag* drag_ = nullptr;
    std::shared_ptr<Files> files_;
    // Earlier drops' folders, removed with the next drag or with the page.
    std::vector<std::shared_ptr<Files>> kept_;
    std::optional<DragPoint> lastOver_;
};

} // namespace vu
