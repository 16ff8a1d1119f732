/* The reference beside the control panel's start and idle figures: a GTK 3 program of the
 * panel's shape (a menu bar, a header, three tabs of labelled choices and readings, a row of
 * buttons, an info line), with a 40 ms timer as the panel's idle tick. It draws with the toolkit
 * and theme Debian ships; nothing of it is tuned. */
#include <gtk/gtk.h>

#include "reference_arguments.h"

#include <stdio.h>

static const char kUsage[] =
    "usage: gtk3_reference_panel\n"
    "  Shows a GTK 3 window of the control panel's shape on the display in DISPLAY, with a 40 ms\n"
    "  timer as the panel's idle tick, until the window is closed: the reference beside the panel's\n"
    "  start and idle figures, which bench_controlpanel_screen measures beside it. It takes no\n"
    "  arguments.\n";

static gboolean tick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

static GtkWidget* choiceRow(GtkGrid* grid, int row, const char* label, const char* const* choices) {
    GtkWidget* name = gtk_label_new(label);
    gtk_widget_set_halign(name, GTK_ALIGN_START);
    gtk_grid_attach(grid, name, 0, row, 1, 1);
    GtkWidget* box = gtk_combo_box_text_new();
    for (const char* const* c = choices; *c; ++c) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(box), *c);
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), 0);
    gtk_grid_attach(grid, box, 1, row, 1, 1);
    return box;
}

static GtkWidget* readingRow(GtkGrid* grid, int row, const char* label, const char* value) {
    GtkWidget* name = gtk_label_new(label);
    gtk_widget_set_halign(name, GTK_ALIGN_START);
    gtk_grid_attach(grid, name, 0, row, 1, 1);
    GtkWidget* reading = gtk_label_new(value);
    gtk_widget_set_halign(reading, GTK_ALIGN_END);
    gtk_grid_attach(grid, reading, 1, row, 1, 1);
    return reading;
}

static GtkWidget* page(void) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    return grid;
}

static GtkWidget* menu(GtkWidget* bar, const char* title, const char* const* items) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* sub = gtk_menu_new();
    for (const char* const* i = items; *i; ++i)
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_menu_item_new_with_mnemonic(*i));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return top;
}

int main(int argc, char** argv) {
    enum { kNoDisplay = 1 };
    const int status = referenceArguments(argc, argv, "gtk3_reference_panel", kUsage);
    if (status != kReferenceRuns) return status;
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        if (display)
            fprintf(stderr, "gtk3_reference_panel: cannot open the display %s\n", display);
        else
            fprintf(stderr, "gtk3_reference_panel: DISPLAY is not set; it needs an X display\n");
        return kNoDisplay;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference Control Panel");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), outer);

    GtkWidget* bar = gtk_menu_bar_new();
    static const char* const fileItems[] = {"_Start Minimized", "Start with _System", "_Quit", NULL};
    static const char* const helpItems[] = {"_Product Information", "_Knowledge Base", "_About", NULL};
    menu(bar, "_File", fileItems);
    menu(bar, "_Help", helpItems);
    gtk_box_pack_start(GTK_BOX(outer), bar, FALSE, FALSE, 0);

    GtkWidget* header = gtk_label_new(NULL);
    gtk_label_set_markup(GTK_LABEL(header),
                         "<span size='x-large' weight='bold'>Reference Audio Interface</span>");
    gtk_widget_set_margin_top(header, 10);
    gtk_widget_set_margin_bottom(header, 10);
    gtk_box_pack_start(GTK_BOX(outer), header, FALSE, FALSE, 0);

    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(outer), body, TRUE, TRUE, 0);
    GtkWidget* tabs = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(body), tabs, TRUE, TRUE, 0);

    static const char* const rates[] = {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", NULL};
    static const char* const buffers[] = {"32 samples",  "64 samples",  "128 samples",
                                          "256 samples", "512 samples", NULL};
    static const char* const modes[] = {"Standard", "Safe", "Minimal latency", NULL};
    static const char* const channels[] = {"Off", "Line", "Phono", NULL};

    GtkWidget* audio = page();
    choiceRow(GTK_GRID(audio), 0, "Sample rate", rates);
    choiceRow(GTK_GRID(audio), 1, "Buffer size", buffers);
    choiceRow(GTK_GRID(audio), 2, "Mode", modes);
    readingRow(GTK_GRID(audio), 3, "Input latency", "5.8 ms");
    readingRow(GTK_GRID(audio), 4, "Output latency", "6.1 ms");
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), audio, gtk_label_new("Audio Settings"));

    GtkWidget* setup = page();
    for (int i = 0; i < 5; ++i) {
        char name[32];
        g_snprintf(name, sizeof name, "Channel %d/%d", 2 * i + 1, 2 * i + 2);
        choiceRow(GTK_GRID(setup), i, name, channels);
    }
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), setup, gtk_label_new("Channel Setup"));

    GtkWidget* diagnostics = page();
    readingRow(GTK_GRID(diagnostics), 0, "State", "Idle");
    readingRow(GTK_GRID(diagnostics), 1, "Dropouts", "0");
    readingRow(GTK_GRID(diagnostics), 2, "Largest DPC latency", "120 us");
    gtk_grid_attach(GTK_GRID(diagnostics), gtk_progress_bar_new(), 0, 3, 2, 1);
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), diagnostics, gtk_label_new("Diagnostics"));

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(buttons), 8);
    gtk_box_pack_start(GTK_BOX(buttons), gtk_button_new_with_label("Audio Settings"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), gtk_button_new_with_label("Channel Setup"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), gtk_button_new_with_label("Diagnostics"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), buttons, FALSE, FALSE, 0);

    GtkWidget* info = gtk_label_new("Connected: 1 device");
    gtk_widget_set_halign(info, GTK_ALIGN_START);
    gtk_widget_set_margin_start(info, 8);
    gtk_widget_set_margin_bottom(info, 6);
    gtk_box_pack_start(GTK_BOX(outer), info, FALSE, FALSE, 0);

    g_timeout_add(40, tick, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
