#pragma once
// Saves what a window or popover shows as a PNG in the test output folder ($VU_TEST_OUTPUT).

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vu::test {

// Answers the file written, or an empty path when nothing could be drawn.
inline std::filesystem::path screenshot(GtkWidget* native, const std::string& name)
{
    const int width = gtk_widget_get_width(native);
    const int height = gtk_widget_get_height(native);
    GskRenderer* renderer = GTK_IS_NATIVE(native) ? gtk_native_get_renderer(GTK_NATIVE(native)) : nullptr;
    if (width <= 0 || height <= 0 || !renderer)
        return {};
    GdkPaintable* paintable = gtk_widget_paintable_new(native);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node)
        return {};
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    gsk_render_node_unref(node);
    const char* out = std::getenv("VU_TEST_OUTPUT");
    const std::filesystem::path folder = out ? out : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    const bool saved = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    return saved ? file : std::filesystem::path {};
}

} // namespace vu::test
