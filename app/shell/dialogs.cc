#include "app/shell/dialogs.h"

#include "app/shell/identity.h"

namespace kestrun::shell {
namespace {

constexpr int kMessageWidthChars = 60;

struct PendingDialog {
  BridgeReplyPtr reply;
};

void file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (chosen != nullptr) {
    pending->reply->value(json_text(chosen));
    g_free(chosen);
  } else {
    pending->reply->value("null");  // cancelled
  }
  delete pending;
  g_object_unref(dialog);
}

void message_box_response(GtkDialog* dialog, gint, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  pending->reply->value("null");
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Presenting a window before it is mapped only maps it: the keyboard comes
// with the window manager, if there is one. Presented again once mapped, it
// takes the keyboard itself.
gboolean take_keyboard_when_mapped(GtkWidget* box, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(box));
  return FALSE;
}

// A long text wraps at a fixed width, inside words too when a word (a long
// job name) is wider than the line, so the box stays on the screen.
void wrap_message_labels(GtkMessageDialog* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(box)));
  for (GList* it = children; it != nullptr; it = it->next) {
    if (!GTK_IS_LABEL(it->data)) continue;
    auto* label = GTK_LABEL(it->data);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(label, kMessageWidthChars);
    // A break inside a name adds no hyphen the name does not have.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
  }
  g_list_free(children);
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const BridgeRequest& request, BridgeReplyPtr reply) {
  const bool save = request.op == BridgeOp::save_dialog;
  GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = !request.title.empty() ? request.title.c_str()
                      : save                 ? "Save File"
                      : request.directory    ? "Select Folder"
                                             : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, parent, action, save ? "_Save" : (request.directory ? "_Select" : "_Open"), "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // Start in the user's home rather than an empty "Recent" list.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  g_signal_connect(dialog, "response", G_CALLBACK(file_dialog_response), new PendingDialog{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_box(GtkWindow* parent, const std::string& text, BridgeReplyPtr reply) {
  // Transient for, modal to and centred on the window, and given the keyboard
  // (without a window manager too): the user answers it before going on.
  GtkWidget* box =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  auto* window = GTK_WINDOW(box);
  gtk_window_set_title(window, kProductName);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  wrap_message_labels(GTK_MESSAGE_DIALOG(box));
  g_signal_connect(box, "response", G_CALLBACK(message_box_response), new PendingDialog{std::move(reply)});
  g_signal_connect(box, "map-event", G_CALLBACK(take_keyboard_when_mapped), nullptr);
  gtk_window_present(window);
}

}  // namespace kestrun::shell
