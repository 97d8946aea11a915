/*
 * Creates the single top-level window, fills it with the web view and ties its destruction to
 * shutdown. open_main_window stores the window in the shared ShellState before create_web_view
 * receives that state, adds the view, then loads the start page and shows everything. on_destroy
 * reverses this: it closes the emitter, clears the state's view and window, and quits the GTK main
 * loop.
 */
#include "app/shell/main_window.h"

#include "app/shell/identity.h"
#include "app/shell/page_scheme.h"
#include "app/shell/web_view.h"
#include "app/shell/window_icon.h"

namespace kestrun::shell {
namespace {

// Clearing state->view makes on_message refuse any bridge message that arrives after the window is
// gone, since it checks the view first.
void on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  state->emitter->close();
  state->view = nullptr;
  state->window = nullptr;
  gtk_main_quit();
}

void set_icon(GtkWindow* window) {
  // The pixbuf wraps the compiled-in RGBA bytes without a destroy function (the data is static): 8
  // bits per channel with alpha gives a row stride of width × 4. The window takes its own
  // reference, so unreffing here does not free the icon.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIconRgba, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                             kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace

void open_main_window(ShellState* state) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  state->window = window;
  gtk_widget_set_name(widget, kWindowLabel);
  gtk_window_set_role(window, kWindowLabel);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  // Zeroed so that only the minimum size, named by GDK_HINT_MIN_SIZE, is read.
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(window);

  state->view = create_web_view(state);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(state->view));
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), state);

  webkit_web_view_load_uri(state->view, kStartPage);
  gtk_widget_show_all(widget);
  gtk_window_present(window);
  // Focus goes to the view so keystrokes reach the page without a click.
  gtk_widget_grab_focus(GTK_WIDGET(state->view));
}

}  // namespace kestrun::shell
