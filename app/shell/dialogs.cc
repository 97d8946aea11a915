#include "app/shell/dialogs.h"

#include "app/shell/identity.h"

namespace kestrun::shell {
namespace {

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
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                          "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), kProductName);
  g_signal_connect(box, "response", G_CALLBACK(message_box_response), new PendingDialog{std::move(reply)});
  gtk_widget_show(box);
}

}  // namespace kestrun::shell
