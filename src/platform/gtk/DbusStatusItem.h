#pragma once
// The status item as the freedesktop panels speak it: a StatusNotifierItem on the session bus, registered
// with the panel's StatusNotifierWatcher, and its menu exported in the dbusmenu protocol. Without a
// watcher on the bus nothing is shown (said once in the log); a watcher that appears later gets the item.

#include "platform/StatusItem.h"
#include "platform/gtk/GObjectRef.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;

namespace vu {

class DbusStatusItem final : public StatusItem {
public:
    // `id`: the app's identifier; `iconFolder`: an icon theme folder holding the look's icons.
    DbusStatusItem(std::string id, std::string iconFolder);
    ~DbusStatusItem() override;
    DbusStatusItem(const DbusStatusItem&) = delete;
    DbusStatusItem& operator=(const DbusStatusItem&) = delete;

    void setShown(bool shown) override;
    void setLook(StatusItemLook look) override;
    void setMenu(std::vector<StatusMenuEntry> entries) override;

    // The bus name the item is published under while shown and registered; empty otherwise.
    const std::string& busName() const { return busName_; }

private:
    static void watcherAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void watcherVanished(GDBusConnection*, const char*, gpointer self);
    static void nameAcquired(GDBusConnection*, const char* name, gpointer self);
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError**, gpointer self);
    static void method(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant*,
                       GDBusMethodInvocation*, gpointer self);
    static void activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
    static gboolean aboutToShow(DbusmenuMenuitem*, gpointer self);
    static gboolean event(DbusmenuMenuitem*, char* name, GVariant*, guint, gpointer self);

    void publish();
    void withdraw();
    void registerWithWatcher();
    void sayNoWatcher();
    void emit(const char* signal, GVariant* arguments = nullptr);

    std::string id_;
    std::string iconFolder_;
    StatusItemLook look_;
    bool shown_ = false;
    bool watcherKnown_ = false;
    bool watcherPresent_ = false;
    bool saidNoWatcher_ = false;
    GObjectRef<GDBusConnection> bus_;
    guint watch_ = 0;
    guint ownership_ = 0;
    guint object_ = 0;
    std::string busName_;
    GObjectRef<DbusmenuServer> menuServer_;
    GObjectRef<DbusmenuMenuitem> root_;
    std::map<std::string, GObjectRef<DbusmenuMenuitem>> items_; // the menu's items by identity
    std::map<DbusmenuMenuitem*, std::function<void()>> actions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vu
